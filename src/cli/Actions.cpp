#include "cli/Actions.h"

#include "engine/Guidance.h"
#include "engine/Installation.h"
#include "engine/KextPolicyProfile.h"
#include "engine/Removal.h"
#include "engine/RunLock.h"
#include "engine/StopRequest.h"
#include "engine/SystemCheck.h"
#include "engine/administrator/AdministratorRecord.h"
#include "engine/image/Download.h"
#include "engine/image/InstallerImage.h"
#include "engine/image/InstallerPayload.h"
#include "engine/status/AfterRestart.h"
#include "engine/status/DriverStatus.h"
#include "platform/Platform.h"

#include <juce_events/juce_events.h>

#include "EngineGuard.h" // last: stops the build when a window header came before

namespace
{
using CommandLine::ActionOptions;

/** Takes the lock that keeps two copies from working on the driver at once; nullptr, having said who
    holds it, when another copy does. A lock whose folder cannot be used is not held: that is said, and
    the work goes on where it can. */
std::unique_ptr<RunLock> takeLock(const juce::String& activity, CommandLine::Console& console)
{
    RunLock::Holder holder;
    juce::String problem;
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

/** Asks on the terminal; true only for a yes. */
bool confirm(CommandLine::Console& console, const juce::String& question)
{
    console.out << question << " [yes/no] " << std::flush;
    auto answer = console.readLine();

    if (!answer.has_value())
        console.out << std::endl;

    auto text = answer.value_or(juce::String()).trim().toLowerCase();
    return text == "yes" || text == "y";
}

/** The installed driver's state after an installation, for people and as an exit status. */
int reportLoad(const LoadAnswer& load, CommandLine::Console& console)
{
    using Kind = LoadAnswer::Kind;
    auto advice = Guidance::forLoadAnswer(load).text;

    switch (load.kind)
    {
    case Kind::loaded:
    case Kind::restartNeeded:
        console.out << "The driver is installed. " << advice << std::endl;
        return CommandLine::success;
    case Kind::approvalNeeded:
        console.out << "The driver is installed, but macOS waits for the user's approval. " << advice
                    << std::endl;
        return CommandLine::waitingForApproval;
    case Kind::notAsked:
    case Kind::missingDependency:
    case Kind::couldNotLoad:
        break;
    }

    console.err << "The driver is installed, but " << advice << std::endl;
    return CommandLine::couldNotLoad;
}

/** Downloads the image into the temporary folder, here and now. A stop request ends it at once (no
    partial file stays) as cancelled. */
DownloadOutcome download()
{
    Download run({}, {}, [] { return StopRequest::requested(); });
    return run.saveTo(getPlatform().getTemporaryFolder().getChildFile(InstallerImage::imageName));
}

/** What the removal says while it cannot be stopped. */
const char* const removingText =
    "\nThe driver is being removed as administrator, which is not stopped halfway: "
    "waiting for the removal to finish, then reporting its result.\n";

/** What the installation says while it cannot be stopped. */
const char* const finishingText =
    "\nThe driver files are being installed as administrator, which is not stopped halfway: waiting for "
    "the installation to finish, then reporting its result.\n";

/** Says that the work stopped at the user's request, and gives the status a shell gives to that signal. */
int stoppedBySignal(CommandLine::Console& console, const juce::String& what)
{
    console.err << what << std::endl;
    return StopRequest::exitStatusFor(StopRequest::getSignal());
}

/** The disk image that --image names, checked, or else the one downloaded into the temporary folder;
    empty, having said why, when there is none (status then receives the exit status). */
juce::File findImage(const ActionOptions& options, CommandLine::Console& console,
                     const std::function<void(const juce::String&)>& say, int& status)
{
    const auto ellipsis = juce::String::fromUTF8("\xe2\x80\xa6");

    if (options.image.isNotEmpty())
    {
        auto image = juce::File::getCurrentWorkingDirectory().getChildFile(options.image);
        say("Checking the disk image" + ellipsis);
        status = CommandLine::notADiskImage;

        if (!image.exists())
        {
            console.err << "No such file: " << image.getFullPathName() << std::endl;
            return {};
        }

        if (!InstallerImage::isDiskImage(image))
        {
            console.err << Guidance::notADiskImage(image) << std::endl;
            return {};
        }

        return image;
    }

    say("Downloading the driver installer" + ellipsis);
    auto outcome = download();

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

    return getPlatform().getTemporaryFolder().getChildFile(InstallerImage::imageName);
}
} // namespace

int CommandLine::Actions::exitStatusFor(const DriverStatus& status)
{
    using State = DriverStatus::State;

    switch (status.state)
    {
    case State::working:
    case State::ready:
        return success;
    case State::waitingForApproval:
    case State::waitingForRestart:
    case State::connectedNotLoaded:
        return statusWaiting;
    case State::partlyInstalled:
        return statusPartlyInstalled;
    case State::notInstalled:
        return notInstalled;
    case State::damaged:
        return statusDamaged;
    case State::unsupportedMacOS:
        return statusUnsupportedMacOS;
    case State::unknown:
        break;
    }

    return statusUnknown;
}

int CommandLine::Actions::status(const ActionOptions& options, Console& console)
{
    auto found = DriverStatus::check();

    if (options.json)
        console.out << found.toJson() << std::endl;
    else
        console.out << found.toText() << "\n\n" << Guidance::forStatus(found).text << std::endl;

    return exitStatusFor(found);
}

int CommandLine::Actions::install(const ActionOptions& options, Console& console,
                                  const juce::String& programName)
{
    auto& system = getPlatform();
    auto lock = takeLock("installing the driver", console);

    if (lock == nullptr)
        return CommandLine::anotherCopyRunning;

    // What a copy that was killed while downloading left (this copy holds the lock: none is at work).
    Download::removePartialDownloads(system.getTemporaryFolder());

    if (!options.yes && console.readLine == nullptr)
    {
        console.err << programName << ": --install asks before it installs, and there is no terminal to ask "
                    << "on; give --yes to install without asking." << std::endl;
        return CommandLine::notConfirmed;
    }

    auto say = [&](const juce::String& text) { console.out << text << std::endl; };
    const auto ellipsis = juce::String::fromUTF8("\xe2\x80\xa6");

    say("Checking the system" + ellipsis);
    auto verdict = checkSystem();

    if (verdict.canGoOnAnyway() && options.allowUnsupportedMacOS)
    {
        console.out << verdict.message << "\nInstalling all the same (--allow-unsupported-macos)."
                    << std::endl;
        Installation::noteGoingOnAnyway(verdict, "--allow-unsupported-macos was given");
    }
    else if (!verdict.isAccepted())
    {
        console.err << verdict.message << std::endl;

        if (verdict.canGoOnAnyway())
            console.err << "Nothing was installed. To install all the same, give --allow-unsupported-macos."
                        << std::endl;

        return CommandLine::systemNotSupported;
    }

    int failed = 0;
    auto image = findImage(options, console, say, failed);

    if (image == juce::File())
        return failed;

    if (!options.yes && !confirm(console, "Install the Avid 003/002 driver on this Mac?"))
    {
        if (StopRequest::requested())
            return stoppedBySignal(console, "Stopped; nothing was installed.");

        say("Nothing was installed.");
        return CommandLine::notConfirmed;
    }

    if (StopRequest::requested())
        return stoppedBySignal(console, "Stopped; nothing was installed.");

    // Mounted where only this run looks, without showing it to anyone, and detached at the end; one that
    // an earlier run left (it was killed) goes first. The lock keeps other copies of this user's away.
    say("Opening the disk image" + ellipsis);
    MountedImage mounted(system.getTemporaryFolder().getChildFile("mount"));
    auto attached = mounted.attach(image);

    if (!attached || StopRequest::requested())
    {
        mounted.detach();

        if (StopRequest::requested())
            return stoppedBySignal(console, "Stopped; nothing was installed.");

        console.err << Guidance::mountFailed() << "\n"
                    << ScriptOutput::lastLines(mounted.getRun().output) << std::endl;
        return CommandLine::mountFailed;
    }

    auto result = Installation::run(
        [&](InstallStep step)
        {
            // From the administrator step on, the installation goes to its end whatever is asked.
            if (step == InstallStep::approving)
                StopRequest::setFinishingMessage(finishingText);

            say(describeStep(step));
        },
        mounted.getVolume());
    StopRequest::setFinishingMessage(nullptr);
    mounted.detach();

    using Outcome = InstallResult::Outcome;

    switch (result.outcome)
    {
    case Outcome::installed:
        break;
    case Outcome::stopped:
        return stoppedBySignal(console, "Stopped; nothing was installed.");
    case Outcome::anotherRun:
        console.err << result.message << std::endl;
        return CommandLine::anotherCopyRunning;
    case Outcome::notAuthorized:
        console.err << result.message << std::endl;
        return CommandLine::approvalNotGiven;
    case Outcome::failed:
        console.err << result.message << std::endl;
        return CommandLine::installationFailed;
    }

    auto status = reportLoad(result.load, console);

    // (When macOS could not load the driver, the advice has already named the log.)
    if (result.logWritten && status != CommandLine::couldNotLoad)
        say("The log is in " + result.log.getFullPathName() + ".");

    return status;
}

int CommandLine::Actions::remove(const ActionOptions& options, Console& console,
                                 const juce::String& programName)
{
    auto lock = takeLock("removing the driver", console);

    if (lock == nullptr)
        return CommandLine::anotherCopyRunning;

    auto items = Removal::findItems();

    if (items.isEmpty())
    {
        console.out << "The driver is not installed: there is nothing to remove." << std::endl;
        return CommandLine::notInstalled;
    }

    console.out << "These parts of the driver will be removed:" << std::endl;

    for (auto& item : items)
        console.out << "  " << item << std::endl;

    if (!options.yes)
    {
        if (console.readLine == nullptr)
        {
            console.err << programName << ": --remove asks before it removes anything, and there is no "
                        << "terminal to ask on; give --yes to remove without asking." << std::endl;
            return CommandLine::notConfirmed;
        }

        if (!confirm(console, "Remove the driver?"))
        {
            if (StopRequest::requested())
                return stoppedBySignal(console, "Stopped; nothing was removed.");

            console.out << "Nothing was removed." << std::endl;
            return CommandLine::notConfirmed;
        }
    }

    if (StopRequest::requested())
        return stoppedBySignal(console, "Stopped; nothing was removed.");

    console.out << "Removing the driver (macOS asks for an administrator's password)..." << std::endl;
    StopRequest::setFinishingMessage(removingText);
    auto result = Removal::run();
    StopRequest::setFinishingMessage(nullptr);
    (result.succeeded() ? console.out : console.err) << result.message << std::endl;
    using Outcome = RemovalResult::Outcome;

    switch (result.outcome)
    {
    case Outcome::removed:
        return CommandLine::success;
    case Outcome::anotherRun:
        return CommandLine::anotherCopyRunning;
    case Outcome::notAuthorized:
        return CommandLine::approvalNotGiven;
    case Outcome::nothingInstalled:
        return CommandLine::notInstalled;
    case Outcome::failed:
        break;
    }

    return CommandLine::removalFailed;
}

/** Writes a configuration profile that allows exactly this driver's kext, from the kext in the image
    (--image, else the installed kext, else the downloaded image): its team identifier from its signature,
    its bundle identifier from its Info.plist. Standard output gets only the profile; what it reads and
    finds goes to standard error. */
int CommandLine::Actions::profile(const ActionOptions& options, Console& console)
{
    auto lock = takeLock("reading the driver's signature", console);

    if (lock == nullptr)
        return CommandLine::anotherCopyRunning;

    auto& system = getPlatform();
    auto installedKext = system.getSystemRoot().getChildFile(DriverFiles::getKext().path);
    auto work = system.getTemporaryFolder().getChildFile("profile");
    MountedImage mounted(system.getTemporaryFolder().getChildFile("profile-mount"));

    struct Tidy
    {
        juce::File work;
        ~Tidy() { work.deleteRecursively(); }
    } tidy{work};

    juce::File kext;
    auto cannotRead = [&](const juce::String& why)
    {
        console.err << "The driver's kext could not be read: " << why << std::endl;
        return (int)CommandLine::kextUnreadable;
    };

    if (options.image.isEmpty() && installedKext.isDirectory())
    {
        kext = installedKext;
    }
    else
    {
        int status = 0;
        auto image = findImage(
            options, console, [&](const juce::String& text) { console.err << text << std::endl; }, status);

        if (image == juce::File())
            return status;

        if (!mounted.attach(image))
        {
            if (!mounted.madeFolder())
                return cannotRead("the folder " + system.getTemporaryFolder().getFullPathName() +
                                  " cannot be written");

            console.err << Guidance::mountFailed() << "\n"
                        << ScriptOutput::lastLines(mounted.getRun().output) << std::endl;
            return CommandLine::mountFailed;
        }

        auto taken = InstallerPayload::extract(mounted.getVolume(), work);

        if (taken.kind == InstallerPayload::Result::Kind::notCopied)
            return cannotRead("the installer package could not be copied from the disk image");

        if (!taken.succeeded())
            return cannotRead(ScriptOutput::lastLines(taken.failedRun.output, 2));

        kext = taken.payload.getChildFile(DriverFiles::getKext().path);
    }

    console.err << "Reading " << kext.getFullPathName() << std::endl;
    auto info = StatusParsers::parseBundleInfo(kext.getChildFile("Contents/Info.plist").loadFileAsString());

    if (!info.has_value() || kext.isSymbolicLink())
        return cannotRead("its Info.plist names no bundle identifier");

    auto signature = system.readCodeSignature(kext);
    auto team = KextPolicyProfile::readTeamIdentifier(signature.output);

    if (!team.has_value())
    {
        using Unteamed = KextPolicyProfile::Unteamed;
        const char* const noProfile = " so no profile can allow it by its team. Nothing was written.";

        switch (KextPolicyProfile::readUnteamed(signature.output))
        {
        case Unteamed::notSigned:
            console.err << "The driver's kext is not signed by a developer team: codesign reports that it is "
                           "not signed at all,"
                        << noProfile << std::endl;
            return CommandLine::kextNotSigned;
        case Unteamed::adHoc:
            console.err
                << "The driver's kext is not signed by a developer team: it is signed ad hoc, with no "
                   "identity and no team identifier,"
                << noProfile << std::endl;
            return CommandLine::kextNotSigned;
        case Unteamed::noTeamIdentifier:
            console.err
                << "The driver's kext is signed, but its signature names no team identifier (codesign "
                   "reports TeamIdentifier=not set, as signatures made before team identifiers do),"
                << noProfile << std::endl;
            return CommandLine::kextNoTeamIdentifier;
        case Unteamed::unreadable:
            break;
        }

        return cannotRead("codesign answered " + signature.describe() + ": " +
                          ScriptOutput::lastLines(signature.output, 2));
    }

    console.err << "Team identifier " << *team << ", bundle identifier " << info->identifier << std::endl;
    auto text = KextPolicyProfile::build(*team, info->identifier);

    if (options.profilePath.isEmpty())
    {
        console.out << text << std::flush;
        return CommandLine::success;
    }

    auto file = juce::File::getCurrentWorkingDirectory().getChildFile(options.profilePath);

    if (!file.replaceWithText(text, false, false, "\n"))
    {
        console.err << "The profile could not be written to " << file.getFullPathName() << "." << std::endl;
        return CommandLine::profileNotWritten;
    }

    console.err << "The profile is in " << file.getFullPathName()
                << ". Deploy it through your MDM (device channel) before installing the driver." << std::endl;
    return CommandLine::success;
}
