#include "cli/Actions.h"

#include "cli/ActionSupport.h"

#include "engine/Guidance.h"
#include "engine/Installation.h"
#include "engine/Removal.h"
#include "engine/SystemCheck.h"
#include "engine/administrator/AdministratorLock.h"
#include "engine/base/StopRequest.h"
#include "engine/image/Download.h"
#include "engine/image/InstallerPayload.h"
#include "engine/status/DriverStatus.h"
#include "platform/OutsideFile.h"
#include "platform/Platform.h"

#include <juce_events/juce_events.h>

#include <future>

#include "EngineGuard.h" // last: stops the build when a window header came before

namespace
{
using CommandLine::ActionOptions;
using namespace CommandLine::ActionSupport;

/** What the removal says while it cannot be stopped. */
const char* const removingText =
    "\nThe driver is being removed as administrator, which is not stopped halfway: "
    "waiting for the removal to finish, then reporting its result.\n";

/** What the installation says while it cannot be stopped. */
const char* const finishingText =
    "\nThe driver files are being installed as administrator, which is not stopped halfway: waiting for "
    "the installation to finish, then reporting its result.\n";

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
        console.out << found.toText() << "\n\n" << Guidance::forStatus(found, audience()).text << std::endl;

    return exitStatusFor(found);
}

int CommandLine::Actions::install(const ActionOptions& options, Console& console,
                                  const juce::String& programName)
{
    auto& system = getPlatform();
    auto lock = takeLock("installing the driver", console);

    if (lock == nullptr)
        return CommandLine::anotherCopyRunning;

    // An administrator run still at work, whose program was killed, may still be copying the package from
    // this copy's mount: nothing is tidied or mounted until it has finished.
    if (auto other = AdministratorLock::findLiveHolder())
    {
        console.err << ScriptResult::lockHeldBy(*other).describeOtherRun("changed") << std::endl;
        return CommandLine::anotherCopyRunning;
    }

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

    // The image's hash goes into the log and the record. A fleet's pin (--sha256) is checked before anything
    // is done; otherwise the hash is read while the image is mounted, which reads the same file meanwhile.
    auto hashing = std::async(std::launch::async, [image] { return OutsideFile::sha256(image); });
    OutsideFile::Hash hash;

    auto takeHash = [&]
    {
        hash = hashing.get();

        if (hash.hex.isEmpty())
        {
            console.err << "The disk image cannot be read: " << image.getFullPathName() << " ("
                        << hash.problem << ")." << std::endl;
            return CommandLine::notADiskImage;
        }

        say("Disk image SHA-256: " + hash.hex);

        if (options.sha256.isNotEmpty() && hash.hex != options.sha256)
        {
            console.err << "The disk image " << image.getFullPathName() << " has the SHA-256 " << hash.hex
                        << ", not the " << options.sha256 << " that --sha256 gave. Nothing was installed."
                        << std::endl;
            return CommandLine::imageHashMismatch;
        }

        return CommandLine::success;
    };

    if (options.sha256.isNotEmpty())
        if (auto refused = takeHash(); refused != CommandLine::success)
            return refused;

    // Mounted where only this run looks, without showing it to anyone, and detached at the end; one that
    // an earlier run left (it was killed) goes first. The lock keeps other copies of this user's away.
    // (Made only when it is used: what it finds at its folder is detached before it is removed.)
    std::optional<MountedImage> mounted;
    auto mount = [&]
    {
        say("Opening the disk image" + ellipsis);
        mounted.emplace(system.getTemporaryFolder().getChildFile("mount"));
        auto attached = mounted->attach(image);

        if (!attached || StopRequest::requested())
        {
            mounted->detach();

            if (StopRequest::requested())
                return stoppedBySignal(console, "Stopped; nothing was installed.");

            console.err << Guidance::mountFailed() << "\n"
                        << (mounted->madeFolder()
                                ? ScriptOutput::lastLines(mounted->getRun().output)
                                : "The disk image could not be opened: " + mounted->getRun().reason + ".")
                        << std::endl;
            return (int)CommandLine::mountFailed;
        }

        if (options.sha256.isEmpty())
        {
            if (auto refused = takeHash(); refused != CommandLine::success)
            {
                mounted->detach();
                return (int)refused;
            }
        }

        return (int)CommandLine::success;
    };

    // --if-needed: what is installed whole, in the image's version, stays as it is, and macOS is asked
    // nothing; that needs the image's kext, so the image is opened before the question.
    if (options.ifNeeded)
    {
        if (auto failed = mount(); failed != CommandLine::success)
            return failed;

        if (auto status = checkInstalledAgainst(mounted->getVolume(), console); status.has_value())
            return *status; // (the image is detached as mounted goes)
    }

    if (!options.yes && !confirm(console, "Install the Avid 003/002 driver on this Mac?"))
    {
        if (StopRequest::requested())
            return stoppedBySignal(console, "Stopped; nothing was installed.");

        say("Nothing was installed.");
        return CommandLine::notConfirmed;
    }

    if (StopRequest::requested())
        return stoppedBySignal(console, "Stopped; nothing was installed.");

    if (!options.ifNeeded)
        if (auto failed = mount(); failed != CommandLine::success)
            return failed;

    InstallOptions install;
    install.volume = mounted->getVolume();
    install.imageSha256 = hash.hex;
    install.allowUntrusted = options.allowUntrusted;
    install.onChecked = [&](const PackageSignature& signature)
    {
        say(signature.describe());

        if (signature.needsChoice() && options.allowUntrusted)
            say("Installing it all the same (--allow-untrusted).");
    };

    auto result = Installation::run(
        [&](InstallStep step)
        {
            // From the administrator step on, the installation goes to its end whatever is asked.
            if (step == InstallStep::approving)
                StopRequest::setFinishingMessage(finishingText);

            // Root is asked for no approval: its step is the installation's start as root.
            if (step == InstallStep::approving && system.runsAsRoot())
                say("Installing as root" + ellipsis);
            else
                say(describeStep(step));
        },
        install);
    StopRequest::setFinishingMessage(nullptr);
    mounted->detach();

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
    case Outcome::untrusted:
        console.err << result.message << "\nTo install it all the same, give --allow-untrusted." << std::endl;
        return CommandLine::packageNotTrusted;
    case Outcome::refused:
        console.err << result.message << std::endl;
        return CommandLine::packageSignatureBroken;
    case Outcome::tooLarge:
        console.err << result.message << std::endl;
        return CommandLine::packageTooLarge;
    case Outcome::failed:
        console.err << result.message << std::endl;
        return CommandLine::installationFailed;
    }

    auto status = reportLoadAnswer(result.load, console, true);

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

    // What was asked for holds already: for a management tool's policy that is a success.
    if (items.isEmpty())
    {
        Removal::forgetAnswers();
        console.out << "The driver is not installed: there is nothing to remove." << std::endl;
        return CommandLine::success;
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

    console.out << "Removing the driver" << howAdministratorIsAsked()
                << juce::String::fromUTF8("\xe2\x80\xa6") << std::endl;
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
        return CommandLine::success;
    case Outcome::failed:
        break;
    }

    return CommandLine::removalFailed;
}
