// The macOS services the program uses.

#include "platform/Platform.h"
#include "platform/PosixProcess.h"
#include "platform/ToolRun.h"
#include "platform/mac/MacRestart.h"
#include "platform/mac/MacSysctl.h"

#include <cstring>
#include <libproc.h>
#include <unistd.h>

#include "EngineGuard.h" // last: stops the build when a window header came before

namespace
{
class MacPlatform final : public SystemPlatform
{
public:
    bool readSystemValue(const char* name, int32_t& value) override { return readSysctlInt32(name, value); }

    bool readSystemText(const char* name, juce::String& value) override
    {
        std::string text;

        if (!readSysctlText(name, text))
            return false;

        value = textFromBytes(text.data(), std::strlen(text.c_str()));
        return true;
    }

    juce::File getTemporaryFolder() override
    {
        // ~/Library/Caches/<executable name>, created by JUCE when missing.
        return juce::File::getSpecialLocation(juce::File::tempDirectory);
    }

    std::unique_ptr<WebRequest> openWebRequest(const juce::URL& address, int connectTimeoutMs) override
    {
        // JUCE's stream over NSURLSession (which also keeps App Transport Security's rules).
        return makeJuceWebRequest(address, connectTimeoutMs);
    }

    juce::File getUserLaunchAgentsFolder() override
    {
        return juce::File::getSpecialLocation(juce::File::userHomeDirectory)
            .getChildFile("Library/LaunchAgents");
    }

    juce::File getSupportFolder() override
    {
        return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
            .getChildFile("Application Support")
            .getChildFile(juce::File::getSpecialLocation(juce::File::currentExecutableFile)
                              .getFileNameWithoutExtension());
    }

    std::optional<juce::Time> getBootTime() override
    {
        int64_t seconds = 0;

        if (!readSysctlBootTime(seconds))
            return std::nullopt;

        return juce::Time(seconds * 1000);
    }

    juce::File getLogFolder() override
    {
        // ~/Library/Logs/Vantrel, where Console.app looks.
        return juce::File::getSpecialLocation(juce::File::userHomeDirectory)
            .getChildFile("Library/Logs")
            .getChildFile(juce::File::getSpecialLocation(juce::File::currentExecutableFile)
                              .getFileNameWithoutExtension());
    }

    bool openDocument(const juce::File& file) override
    {
        // NSWorkspace opens it with its default application (no shell is involved).
        return juce::Process::openDocument(file.getFullPathName(), {});
    }

    bool hasSecuritySettings() override { return true; }

    bool openSecuritySettings(const juce::String& address) override
    {
        return juce::Process::openDocument(address, {});
    }

    ToolRun expandPackage(const juce::File& package, const juce::File& destination) override
    {
        return runTool(
            {"/usr/sbin/pkgutil", "--expand", package.getFullPathName(), destination.getFullPathName()});
    }

    ToolRun extractArchive(const juce::File& archive, const juce::File& destination) override
    {
        return runTool(
            {"/usr/bin/tar", "-xvf", archive.getFullPathName(), "-C", destination.getFullPathName()});
    }

    juce::Result requestRestart() override
    {
        std::string error;
        return requestMacRestart(error) ? juce::Result::ok() : juce::Result::fail(error);
    }

    ToolRun queryLoadedKext(const juce::String& bundleIdentifier, KextTool tool) override
    {
        // kextstat up to 10.15; from 11 on it only hands over to kmutil, which answers itself. Both in
        // English, as their text is read.
        return runTool(withFixedLanguage(loadedKextCommand(bundleIdentifier, tool)));
    }

    ToolRun queryFireWire() override
    {
        // The property list is its standard output; notes on standard error are kept apart.
        return runToolSeparately(
            withFixedLanguage({"/usr/sbin/system_profiler", "SPFireWireDataType", "-xml"}));
    }

    ToolRun readCodeSignature(const juce::File& path) override
    {
        // codesign(1) writes the signature's details on standard error; runTool keeps both streams.
        return runTool(
            withFixedLanguage({"/usr/bin/codesign", "--display", "--verbose", path.getFullPathName()}));
    }

    ToolRun checkPackageSignature(const juce::File& package) override
    {
        // pkgutil(1) writes its answer on standard output; standard error is kept apart, so that a note
        // there never falls among the lines that are read.
        return runToolSeparately(
            withFixedLanguage({"/usr/sbin/pkgutil", "--check-signature", package.getFullPathName()}));
    }

    ToolRun querySystemIntegrity() override
    {
        // csrutil(8) answers on standard output; without administrator rights "status" only reads.
        return runToolSeparately(withFixedLanguage({"/usr/bin/csrutil", "status"}));
    }

    ToolRun attachDiskImage(const juce::File& image, const juce::File& mountPoint) override
    {
        // hdiutil(1): -nobrowse keeps the volume out of Finder, -mountpoint puts it in the given folder.
        // An image with a licence agreement pages it and waits for an answer on standard input; scripts
        // answer with yes (what hdiutil does with it is not documented). The paths go in as arguments.
        return runTool(
            {"/bin/sh", "-c",
             "yes | /usr/bin/hdiutil attach -nobrowse -readonly -noautoopen -mountpoint \"$0\" \"$1\"",
             mountPoint.getFullPathName(), image.getFullPathName()});
    }

    ToolRun detachDiskImage(const juce::File& mountPoint) override
    {
        auto run = runTool({"/usr/bin/hdiutil", "detach", mountPoint.getFullPathName()});

        // A volume still busy for a moment (Spotlight looking at it, say) goes with -force.
        if (!run.succeeded())
            run = runTool({"/usr/bin/hdiutil", "detach", "-force", mountPoint.getFullPathName()});

        return run;
    }

    ToolRun listAttachedImages() override
    {
        // hdiutil(1): "info" lists the images attached now; -plist as a property list, on standard output.
        return runToolSeparately(withFixedLanguage({"/usr/bin/hdiutil", "info", "-plist"}));
    }

    bool isCopyOfThisProgram(int pid) override
    {
        // libproc: the executable's path (proc_pidpath) and the process's real user (the BSD info's
        // pbi_ruid), as Activity Monitor and ps read them.
        if (pid <= 0)
            return false;

        char own[PROC_PIDPATHINFO_MAXSIZE] = {}, other[PROC_PIDPATHINFO_MAXSIZE] = {};
        struct proc_bsdinfo info
        {
        };

        return proc_pidpath(getpid(), own, sizeof(own)) > 0 && proc_pidpath(pid, other, sizeof(other)) > 0 &&
               std::strcmp(own, other) == 0 &&
               proc_pidinfo(pid, PROC_PIDTBSDINFO, 0, &info, PROC_PIDTBSDINFO_SIZE) ==
                   PROC_PIDTBSDINFO_SIZE &&
               info.pbi_ruid == getuid();
    }

    bool canShowWindows() override
    {
        // A Mac app reaches the window server through its own session; JUCE says so itself when it cannot.
        return true;
    }
};
} // namespace

Platform& getNativePlatform()
{
    static MacPlatform platform;
    return platform;
}
