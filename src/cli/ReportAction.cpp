#include "cli/Actions.h"
#include "engine/Reporting.h"
#include "engine/administrator/AdministratorRecord.h"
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
    // A folder (none given: the default one; a path ending in "/" is one, whether it exists or not) gets
    // the report under a name of its own that no file there has; any other path is the file's.
    juce::String problem;
    auto given = juce::File::getCurrentWorkingDirectory().getChildFile(options.path);
    auto intoFolder = options.path.isEmpty() || options.path.endsWithChar('/') || given.isDirectory();
    auto folder = options.path.isEmpty() ? defaultReportFolder(problem) : given;

    if (problem.isNotEmpty())
    {
        console.err << problem << std::endl;
        return CommandLine::reportNotWritten;
    }

    if (intoFolder && !folder.isDirectory())
    {
        console.err << "The report could not be written to " << folder.getFullPathName() << "/ ("
                    << (folder.exists() ? "it is no folder" : "there is no such folder") << ")." << std::endl;
        return CommandLine::reportNotWritten;
    }

    console.err << "Reading what this Mac says of the driver, for a report (nothing is sent anywhere)."
                << std::endl;
    auto report = Reporting::collect(
        [&](double, const juce::String& what)
        {
            if (what.isNotEmpty())
                console.err << "  reading " << what << std::endl;
        });

    console.out << "The report holds:\n  " << report.listing().joinIntoString("\n  ") << "\n";

    if (auto odd = report.findOddities(); !odd.isEmpty())
        console.out << "Odd answers:\n  " << odd.joinIntoString("\n  ") << "\n";

    console.out << "Your home folder and user name are replaced by \"~\" and \"<user>\"." << std::endl;
    auto saved = intoFolder ? report.saveInFolder(folder) : DiagnosticReport::Saved{given, {}};

    if (!intoFolder)
        if (auto written = report.save(given); written.failed())
            saved.problem = written.getErrorMessage();

    if (!saved.wasSaved())
    {
        console.err << saved.problem << std::endl;
        return CommandLine::reportNotWritten;
    }

    console.out << "Report saved: " << saved.file.getFullPathName()
                << (getPlatform().runsAsRoot() ? " (readable by root alone)" : "") << "\n"
                << DiagnosticReport::whereToSend() << std::endl;
    return CommandLine::success;
}
