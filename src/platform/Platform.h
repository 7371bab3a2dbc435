#pragma once

#include "platform/ToolInput.h"
#include "platform/ToolRun.h"
#include "platform/WebRequest.h"

#include <cstdint>
#include <functional>
#include <juce_core/juce_core.h>
#include <optional>
#include <sys/types.h>

/** The family of tools that loads, unloads and lists kexts: kextload and kextstat (up to macOS 10.15),
    or kmutil (from 11 on). */
enum class KextTool
{
    kextload,
    kmutil
};

/** The command that lists the loaded kexts with this bundle identifier, with the tools of that family:
    kextstat -l -b ID, or kmutil showloaded --list-only --bundle-identifier ID. */
juce::StringArray loadedKextCommand(const juce::String& bundleIdentifier, KextTool tool);

/** Everything the program asks of the operating system.

    The product uses the native implementation of the system it was built for; tests and the demo put
    their own in its place with ScopedPlatform. Nothing outside the platform files knows which system
    it runs on.
*/
class Platform
{
public:
    virtual ~Platform() = default;

    /** JUCE's operating-system type and name (juce::SystemStats). */
    virtual int getOperatingSystemType() = 0;
    virtual juce::String getOperatingSystemName() = 0;

    /** Reads a 32-bit kernel value by name ("hw.cputype", "sysctl.proc_translated").
        Returns false when the value cannot be read; value is then left alone. */
    virtual bool readSystemValue(const char* name, int32_t& value) = 0;

    /** Reads a text kernel value by name ("kern.osrelease"). Returns false when the value cannot be read
        (a system that has no such value); value is then left alone. */
    virtual bool readSystemText(const char* name, juce::String& value)
    {
        juce::ignoreUnused(name, value);
        return false;
    }

    /** The root of the file system the driver is installed into ("/"). */
    virtual juce::File getSystemRoot() = 0;

    /** The folder in which disk images are mounted ("/Volumes"). */
    virtual juce::File getVolumesFolder() = 0;

    /** The program's own folder for temporary files: the downloaded image and the work folder live here. */
    virtual juce::File getTemporaryFolder() = 0;

    /** The folder of the program's logs (where the system's log viewer looks). Not created here. */
    virtual juce::File getLogFolder() = 0;

    /** The program's own folder for what it keeps from one run to the next, out of the user's way
        (~/Library/Application Support/Vantrel on macOS). Not created here. */
    virtual juce::File getSupportFolder() = 0;

    /** The folder of the user's login items that launchd starts at login (~/Library/LaunchAgents on
        macOS; elsewhere a folder of the program's own, which nothing starts). Not created here. */
    virtual juce::File getUserLaunchAgentsFolder() = 0;

    /** When the system last started; empty when that cannot be told. */
    virtual std::optional<juce::Time> getBootTime() = 0;

    /** Where the driver disk image is downloaded from, when this system serves it itself (a simulated or
        test system's local image); empty on a real system, which downloads from the vendor's address
        (Download::getAddress). */
    virtual juce::URL getDownloadAddress() { return {}; }

    /** An HTTPS GET of address, for the download (see WebRequest). */
    virtual std::unique_ptr<WebRequest> openWebRequest(const juce::URL& address, int connectTimeoutMs) = 0;

    /** Opens a download address that names a local file (file:), for reading. */
    virtual std::unique_ptr<juce::InputStream> openDownloadFile(const juce::File& file)
    {
        return file.createInputStream();
    }

    /** Makes the file a download is written into, for writing without a buffer. */
    virtual std::unique_ptr<juce::FileOutputStream> createDownloadFile(const juce::File& file)
    {
        return std::make_unique<juce::FileOutputStream>(file, 0);
    }

    /** Hands a document to the system to open with its default application (a disk image: mounts it). */
    virtual bool openDocument(const juce::File& file) = 0;

    /** Whether the system has a settings pane where the user allows blocked system software. */
    virtual bool hasSecuritySettings() = 0;

    /** Opens that pane, at address (getSecuritySettingsAddress: it moved between versions of macOS);
        false when it could not be opened. */
    virtual bool openSecuritySettings(const juce::String& address) = 0;

    /** Expands a flat installer package into destination, which must not exist yet. */
    virtual ToolRun expandPackage(const juce::File& package, const juce::File& destination) = 0;

    /** Extracts a payload archive into the existing folder destination. */
    virtual ToolRun extractArchive(const juce::File& archive, const juce::File& destination) = 0;

    /** Runs tool as administrator after the user has approved it in the system's dialog, and waits for it
        to end. started is called (on the calling thread) once the approval was given and the tool runs;
        onLine with each line the tool writes, as it comes; input, when given, is sent to the tool's
        standard input once it asks for it (ToolInput). Never call it on the message thread. */
    virtual ToolRun runWithPermissions(const juce::String& tool, const juce::StringArray& args,
                                       const std::function<void()>& started, const LineCallback& onLine,
                                       const ToolInput& input = {}) = 0;

    /** Whether the program itself runs as root (as management tools run scripts): the administrator step
        then asks no one, and no one is asked for a password. */
    virtual bool runsAsRoot();

    /** The user that runWithPermissions runs tools as, who owns what the administrator scripts keep: root
        on a real system; a simulated system runs them as the user who runs the program. */
    virtual uid_t getAdministratorUserId() { return 0; }

