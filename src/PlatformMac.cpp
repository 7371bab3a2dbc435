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

    bool openSecuritySettings() override
    {
        // System Preferences' Security & Privacy pane, General tab (System Settings → Privacy & Security
        // on macOS 13 and later, which answers the same address).
        return juce::Process::openDocument("x-apple.systempreferences:com.apple.preference.security?General",
                                           {});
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
};
} // namespace

Platform& getNativePlatform()
{
    static MacPlatform platform;
    return platform;
}
