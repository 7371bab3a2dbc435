// Runs a tool as root: directly when the program already is root, otherwise through pkexec, whose
// polkit agent asks for the password and which then becomes the tool.

#include "platform/PosixProcess.h"
#include "platform/Util.h"

#include <unistd.h>

#include "EngineGuard.h" // last: stops the build when a window header came before

bool runWithPermissions(juce::String tool, juce::StringArray args, ToolRun* report,
                        const std::function<void()>& started, const LineCallback& onLine,
                        const ToolInput& input)
{
    ToolRun run;

    if (!juce::File::isAbsolutePath(tool))
    {
        run.commandLine = juce::StringArray(tool);
        run.commandLine.addArray(args);
        run.reason = "not an absolute path";
    }
    else
    {
        auto viaPkexec = geteuid() != 0;
        auto ran = runAnnounced(viaPkexec ? juce::StringArray("/usr/bin/pkexec") : juce::StringArray(), tool,
                                args, run, started, onLine, input);

        // Without the announcement the tool never ran: pkexec ends with 126 when its dialog was dismissed
        // and 127 when the user is not authorised (or it failed otherwise).
        if (!ran && run.outcome == ToolRun::Outcome::exited && viaPkexec)
        {
            run.outcome = run.status == 126 || run.status == 127 ? ToolRun::Outcome::notAuthorized
                                                                 : ToolRun::Outcome::notStarted;
            run.reason = "pkexec ended with " + juce::String(run.status);
        }
    }

    if (report != nullptr)
        *report = run;

    return run.succeeded();
}
