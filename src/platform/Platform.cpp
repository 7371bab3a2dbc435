#include "platform/Platform.h"

#include "platform/PosixProcess.h"
#include "platform/PrivilegedRunner.h"

#include <atomic>
#include <sys/stat.h>
#include <unistd.h>

#include "EngineGuard.h" // last: stops the build when a window header came before

namespace
{
std::atomic<Platform*> replacementPlatform{nullptr};
}

Platform& getPlatform()
{
    if (auto* replacement = replacementPlatform.load())
        return *replacement;

    return getNativePlatform();
}

ScopedPlatform::ScopedPlatform(Platform& replacement) : previous(replacementPlatform.exchange(&replacement))
{
}

ScopedPlatform::~ScopedPlatform()
{
    replacementPlatform.store(previous);
}

juce::File getUserFolder(const char* variable, const char* fallback)
{
    auto configured = juce::SystemStats::getEnvironmentVariable(variable, {});
    auto base = juce::File::isAbsolutePath(configured)
                    ? juce::File(configured)
                    : juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(fallback);

    return base.getChildFile(
        juce::File::getSpecialLocation(juce::File::currentExecutableFile).getFileNameWithoutExtension());
}

juce::File getUserCacheFolder()
{
    auto folder = getUserFolder("XDG_CACHE_HOME", ".cache");
    folder.createDirectory();
    return folder;
}

int SystemPlatform::getOperatingSystemType()
{
    return (int)juce::SystemStats::getOperatingSystemType();
}

juce::String SystemPlatform::getOperatingSystemName()
{
    return juce::SystemStats::getOperatingSystemName();
}

juce::File SystemPlatform::getSystemRoot()
{
    return juce::File("/");
}

juce::File SystemPlatform::getVolumesFolder()
{
    return juce::File("/Volumes");
}

ToolRun SystemPlatform::runWithPermissions(const juce::String& tool, const juce::StringArray& args,
                                           const std::function<void()>& started, const LineCallback& onLine,
                                           const ToolInput& input)
{
    ToolRun run;

    // Run as root already (as management tools run it): no dialog, the same starter, directly.
    if (geteuid() == 0 && juce::File::isAbsolutePath(tool))
    {
        runAnnounced({}, tool, args, run, started, onLine, input);
        return run;
    }

    ::runWithPermissions(tool, args, &run, started, onLine, input);
    return run;
}

int SystemPlatform::getConsoleUserId()
{
    // The console belongs to the user logged in at the screen (to root while the login window shows).
    struct stat console
    {
    };

    if (stat("/dev/console", &console) != 0 || console.st_uid == 0)
        return -1;

    return (int)console.st_uid;
}
