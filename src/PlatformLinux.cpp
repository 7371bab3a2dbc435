// The nearest Linux equivalents of the services the program uses on macOS.

#include "Platform.h"
#include "PosixProcess.h"

#include <cstring>
#include <sys/utsname.h>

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

    bool expandPackage(const juce::File& package, const juce::File& destination) override
    {
        // Like pkgutil, refuse to expand over something that is already there.
        if (destination.exists() || !destination.createDirectory())
            return false;

        return runProcess({bsdtar, "-xf", package.getFullPathName(), "-C", destination.getFullPathName()});
    }

    bool extractArchive(const juce::File& archive, const juce::File& destination) override
    {
        return runProcess({bsdtar, "-xvf", archive.getFullPathName(), "-C", destination.getFullPathName()});
    }

    void requestRestart() override { runProcess({"/usr/bin/systemctl", "reboot"}); }
};
} // namespace

Platform& getNativePlatform()
{
    static LinuxPlatform platform;
    return platform;
}
