#include "cli/Actions.h"
#include "engine/report/DiagnosticReport.h"

#include "EngineGuard.h" // last: stops the build when a window header came before

namespace
{
/** Where a report goes when no path is given: the Desktop, where the user finds it to send it, else the
    current folder. */
juce::File defaultReportFolder()
{
    auto desktop = juce::File::getSpecialLocation(juce::File::userDesktopDirectory);
    return desktop.isDirectory() ? desktop : juce::File::getCurrentWorkingDirectory();
}
} // namespace

int CommandLine::Actions::report(const ActionOptions& options, Console& console)
{
    auto destination = options.path.isEmpty()
                           ? defaultReportFolder().getChildFile(DiagnosticReport::defaultFileName())
                           : juce::File::getCurrentWorkingDirectory().getChildFile(options.path);

    // A folder there is never replaced: the report goes into it, under a name of its own.
    if (destination.isDirectory())
        destination = destination.getChildFile(DiagnosticReport::defaultFileName());

    console.err << "Reading what this Mac says of the driver, for a report (nothing is sent anywhere)."
                << std::endl;
    auto report = DiagnosticReport::collect(
        [&](double, const juce::String& what)
        {
            if (what.isNotEmpty())
                console.err << "  reading " << what << std::endl;
        });

    console.out << "The report holds:\n  " << report.listing().joinIntoString("\n  ") << "\n";

    if (auto odd = report.findOddities(); !odd.isEmpty())
        console.out << "Odd answers:\n  " << odd.joinIntoString("\n  ") << "\n";

    console.out << "Your home folder and user name are replaced by \"~\" and \"<user>\"." << std::endl;

    if (auto saved = report.save(destination); saved.failed())
    {
        console.err << saved.getErrorMessage() << std::endl;
        return CommandLine::reportNotWritten;
    }

    console.out << "Report saved: " << destination.getFullPathName() << std::endl;
    return CommandLine::success;
}
