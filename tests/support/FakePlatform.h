#pragma once

// The fake system of the tests: no window header, so that the engine's own tests use it too.

#include "platform/Platform.h"
#include "simulation/SimulatedDiskImages.h"
#include "simulation/SimulatedSignatures.h"

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

/** A folder under the build's scratch area, empty and deleted again at the end of the test. */
class SandboxFolder
{
public:
    SandboxFolder();
    ~SandboxFolder();
    const juce::File& get() const { return folder; }
    juce::File operator/(const juce::String& path) const { return folder.getChildFile(path); }

private:
    juce::File folder;
};

/** A privileged run that ran and ended with status (0: success), having written output. */
ToolRun ranWithStatus(int status, const juce::String& output = {});

/** A privileged run whose approval was not given. */
ToolRun approvalRefused();

/** A system answering as the test says: counts what is asked of it and never touches the machine. */
class FakePlatform : public Platform
{
public:
    FakePlatform();

    int osType = 0x10f;
    juce::String osName = "Mac OSX 10.15.7";
    std::map<std::string, std::pair<bool, int32_t>> systemValues{{"hw.cputype", {true, 0x01000007}},
                                                                 {"sysctl.proc_translated", {false, 0}}};
    std::map<std::string, int> systemValueReads;

    juce::File root, volumes, temporary, logs, support;
    juce::URL downloadAddress{"https://127.0.0.1:9/none.dmg"};

    /** Runs on the download's thread before each request is opened: a test holds a download there (at a
        Gate) for as long as it needs to see it under way. */
    std::function<void()> beforeWebRequest;
    bool securitySettings = true;
    juce::Result restartAnswer = juce::Result::ok();

    std::function<bool(const juce::File&)> onOpenDocument;

    /** The privileged run: by default it is refused, as when the dialog is cancelled. */
    std::function<ToolRun(const juce::String&, const juce::StringArray&, const std::function<void()>&,
                          const LineCallback&)>
        onRunWithPermissions;

    /** What the last privileged run was to be sent on its standard input (set before onRunWithPermissions
        is called; read it under mutex). */
    ToolInput privilegedInput;

    std::atomic<int> openRequests{0}, restartRequests{0}, privilegedRuns{0}, volumeLookups{0},
        securitySettingsOpened{0};
    std::mutex mutex;
    juce::StringArray openedDocuments;

    int getOperatingSystemType() override { return osType; }
    juce::String getOperatingSystemName() override { return osName; }
    bool readSystemValue(const char* name, int32_t& value) override;

    /** The text kernel values (kern.osrelease): none unless the test sets one. */
    std::map<std::string, juce::String> systemTexts;
    bool readSystemText(const char* name, juce::String& value) override
    {
        auto found = systemTexts.find(name);

        if (found == systemTexts.end())
            return false;

        value = found->second;
        return true;
    }
    juce::File getSystemRoot() override { return root; }
    juce::File getVolumesFolder() override
    {
        ++volumeLookups;
        return volumes;
    }
    juce::File getTemporaryFolder() override { return temporary; }
    juce::File getLogFolder() override { return logs; }
    juce::File getSupportFolder() override { return support; }
    juce::File getUserLaunchAgentsFolder() override { return support.getSiblingFile("LaunchAgents"); }

    /** When the system started: an hour before the test, unless the test says otherwise. */
    std::optional<juce::Time> bootTime = juce::Time::getCurrentTime() - juce::RelativeTime::hours(1);
    std::optional<juce::Time> getBootTime() override { return bootTime; }
    juce::URL getDownloadAddress() override { return downloadAddress; }

    /** Downloads go through this platform's own requests, or, when set, through JUCE's stream (the one
        the macOS build uses). */
    bool useJuceRequests = false;
    std::unique_ptr<WebRequest> openWebRequest(const juce::URL& address, int connectTimeoutMs) override
    {
        if (beforeWebRequest != nullptr)
            beforeWebRequest();

        return useJuceRequests ? makeJuceWebRequest(address, connectTimeoutMs)
                               : getNativePlatform().openWebRequest(address, connectTimeoutMs);
    }
    bool openDocument(const juce::File& file) override;
    bool hasSecuritySettings() override { return securitySettings; }
    bool openSecuritySettings(const juce::String&) override
    {
        ++securitySettingsOpened;
        return true;
    }
    ToolRun expandPackage(const juce::File& package, const juce::File& destination) override;
    ToolRun extractArchive(const juce::File& archive, const juce::File& destination) override;
    ToolRun runWithPermissions(const juce::String& tool, const juce::StringArray& args,
                               const std::function<void()>& started, const LineCallback& onLine,
                               const ToolInput& input) override;
    uid_t getAdministratorUserId() override { return geteuid(); } // the sandbox's scripts run as this user

