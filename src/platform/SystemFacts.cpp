#include "platform/SystemFacts.h"

#include "platform/PosixProcess.h"

#include <unistd.h>

#include "EngineGuard.h" // last: stops the build when a window header came before

bool SystemFacts::runsAsRoot()
{
    return geteuid() == 0;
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
