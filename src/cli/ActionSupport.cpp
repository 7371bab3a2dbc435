/*
 * Gives the command line's actions their common steps: taking the run lock, asking a question,
 * finding the disk image and turning results into exit statuses. Ordinary news goes to console.out
 * and failures to console.err, with much of the wording fetched from Guidance for the audience at
 * hand. A stop request is shared state that the download polls while it runs and that findImage
 * reads again afterwards, so that a stop is reported as such and not as a failed download.
 */
#include "cli/ActionSupport.h"

#include "engine/Guidance.h"
#include "engine/administrator/AdministratorRecord.h"
#include "engine/base/RunLock.h"
#include "engine/base/StopRequest.h"
#include "engine/image/Download.h"
#include "engine/image/InstallerImage.h"
#include "platform/Platform.h"

#include <juce_events/juce_events.h>

#include "EngineGuard.h" // last: stops the build when a window header came before

namespace
{
/** Downloads the image into the temporary folder, here and now. A stop request ends it at once (no
    partial file stays) as cancelled. */
DownloadOutcome download()
{
    Download run({}, {}, [] { return StopRequest::requested(); });
    return run.saveTo(getPlatform().getTemporaryFolder().getChildFile(InstallerImage::imageName));
}
} // namespace

Guidance::Audience CommandLine::ActionSupport::audience()
{
    return Guidance::Audience::commandLine(getPlatform().runsAsRoot());
}

juce::String CommandLine::ActionSupport::howAdministratorIsAsked()
{
    return getPlatform().runsAsRoot() ? " (as root)" : " (macOS asks for an administrator's password)";
}

std::unique_ptr<RunLock> CommandLine::ActionSupport::takeLock(const juce::String& activity, Console& console)
{
    RunLock::Holder holder;
    juce::String problem;
    // Two results need telling apart: a null lock means another copy is at work and holder
    // describes it, while a lock returned along with a problem text lets the work go on after a
    // warning. The unreported run is taken only past the null check, so a copy that is turned away
    // leaves it for a later one.
    auto lock = RunLock::acquire(activity, false, &holder, &problem);

    if (lock == nullptr)
    {
        console.err << RunLock::describe(holder) << std::endl;
        return lock;
    }

    if (problem.isNotEmpty())
        console.err << problem << " Going on without it." << std::endl;

    // A run as administrator that ended while no copy was there to say how: said once, and logged.
    if (auto run = AdministratorRecord::takeUnreportedRun())
        console.out << "Note: " << run->describe() << std::endl;

    return lock;
}

bool CommandLine::ActionSupport::confirm(Console& console, const juce::String& question)
{
    // Flushed because the prompt has no line end and must be visible before readLine waits.
    console.out << question << " [yes/no] " << std::flush;
    auto answer = console.readLine();

    // Without an answer the cursor is still on the prompt's line, so the line is ended here; the
    // empty text below then counts as a no.
    if (!answer.has_value())
        console.out << std::endl;

    auto text = answer.value_or(juce::String()).trim().toLowerCase();
    return text == "yes" || text == "y";
}

int CommandLine::ActionSupport::stoppedBySignal(Console& console, const juce::String& what)
{
    console.err << what << std::endl;
    return StopRequest::exitStatusFor(StopRequest::getSignal());
}

int CommandLine::ActionSupport::reportLoadAnswer(const LoadAnswer& load, Console& console,
                                                 bool afterInstalling)
{
    using Kind = LoadAnswer::Kind;
    auto advice = Guidance::forLoadAnswer(load, audience()).text;
    auto installed = juce::String(afterInstalling ? "The driver is installed" : "");

    switch (load.kind)
    {
    case Kind::loaded:
    case Kind::restartNeeded:
        console.out << (afterInstalling ? installed + ". " : juce::String()) << advice << std::endl;
        return CommandLine::success;
    case Kind::approvalNeeded:
        console.out << (afterInstalling ? installed + ", but macOS" : juce::String("macOS"))
                    << " waits for the user's approval. " << advice << std::endl;
        return CommandLine::waitingForApproval;
    // These kinds share the error ending below the switch, so notAsked also gives couldNotLoad.
    case Kind::notAsked:
    case Kind::missingDependency:
    case Kind::couldNotLoad:
        break;
    }

    console.err << (afterInstalling ? installed + ", but " : juce::String()) << advice << std::endl;
    return CommandLine::couldNotLoad;
}

juce::File CommandLine::ActionSupport::findImage(const ActionOptions& options, Console& console,
                                                 const std::function<void(const juce::String&)>& say,
                                                 int& status)
{
    const auto ellipsis = juce::String::fromUTF8("\xe2\x80\xa6");

    if (options.image.isNotEmpty())
    {
        // An absolute path is kept as it is; a relative one is resolved against the working
        // directory.
        auto image = juce::File::getCurrentWorkingDirectory().getChildFile(options.image);
        say("Checking the disk image" + ellipsis);
        // Set ahead of both checks, which share it, and left set when the image passes: callers
        // must judge by the returned file and read status only when that is empty.
        status = CommandLine::notADiskImage;

        if (!image.exists())
        {
            console.err << "No such file: " << image.getFullPathName() << std::endl;
            return {};
        }

        if (auto check = InstallerImage::checkDiskImage(image); !check.isDiskImage())
        {
            console.err << Guidance::forImageCheck(image, check) << std::endl;
            return {};
        }

        return image;
    }

    say("Downloading the driver installer" + ellipsis);
    auto outcome = download();

    // Tested before succeeded(), so a stop that arrives just as the download completes still
    // returns no image.
    if (outcome.kind == DownloadOutcome::Kind::cancelled || StopRequest::requested())
    {
        status = stoppedBySignal(console, "The download was stopped; nothing was installed.");
        return {};
    }

    if (!outcome.succeeded())
    {
        console.err << outcome.describe() << std::endl;
        status = CommandLine::downloadFailed;
        return {};
    }

    // Must name the same file that download() saved to.
    return getPlatform().getTemporaryFolder().getChildFile(InstallerImage::imageName);
}