    /** Whether the program runs as root (a management tool's script): by default it runs as a user. */
    bool asRoot = false;
    bool runsAsRoot() override { return asRoot; }
    juce::Result requestRestart() override
    {
        ++restartRequests;
        return restartAnswer;
    }

    /** The queries of the driver's status: by default, not loaded, and a bus with nothing on it. */
    ToolRun loadedKextAnswer = ranWithStatus(0, {});
    ToolRun fireWireAnswer = ranWithStatus(
        0, "<plist version=\"1.0\"><array><dict><key>_dataType</key><string>SPFireWireDataType</string>"
           "<key>_items</key><array><dict><key>_name</key><string>FireWire Bus</string></dict></array>"
           "</dict></array></plist>");
    ToolRun queryLoadedKext(const juce::String&, KextTool) override { return loadedKextAnswer; }
    ToolRun queryFireWire() override { return fireWireAnswer; }

    /** The kext's signature: by default signed by a team. */
    ToolRun codeSignatureAnswer = ranWithStatus(0, "Executable=x\nIdentifier=com.avid.driver.Avid00Family\n"
                                                   "TeamIdentifier=AB12CD34EF\n");
    ToolRun readCodeSignature(const juce::File&) override { return codeSignatureAnswer; }

    /** What pkgutil --check-signature answers the program; the sandbox's scripts get the same answer
        (InstallFixture), unless a test sets theirs apart. */
    ToolRun packageSignatureAnswer =
        SimulatedSignatures::answer(SimulatedSignatures::Case::signedByMaker, juce::File("/package.pkg"));
    std::atomic<int> signatureChecks{0};
    std::function<ToolRun(const juce::File&)> onCheckPackageSignature; // in place of the answer, when set
    ToolRun checkPackageSignature(const juce::File& package) override
    {
        ++signatureChecks;
        return onCheckPackageSignature ? onCheckPackageSignature(package) : packageSignatureAnswer;
    }
    int consoleUser = 501;
    int getConsoleUserId() override { return consoleUser; }
    bool canShowWindows() override { return true; }
    bool isCopyOfThisProgram(int pid) override { return getNativePlatform().isCopyOfThisProgram(pid); }

    /** Attaching: by default unpacks the stand-in image there, as the simulated Mac does. */
    std::function<ToolRun(const juce::File&, const juce::File&)> onAttach;
    std::atomic<int> attaches{0}, detaches{0};
    ToolRun attachDiskImage(const juce::File& image, const juce::File& mountPoint) override;
    ToolRun detachDiskImage(const juce::File& mountPoint) override;

    /** The disk images attached, as hdiutil info lists them. When not set, each folder in volumes is the
        mount point of an image of this user's: the last disk image opened (openDocument), else a file of
        the fake's own beside the volumes. */
    std::optional<std::vector<SimulatedDiskImages::Attached>> attachedImages;
    std::optional<ToolRun> attachedImagesAnswer; // in place of the list, when set (a garbled answer)
    std::atomic<int> attachedImagesLookups{0};
    ToolRun listAttachedImages() override;

    /** When set, a download is written to a device that is always full (Linux's /dev/full), so that
        writing fails as on a full disk, with the system's own reason. */
    bool diskFull = false;
    std::unique_ptr<juce::FileOutputStream> createDownloadFile(const juce::File& file) override
    {
        return std::make_unique<juce::FileOutputStream>(diskFull ? juce::File("/dev/full") : file, 0);
    }

    /** The file chooser answers with this file (a default File: cancelled). */
    juce::File chosenFile;
    std::atomic<int> chooserShown{0};
    bool answerFileChooser(const juce::String&, const juce::String& patterns,
                           std::function<void(const juce::File&)> onChosen) override;
    juce::String chooserPatterns;

private:
    SandboxFolder sandbox;
};
