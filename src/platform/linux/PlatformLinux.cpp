// The nearest Linux equivalents of the services the program uses on macOS.

#include "platform/Platform.h"
#include "platform/PosixProcess.h"
#include "platform/linux/CurlWebRequest.h"

#include <climits>
#include <cstring>
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <thread>
#include <unistd.h>

#include "EngineGuard.h" // last: stops the build when a window header came before

namespace
{
constexpr auto bsdtar = "/usr/bin/bsdtar";

class LinuxPlatform final : public SystemPlatform
{
public:
    bool readSystemValue(const char* name, int32_t& value) override
    {
        // There is no processor translation here, and the processor type is told by the machine's
        // architecture in the kernel's own numbering.
        if (std::strcmp(name, "hw.cputype") != 0)
            return false;

        utsname names{};

        if (uname(&names) != 0)
            return false;

        if (std::strcmp(names.machine, "x86_64") == 0)
            value = 0x01000007;
        else if (std::strcmp(names.machine, "aarch64") == 0 || std::strcmp(names.machine, "arm64") == 0)
            value = 0x0100000C;
        else
            return false;

        return true;
    }

    juce::File getTemporaryFolder() override { return getUserCacheFolder(); }

    std::unique_ptr<WebRequest> openWebRequest(const juce::URL& address, int connectTimeoutMs) override
    {
        // libcurl directly: JUCE's stream over it copies and moves every piece, and a read waits for a
        // whole chunk, which hides a slow link's bytes.
        return makeCurlWebRequest(address, connectTimeoutMs);
    }

    juce::File getLogFolder() override { return getUserFolder("XDG_STATE_HOME", ".local/state"); }

    juce::File getSupportFolder() override { return getUserFolder("XDG_DATA_HOME", ".local/share"); }

    // No launchd here: the login item is kept, and read by nothing, in the program's own folder.
    juce::File getUserLaunchAgentsFolder() override
    {
        return getSupportFolder().getChildFile("LaunchAgents");
    }

    std::optional<juce::Time> getBootTime() override
    {
        // The "btime" line of /proc/stat: seconds since 1970.
        for (auto& line : juce::StringArray::fromLines(juce::File("/proc/stat").loadFileAsString()))
            if (line.startsWith("btime "))
                return juce::Time(line.substring(6).trim().getLargeIntValue() * 1000);

        return std::nullopt;
    }

    bool openDocument(const juce::File& file) override
    {
        // xdg-open with the path as its own argument (JUCE's Process::openDocument hands it to a shell),
        // reaped in the background: it only hands the document on and ends.
        if (!juce::File("/usr/bin/xdg-open").existsAsFile() || !file.exists())
            return false;

        std::thread([path = file.getFullPathName()] { runProcess({"/usr/bin/xdg-open", path}); }).detach();
        return true;
    }

    bool hasSecuritySettings() override { return false; }
    bool openSecuritySettings(const juce::String&) override { return false; }

    ToolRun expandPackage(const juce::File& package, const juce::File& destination) override
    {
        // Like pkgutil, refuse to expand over something that is already there.
        if (destination.exists() || !destination.createDirectory())
        {
            ToolRun refused;
            refused.commandLine = {"mkdir", destination.getFullPathName()};
            refused.reason = "the destination exists or cannot be made";
            return refused;
        }

        return runTool({bsdtar, "-xf", package.getFullPathName(), "-C", destination.getFullPathName()});
    }

    ToolRun extractArchive(const juce::File& archive, const juce::File& destination) override
    {
        return runTool({bsdtar, "-xvf", archive.getFullPathName(), "-C", destination.getFullPathName()});
    }

    juce::Result requestRestart() override
    {
        auto run = runTool({"/usr/bin/systemctl", "reboot"});

        if (run.succeeded())
            return juce::Result::ok();

        return juce::Result::fail(("systemctl reboot: " + run.describe() + "\n" + run.output).trim());
    }

    // There are no kernel extensions here, and no system_profiler: both queries say so, and the driver's
    // state is told from its files alone (none are ever installed here).
    ToolRun queryLoadedKext(const juce::String& bundleIdentifier, KextTool) override
    {
        return notOnThisSystem({"kextstat", "-l", "-b", bundleIdentifier}, "kernel extensions are macOS's");
    }

    ToolRun readCodeSignature(const juce::File& path) override
    {
        return notOnThisSystem({"codesign", "--display", "--verbose", path.getFullPathName()},
                               "code signatures are macOS's");
    }

    ToolRun checkPackageSignature(const juce::File& package) override
    {
        return notOnThisSystem({"pkgutil", "--check-signature", package.getFullPathName()},
                               "installer packages are macOS's");
    }

    ToolRun querySystemIntegrity() override
    {
        return notOnThisSystem({"csrutil", "status"}, "System Integrity Protection is macOS's");
    }

    ToolRun queryFireWire() override
    {
        return notOnThisSystem({"system_profiler", "SPFireWireDataType", "-xml"},
                               "system_profiler is macOS's");
    }

    bool isCopyOfThisProgram(int pid) override
    {
        // /proc/PID belongs to the process's real user; its exe link names the executable it runs.
        if (pid <= 0)
            return false;

        auto folder = "/proc/" + std::to_string(pid);
        struct stat info
        {
        };

        if (stat(folder.c_str(), &info) != 0 || info.st_uid != getuid())
            return false;

        char own[PATH_MAX] = {}, other[PATH_MAX] = {};
        auto ownLength = readlink("/proc/self/exe", own, sizeof(own) - 1);
        auto otherLength = readlink((folder + "/exe").c_str(), other, sizeof(other) - 1);
        return ownLength > 0 && ownLength == otherLength && std::strcmp(own, other) == 0;
    }

    bool canShowWindows() override
    {
        // The X library is loaded only to ask, as JUCE loads it itself.
        auto* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);

        if (x11 == nullptr)
            return false;

        using OpenDisplay = void* (*)(const char*);
        using CloseDisplay = int (*)(void*);
        auto open = reinterpret_cast<OpenDisplay>(dlsym(x11, "XOpenDisplay"));
        auto close = reinterpret_cast<CloseDisplay>(dlsym(x11, "XCloseDisplay"));
        auto* display = open != nullptr ? open(nullptr) : nullptr;

        if (display != nullptr && close != nullptr)
            close(display);

        dlclose(x11);
        return display != nullptr;
    }

    // Disk images (UDIF) are macOS's; this system has nothing that attaches them.
    ToolRun attachDiskImage(const juce::File& image, const juce::File& mountPoint) override
    {
        return notOnThisSystem({"hdiutil", "attach", "-nobrowse", "-readonly", "-mountpoint",
                                mountPoint.getFullPathName(), image.getFullPathName()},
                               "disk images are macOS's");
    }

    ToolRun detachDiskImage(const juce::File& mountPoint) override
    {
        return notOnThisSystem({"hdiutil", "detach", mountPoint.getFullPathName()},
                               "disk images are macOS's");
    }

    ToolRun listAttachedImages() override
    {
        return notOnThisSystem({"/usr/bin/hdiutil", "info", "-plist"}, "this system has no disk images");
    }

private:
    static ToolRun notOnThisSystem(const juce::StringArray& commandLine, const juce::String& reason)
    {
        ToolRun run;
        run.commandLine = commandLine;
        run.reason = reason;
        return run;
    }
};
} // namespace

Platform& getNativePlatform()
{
    static LinuxPlatform platform;
    return platform;
}
