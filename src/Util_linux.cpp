// Runs a tool as root: directly when the program already is root, otherwise through pkexec, whose
// polkit agent asks for the password and which then becomes the tool.

#include "PosixProcess.h"
#include "Util.h"

#include <unistd.h>

bool runWithPermissions(juce::String tool, juce::StringArray args, ToolRun* report,
                        const std::function<void()>& started, const LineCallback& onLine)
{
    ToolRun run;
    OutputCapture capture;
    LineSplitter lines(onLine);
    StartAnnouncement announcement(capture, [&](const char* data, size_t size) { lines.feed(data, size); });

    if (!juce::File::isAbsolutePath(tool))
    {
        run.commandLine = juce::StringArray(tool);
        run.commandLine.addArray(args);
        run.reason = "not an absolute path";
    }
    else
    {
        auto argv = announcingStart(tool, args);
        argv.insert(0, "/bin/sh");

        if (geteuid() != 0)
            argv.insert(0, "/usr/bin/pkexec");

        runProcessInto(
            argv,
            [&](const char* data, size_t size)
            {
                auto before = announcement.wasSeen();
                announcement.feed(data, size);

                if (!before && announcement.wasSeen() && started != nullptr)
                    started();
            },
            run);

        announcement.finish();
        lines.finish();

        // Without the announcement the tool never ran: pkexec ends with 126 when its dialog was dismissed
        // and 127 when the user is not authorised (or it failed otherwise).
        if (!announcement.wasSeen() && run.outcome == ToolRun::Outcome::exited && argv[0].endsWith("pkexec"))
        {
            run.outcome = run.status == 126 || run.status == 127 ? ToolRun::Outcome::notAuthorized
                                                                 : ToolRun::Outcome::notStarted;
            run.reason = "pkexec ended with " + juce::String(run.status);
        }
    }

    run.output = capture.getText();

    if (report != nullptr)
        *report = run;

    return run.succeeded();
}