    /** When process pid started, as the administrator scripts read it for their lock: ps's "lstart" in
        UTC (TZ=UTC0 ps -o lstart= -p PID), without its padding; empty when no such process runs (or it
        has ended and only waits to be reaped). */
    virtual juce::String readProcessStart(int pid);

    /** Asks the system to restart the computer; the result says whether the request was taken. */
    virtual juce::Result requestRestart() = 0;

    /** Asks the system, without administrator rights, which loaded kernel extensions have this bundle
        identifier, with the kext tools of that family (kextstat beside kextload, kmutil's own query): a
        listing in the format of kextstat's rows (empty when none is loaded). */
    virtual ToolRun queryLoadedKext(const juce::String& bundleIdentifier, KextTool tool) = 0;

    /** Asks the system for its FireWire buses and the devices on them, as system_profiler's property list
        (SPFireWireDataType, -xml). */
    virtual ToolRun queryFireWire() = 0;

    /** Asks the system, without administrator rights, how the bundle or file at path is signed: what
        codesign --display --verbose writes (its "TeamIdentifier=" line among others). */
    virtual ToolRun readCodeSignature(const juce::File& path) = 0;

    /** Asks the system, without administrator rights, who signed the installer package at path and whether
        that signature holds: what pkgutil --check-signature writes (PackageSignature reads it). */
    virtual ToolRun checkPackageSignature(const juce::File& package) = 0;

    /** Asks the system whether System Integrity Protection is on: what csrutil status writes ("System
        Integrity Protection status: enabled."). Only a diagnostic report reads it. */
    virtual ToolRun querySystemIntegrity() = 0;

    /** The user logged in at the computer's screen (the console), whose session runs the driver's
        LaunchAgent; -1 when nobody is. */
    virtual int getConsoleUserId() = 0;

    /** The running user's names, as the account has them: the short name ("alice") and the full name
        ("Alice Smith"), for a report to keep out; none for root (an administrator's tool is no person, and
        "root" is a word of its own, as in "root:wheel"). */
    virtual juce::StringArray getUserNames();

    /** Whether process pid runs this same program (the same executable file) for the same user: only
        such a process may be sent a signal on the strength of a process id read from a file. */
    virtual bool isCopyOfThisProgram(int pid) = 0;

    /** Whether the program can open windows here (a display can be reached). */
    virtual bool canShowWindows() = 0;

    /** Attaches a disk image without showing it to the user (no Finder window), read-only, with its volume
        mounted at mountPoint, an existing empty folder. */
    virtual ToolRun attachDiskImage(const juce::File& image, const juce::File& mountPoint) = 0;

    /** Detaches what attachDiskImage mounted at mountPoint. */
    virtual ToolRun detachDiskImage(const juce::File& mountPoint) = 0;

    /** Asks the system which disk images are attached now, whoever attached them, and where their volumes
        are mounted: what hdiutil info -plist answers (StatusParsers::parseAttachedImages reads it). A
        system without disk images cannot tell (notStarted). */
    virtual ToolRun listAttachedImages()
    {
        ToolRun run;
        run.commandLine = {"/usr/bin/hdiutil", "info", "-plist"};
        run.reason = "this system has no disk images";
        return run;
    }

    /** Where a simulated or test system answers the file chooser itself: hands onChosen the file (a default
        File for a cancel) later on the message thread, and returns true. The native platforms return
        false, and the window shows the system's own chooser. */
    virtual bool answerFileChooser(const juce::String& title, const juce::String& patterns,
                                   std::function<void(const juce::File&)> onChosen)
    {
        juce::ignoreUnused(title, patterns, onChosen);
        return false;
    }
};

/** What the native platforms share: the system's own identification, the root and volumes folders and
    the privileged runner of Util.h. */
class SystemPlatform : public Platform
{
public:
    int getOperatingSystemType() override;
    juce::String getOperatingSystemName() override;
    juce::File getSystemRoot() override;
    juce::File getVolumesFolder() override;
    ToolRun runWithPermissions(const juce::String& tool, const juce::StringArray& args,
                               const std::function<void()>& started, const LineCallback& onLine,
                               const ToolInput& input) override;
    int getConsoleUserId() override;
};

/** The platform in use: the one installed by the innermost ScopedPlatform, else the native one. */
Platform& getPlatform();

/** The real services of the system the program was built for. */
Platform& getNativePlatform();

/** Puts another platform in place for as long as this object lives. Create and destroy it on the message
    thread while no background job runs. */
class ScopedPlatform
{
public:
    explicit ScopedPlatform(Platform& replacement);
    ~ScopedPlatform();

    ScopedPlatform(const ScopedPlatform&) = delete;
    ScopedPlatform& operator=(const ScopedPlatform&) = delete;

private:
    Platform* previous;
};

/** A per-user folder named after the running executable, below the folder that the environment variable
    variable names when it holds an absolute path, else below fallback (relative to the home folder):
    for example $XDG_CACHE_HOME, else ~/.cache. Not created here. */
juce::File getUserFolder(const char* variable, const char* fallback);

/** The per-user cache folder named after the running executable, created when missing:
    $XDG_CACHE_HOME (else ~/.cache) followed by the executable's name. */
juce::File getUserCacheFolder();
