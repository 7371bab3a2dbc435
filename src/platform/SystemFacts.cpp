#include "platform/SystemFacts.h"

#include "platform/PosixProcess.h"

#include <pwd.h>
#include <unistd.h>

#include "EngineGuard.h" // last: stops the build when a window header came before

bool SystemFacts::runsAsRoot()
{
    return geteuid() == 0;
}

juce::StringArray SystemFacts::getUserNames()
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

juce::String SystemFacts::readProcessStart(int pid)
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
