#include "cli/Actions.h"
#include "engine/administrator/AdministratorRecord.h"
#include "engine/report/DiagnosticReport.h"
#include "platform/OutsideFile.h"
#include "platform/Platform.h"

#include <unistd.h>

#include "EngineGuard.h" // last: stops the build when a window header came before

namespace
{
/** Where a report goes when no path is given: the Desktop, where the user finds it to send it, else the
    current folder. Run as root (a management tool's script), whose Desktop no one looks at: beside the
    administrator record (/Library/Logs/Vantrel), where the administrator finds the logs, in a folder that
    is root's own and that no one else can write (made so when missing); empty, with why in problem, when
    the folder there is not that. */
juce::File defaultReportFolder(juce::String& problem)
{
    if (!getPlatform().runsAsRoot())
    {
        auto desktop = juce::File::getSpecialLocation(juce::File::userDesktopDirectory);
        return desktop.isDirectory() ? desktop : juce::File::getCurrentWorkingDirectory();
    }

    auto folder = AdministratorRecord::getFile().getParentDirectory();

    if (!folder.exists() && !folder.isSymbolicLink())
        folder.createDirectory();

    auto owner = OutsideFile::folderOwnerAndMode(folder);

    if (!owner.has_value() || owner->first != geteuid() || (owner->second & 022) != 0)
    {
        problem = "The report was not saved: " + folder.getFullPathName() +
                  (owner.has_value() ? " is not root's own folder, or others may write in it"
                                     : " is not a folder (or it is a link)") +
                  ". Give the path to save it at: --report PATH.";
        return {};
    }

    return folder;
}
} // namespace

int CommandLine::Actions::report(const ActionOptions& options, Console& console)
{
    juce::String problem;
    auto destination = options.path.isEmpty()
                           ? defaultReportFolder(problem).getChildFile(DiagnosticReport::defaultFileName())
                           : juce::File::getCurrentWorkingDirectory().getChildFile(options.path);

    if (problem.isNotEmpty())
    {
        console.err << problem << std::endl;
        return CommandLine::reportNotWritten;
    }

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

    console.out << "Report saved: " << destination.getFullPathName()
                << (getPlatform().runsAsRoot() ? " (readable by root alone)" : "") << std::endl;
    return CommandLine::success;
}
