#include "platform/Platform.h"

#include "platform/PosixProcess.h"
#include "platform/Util.h"

#include <atomic>
#include <pwd.h>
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

juce::StringArray loadedKextCommand(const juce::String& bundleIdentifier, KextTool tool)
{
    if (tool == KextTool::kextload)
        return {"/usr/sbin/kextstat", "-l", "-b", bundleIdentifier};

    return {"/usr/bin/kmutil", "showloaded", "--list-only", "--bundle-identifier", bundleIdentifier};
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

bool Platform::runsAsRoot()
{
    return geteuid() == 0;
}

juce::StringArray Platform::getUserNames()
{
    juce::StringArray names;

    if (getuid() == 0)
        return names;

    if (auto* account = getpwuid(getuid()))
    {
        names.add(juce::String::fromUTF8(account->pw_name));
        // The full name, from the account's comment field.
        names.add(juce::String::fromUTF8(account->pw_gecos).upToFirstOccurrenceOf(",", false, false));
    }

    names.removeEmptyStrings();
    names.removeDuplicates(false);
    return names;
}

juce::String Platform::readProcessStart(int pid)
{
    // Its state first: a process that has ended but waits to be reaped (Z) runs no more. Each column in an
    // -o of its own: POSIX ps takes all that follows "=" as the header, commas included.
    auto run = runTool({"/usr/bin/env", "TZ=UTC0", "LC_ALL=C", "/bin/ps", "-o", "stat=", "-o",
                        "lstart=", "-p", juce::String(pid)});
    auto line = run.output.trim();

    if (!run.succeeded() || line.isEmpty() || line.startsWithChar('Z'))
        return {};

    return line.fromFirstOccurrenceOf(" ", false, false).trim();
}
