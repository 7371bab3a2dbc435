#pragma once

#include "engine/base/DriverFiles.h"
#include "platform/Platform.h"
#include "simulation/Sandbox.h"
#include "simulation/SimulatedDiskImages.h"
#include "simulation/SimulatedSignatures.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <unistd.h>

/** A whole simulated Mac in a sandbox folder, for the end-to-end tests and vantrel-demo: macOS 10.15.7 (or
    the version set) on a 64-bit Intel processor, not translated; volumes, caches, logs and the install
    root live in the sandbox; "opening" the disk image mounts it in the sandbox's volumes folder; the
    package tools are the real ones of this platform; the privileged run executes the real script against
    the sandbox root; opening other documents, the security settings and the restart are only reported. */
class SimulatedPlatform : public Platform
{
public:
    SimulatedPlatform(const juce::File& sandbox, const juce::URL& downloadAddress);
    ~SimulatedPlatform() override;

    int getOperatingSystemType() override;
    juce::String getOperatingSystemName() override { return "Mac OSX " + version.toString(); }
    bool readSystemValue(const char* name, int32_t& value) override;

    /** kern.osrelease as the Mac of that version answers it: its Darwin release ("25.2.0" for 26.2, and for
        16.0, which is 26 seen through the compatibility setting). */
    bool readSystemText(const char* name, juce::String& value) override;

    /** Every place is in the sandbox, laid out as Places says (the system root is getInstallRoot). */
    juce::File getPlacesFolder() override { return sandbox; }
    juce::File getTemporaryFolder() override;

    /** The simulated Mac started when its sandbox was first used, and starts again at each restart. */
    std::optional<juce::Time> getBootTime() override;
    juce::URL getDownloadAddress() override { return downloadAddress; }
    std::unique_ptr<juce::InputStream> openDownloadFile(const juce::File& file) override;
    std::unique_ptr<WebRequest> openWebRequest(const juce::URL& address, int connectTimeoutMs) override
    {
        return getNativePlatform().openWebRequest(address, connectTimeoutMs);
    }
    bool openDocument(const juce::File& file) override;
    bool hasSecuritySettings() override { return true; }
    bool openSecuritySettings(const juce::String& address) override;
    ToolRun expandPackage(const juce::File& package, const juce::File& destination) override;
    ToolRun extractArchive(const juce::File& archive, const juce::File& destination) override;
    ToolRun runWithPermissions(const juce::String& tool, const juce::StringArray& args,
                               const std::function<void()>& started, const LineCallback& onLine,
                               const ToolInput& input) override;
    bool runsAsRoot() override { return asRoot; }
    uid_t getAdministratorUserId() override { return geteuid(); } // the sandbox's scripts run as this user
    juce::Result requestRestart() override;
    ToolRun queryLoadedKext(const juce::String& bundleIdentifier, KextTool tool) override;
    ToolRun queryFireWire() override;
    ToolRun readCodeSignature(const juce::File& path) override;
    ToolRun checkPackageSignature(const juce::File& package) override;
    ToolRun querySystemIntegrity() override;
    int getConsoleUserId() override { return 501; }

    /** userNames when set (the demo's --user-name), else the running user's. */
    juce::StringArray getUserNames() override
    {
        return userNames.has_value() ? *userNames : Platform::getUserNames();
    }

    std::optional<juce::StringArray> userNames;
    bool canShowWindows() override { return getNativePlatform().canShowWindows(); }
    bool isCopyOfThisProgram(int pid) override { return getNativePlatform().isCopyOfThisProgram(pid); }
    ToolRun attachDiskImage(const juce::File& image, const juce::File& mountPoint) override;
    ToolRun detachDiskImage(const juce::File& mountPoint) override;

    /** hdiutil info -plist's answer: every image attached in the sandbox (opened, attached, or another
        user's, mountForeignVolume), with its volume's mount point. */
    ToolRun listAttachedImages() override;

    /** Another user of this Mac has opened a copy of the installer's disk image, from a folder of theirs:
        its volume is mounted in the volumes folder under the first free name of the installer volume's
        ("Avid 003 Family", "Avid 003 Family 1", …), holding image's contents. */
    bool mountForeignVolume(const juce::File& image);

    /** The image file that mountForeignVolume's volume is listed with: in another user's folder, which this
        user cannot look into. */
    static inline const juce::File foreignImage{"/Users/someone-else/Downloads/003_Family_11.1.5.dmg"};
    bool answerFileChooser(const juce::String& title, const juce::String& patterns,
                           std::function<void(const juce::File&)> onChosen) override;

    /** When set, a download is written to a device that is always full (/dev/full), so that writing fails
        as it does on a full disk, with the system's own reason. */
    bool diskFull = false;
    std::unique_ptr<juce::FileOutputStream> createDownloadFile(const juce::File& file) override
    {
        return std::make_unique<juce::FileOutputStream>(diskFull ? juce::File("/dev/full") : file, 0);
    }

