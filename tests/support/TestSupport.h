#pragma once

#include "platform/Platform.h"
#include "simulation/SimulatedDiskImages.h"
#include "simulation/SimulatedSignatures.h"
#include "window/Wizard.h"

#include <atomic>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unistd.h>

/** Runs the message loop until done() holds or timeoutMs has passed; returns done(). */
bool runUntil(const std::function<bool()>& done, int timeoutMs = 30000);

/** Runs the message loop until every message posted so far (a triggered click, say) has been handled, or
    the loop has been told to stop; the test fails when that takes more than a minute. */
void settle();

/** settle(), then runs the message loop a while longer: for checking that nothing more happens. */
void pump(int milliseconds = 50);

/** The alert windows on screen now. */
juce::Array<juce::AlertWindow*> findAlerts();

/** Waits for exactly one alert window and returns it; when there is none by then, or more than one, the test
    fails (saying which) and this returns nullptr. */
juce::AlertWindow* waitForAlert(int timeoutMs = 30000);

/** Answers the alert with the button of that text and waits until the alert itself has gone (deleted: a
    new alert may be made where it was). The test fails, and this returns false, when there is no alert,
    no such button, or the alert is still there when the wait runs out. */
bool answerAlert(juce::AlertWindow* alert, const juce::String& button, int timeoutMs = 30000);

/** The message of an alert. JUCE 7.0.5 keeps it only in the window's description, as "<title>. <message>". */
juce::String alertMessage(juce::AlertWindow* alert);

/** The buttons of an alert, by their texts, in order. */
juce::StringArray alertButtons(juce::AlertWindow* alert);

/** The text of the button that saves a diagnostic report. */
inline const juce::String saveReportText = juce::String::fromUTF8("Save Report\xe2\x80\xa6");

/** Starts a job made with a result callback, runs the message loop until its one result has arrived, and
    returns that result; the test fails when none has arrived in time. */
template <typename JobType> juce::String runJobToEnd(int timeoutMs = 30000)
{
    std::optional<juce::String> result;
    JobType job([&](const juce::String& text) { result = text; });
    job.startThread();

    if (!runUntil([&] { return result.has_value(); }, timeoutMs))
        ADD_FAILURE() << "the job gave no result within " << timeoutMs << " ms";

    return result.value_or("<no result>");
}

/** A gate that a step on another thread waits at until the test opens it: the test holds a state for as
    long as it needs to see it, whatever the machine's speed. Opening it twice is harmless. */
class Gate
{
public:
    void open()
    {
        std::call_once(once, [this] { promise.set_value(); });
    }

    /** Waits until the test opens the gate, at most two minutes: a gate left shut fails the test. */
    void wait() const
    {
        if (opened.wait_for(std::chrono::minutes(2)) != std::future_status::ready)
            ADD_FAILURE() << "a gate stayed shut for two minutes";
    }

private:
    std::promise<void> promise;
    std::shared_future<void> opened = promise.get_future().share();
    std::once_flag once;
};

/** Opens a gate when it goes. Made after what waits at the gate (a page whose job waits there), it lets
    the job go on before its owner waits for it to end, however the test ends. */
struct OpenedAtExit
{
    Gate& gate;
    ~OpenedAtExit() { gate.open(); }
};

/** What an install script writes when it got as far as the load request (command, as the script says
    it), which ended with status after writing text, and then to its end. */
juce::String loadReport(int status, const juce::String& text = {},
                        const juce::String& command = "kextload /Library/Extensions/Avid00Family.kext");

/** What the command line printed and how it ended. */
struct CommandLineRun
{
    int status = -1;
    juce::String out, err;
};

/** Runs the command line with args; answers, when given, are what the user types at each question (no
    answers: there is no terminal to ask on). */
CommandLineRun runCommandLine(const juce::StringArray& args,
                              std::optional<juce::StringArray> answers = std::nullopt);

/** What kextload writes on 10.15 when macOS refuses the driver until the user allows it. */
extern const juce::String policyRefusal;

/** Hands output to onLine a line at a time, as a runner does while the tool runs. */
void feedLines(const juce::String& output, const LineCallback& onLine);

/** A privileged run whose approval was not given. */
ToolRun approvalRefused();

/** Builds the stand-in installer package and disk image into folder (scripts/make-fixture.sh);
    options are the script's own. True when the script succeeded. */
bool makeFixture(const juce::File& folder, const juce::StringArray& options = {});

/** The files of the fixture's driver tree that are missing below library (an installed "/Library"). */
juce::StringArray missingDriverFiles(const juce::File& library);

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
    ToolRun querySystemIntegrity() override { return {}; }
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
                           std::function<void(const juce::File&)> onChosen) override
    {
        ++chooserShown;
        chooserPatterns = patterns;
        juce::MessageManager::callAsync([onChosen, file = chosenFile] { onChosen(file); });
        return true;
    }
    juce::String chooserPatterns;

private:
    SandboxFolder sandbox;
};

/** The program's main component in a real window on screen. */
template <typename ContentType> struct ShownInWindow
{
    ShownInWindow() : window("Test", juce::Colours::black, juce::DocumentWindow::allButtons)
    {
        window.setContentNonOwned(&content, true);
        window.setVisible(true);
    }
    ~ShownInWindow() { window.clearContentComponent(); }

    juce::DocumentWindow window;
    ContentType content;
};
