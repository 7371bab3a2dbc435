// The macOS services the program uses.

#include "MacRestart.h"
#include "MacSysctl.h"
#include "Platform.h"
#include "PosixProcess.h"

namespace
{
class MacPlatform final : public SystemPlatform
{
public:
    bool readSystemValue(const char* name, int32_t& value) override { return readSysctlInt32(name, value); }

    juce::File getTemporaryFolder() override
    {
        // ~/Library/Caches/<executable name>, created by JUCE when missing.
        return juce::File::getSpecialLocation(juce::File::tempDirectory);
    }

    bool expandPackage(const juce::File& package, const juce::File& destination) override
    {
        return runProcess(
            {"/usr/sbin/pkgutil", "--expand", package.getFullPathName(), destination.getFullPathName()});
    }

    bool extractArchive(const juce::File& archive, const juce::File& destination) override
    {
        return runProcess(
            {"/usr/bin/tar", "-xvf", archive.getFullPathName(), "-C", destination.getFullPathName()});
    }

    void requestRestart() override { requestMacRestart(); }
};
} // namespace

Platform& getNativePlatform()
{
    static MacPlatform platform;
    return platform;
}