    /** When set, answers the file chooser in place of the real one. */
    std::function<juce::File()> onChooseFile;

    /** Installs the driver from a stand-in disk image straight into the sandbox root, as if an earlier
        run had installed it. */
    bool installDirectly(const juce::File& image);

    /** Where the install script's "/Library" lands. */
    juce::File getInstallRoot() const { return sandbox.getChildFile("root"); }

    /** "Ejects" the volume, as a restart does (requestRestart); with forgetAll, also forgets earlier
        installations, logs and what the program kept between runs: a fresh start. */
    void reset(bool forgetAll = true);

    /** The macOS version it claims to be (JUCE's type and name follow it). */
    SystemVersion version{10, 15, 7};

    /** When set, the program runs as root, as a management tool runs it: the administrator runs show no
        dialog (refusals do not apply), and the program's texts are for root. */
    std::atomic<bool> asRoot{false};

    /** The next this many administrator requests are refused, as when the user cancels the dialog. */
    std::atomic<int> refusals{0};

    /** When set, downloads, mounting and each installation step take a few seconds, as on a real Mac: the
        administrator's dialog here, root's own steps in the sandbox's stand-ins (SandboxTools::slowSeconds).
     */
    std::atomic<bool> slow{false};

    /** When set, the DHS folder is missing from every extracted payload: the install script fails midway. */
    std::atomic<bool> brokenPayload{false};

    /** What pkgutil --check-signature says of the installer package, to the program and to its scripts. */
    SimulatedSignatures::Case signature = SimulatedSignatures::Case::signedByMaker;

    /** When set, the run waits at holdAt until this file exists, having made "<holdUntil>.reached" (so
        that a test can hold it there): "admin" (each administrator run, before the script starts),
        "download" (the first bytes of a file: download), "check" (checking the package's signature, before
        the administrator step), the sending of the package to the script ("feed"), or a point in the
        script (SandboxTools::holdAt: "stage", "extract", "swap", "load"). Waits in the program end when a
        stop is requested (StopRequest). */
    juce::File holdUntil;
    juce::String holdAt = "admin";

    /** Notes that the simulated system started now (a second ago): answers given before are older. */
    void markStarted();

    /** The points that holdAt can name. */
    static inline const juce::StringArray holdPoints{"admin", "download", "check", "stage",
                                                     "feed",  "extract",  "swap",  "load"};

    /** The tool that never answers, when one is named: "loaded-kexts" (kextstat or kmutil), "firewire"
        (system_profiler), "codesign", "csrutil" or "pkgutil". It runs until something ends it
       (ScopedToolTimeLimit). */
    juce::String hangingTool;

    /** When set, the restart request fails with this reason. */
    juce::String restartFailure;

    SandboxTools tools;

    /** Whether macOS has the driver loaded: set when a load request answers "loaded", cleared when a
        script unloads it. Kept in the sandbox, so that it lasts from one run of the demo to the next. */
    bool isKextLoaded() const { return loadedMarker().existsAsFile(); }
    void setKextLoaded(bool loaded) const
    {
        if (loaded)
            loadedMarker().create();
        else
            loadedMarker().deleteFile();
    }

    /** What is on the FireWire bus. */
    enum class FireWire
    {
        none,     // no FireWire port at all
        empty,    // a bus with nothing on it
        interface // a bus with the interface on it
    };

    std::atomic<FireWire> firewire{FireWire::interface};

    std::function<void()> onRestart;
    std::function<void(const juce::String&)> onSecuritySettings; // the address macOS would open
    std::function<void(const juce::File&)> onOpenDocument;       // documents other than the disk image

private:
    juce::File loadedMarker() const { return sandbox.getChildFile("kext-loaded"); }

    /** Mounts a stand-in disk image (an archive of the volume's contents) at once, as the Finder does: at
        the first free name of the installer volume's, or where it is mounted already; listed as image. */
    bool mount(const juce::File& image, const juce::File& listedAs);

    /** The images attached in the sandbox, as listAttachedImages lists them (kept in the sandbox, so that
        they last from one run of the demo to the next, as the volumes do). */
    std::vector<SimulatedDiskImages::Attached> readAttached() const;
    void writeAttached(const std::vector<SimulatedDiskImages::Attached>& attached) const;
    juce::File attachedList() const { return sandbox.getChildFile("attached-images"); }
    void pause(int milliseconds) const;

    /** Begins run as commandLine. When name is the hanging tool, run is a process that never answered
        (ended by ScopedToolTimeLimit), and the answer is true. */
    bool hangs(const juce::String& name, ToolRun& run, const juce::StringArray& commandLine) const;

    /** Waits at point while it is the one held (see holdUntil). */
    void holdIfAt(const juce::String& point) const;

    const juce::File sandbox;
    const juce::URL downloadAddress;
    std::mutex mountLock;
    std::thread mounter;
};
