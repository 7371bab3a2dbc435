#include "cli/ActionSupport.h"

#include "engine/Guidance.h"
#include "engine/Installation.h"
#include "engine/SystemCheck.h"
#include "engine/administrator/AdministratorLock.h"
#include "engine/base/StopRequest.h"
#include "engine/image/Download.h"
#include "engine/image/InstallerPayload.h"
#include "platform/OutsideFile.h"
#include "platform/Platform.h"

#include <future>

#include "EngineGuard.h" // last: stops the build when a window header came before

using namespace CommandLine::ActionSupport;

namespace
{
/** What the installation says while it cannot be stopped. */
const char* const finishingText =
    "\nThe driver files are being installed as administrator, which is not stopped halfway: waiting for "
    "the installation to finish, then reporting its result.\n";

const char* const stoppedText = "Stopped; nothing was installed.";

/** --install, phase by phase: each phase ends it with an exit status, or lets it go on (nothing). */
class InstallAction
{
public:
    InstallAction(const CommandLine::ActionOptions& actionOptions, CommandLine::Console& actionConsole,
                  const juce::String& name)
        : options(actionOptions), console(actionConsole), programName(name)
    {
    }

    /** Another copy of the program, or an administrator run still at work, keeps this one from starting;
        so does a question that no one is there to answer. */
    std::optional<int> refuseWhileOthersWork()
    {
        lock = takeLock("installing the driver", console);

        if (lock == nullptr)
            return CommandLine::anotherCopyRunning;

        // An administrator run still at work, whose program was killed, may still be copying the package
        // from this copy's mount: nothing is tidied or mounted until it has finished.
        if (auto other = AdministratorLock::findLiveHolder())
        {
            console.err << ScriptResult::lockHeldBy(*other).describeOtherRun("changed") << std::endl;
            return CommandLine::anotherCopyRunning;
        }

        // What a copy that was killed while downloading left (this copy holds the lock: none is at work).
        Download::removePartialDownloads(getPlatform().getTemporaryFolder());

        if (options.yes || console.readLine != nullptr)
            return std::nullopt;

        console.err << programName << ": --install asks before it installs, and there is no terminal to ask "
                    << "on; give --yes to install without asking." << std::endl;
        return CommandLine::notConfirmed;
    }

    /** This Mac takes the driver, or the user said to go on where it cannot use it. */
    std::optional<int> checkThisMac()
    {
        say("Checking the system" + ellipsis);
        auto verdict = checkSystem();

        if (verdict.canGoOnAnyway() && options.allowUnsupportedMacOS)
        {
            console.out << verdict.message << "\nInstalling all the same (--allow-unsupported-macos)."
                        << std::endl;
            Installation::noteGoingOnAnyway(verdict, "--allow-unsupported-macos was given");
            return std::nullopt;
        }

        if (verdict.isAccepted())
            return std::nullopt;

        console.err << verdict.message << std::endl;

        if (verdict.canGoOnAnyway())
            console.err << "Nothing was installed. To install all the same, give --allow-unsupported-macos."
                        << std::endl;

        return CommandLine::systemNotSupported;
    }

    /** The disk image, given or downloaded. Its hash goes into the log and the record: a fleet's pin
        (--sha256) is checked before anything is done; otherwise the hash is read while the image is
        mounted, which reads the same file meanwhile. */
    std::optional<int> findTheImage()
    {
        int failed = 0;
        image = findImage(
            options, console, [this](const juce::String& text) { say(text); }, failed);

        if (image == juce::File())
            return failed;

        hashing = std::async(std::launch::async, [file = image] { return OutsideFile::sha256(file); });
        return options.sha256.isNotEmpty() ? takeHash() : std::nullopt;
    }

    /** --if-needed: what is installed whole, in the image's version, stays as it is, and macOS is asked
        nothing; that needs the image's kext, so the image is opened before the question. */
    std::optional<int> keepWhatIsInstalled()
    {
        if (!options.ifNeeded)
            return std::nullopt;

        if (auto failed = mount())
            return failed;

        return checkInstalledAgainst(mounted->getVolume(),
                                     console); // (the image is detached as mounted goes)
    }

    /** The user's yes, unless --yes gave it. */
    std::optional<int> confirmIt()
    {
        if (!options.yes && !confirm(console, "Install the Avid 003/002 driver on this Mac?"))
        {
            if (StopRequest::requested())
                return stoppedBySignal(console, stoppedText);

            say("Nothing was installed.");
            return CommandLine::notConfirmed;
        }

        if (StopRequest::requested())
            return stoppedBySignal(console, stoppedText);

        return options.ifNeeded ? std::nullopt : mount();
    }

    /** The installation itself, and what its end means. */
    int install()
    {
        InstallOptions install;
        install.volume = mounted->getVolume();
        install.imageSha256 = hash.hex;
        install.allowUntrusted = options.allowUntrusted;
        install.onChecked = [this](const PackageSignature& signature)
        {
            say(signature.describe());

            if (signature.needsChoice() && options.allowUntrusted)
                say("Installing it all the same (--allow-untrusted).");
        };

        auto result = Installation::run([this](InstallStep step) { tell(step); }, install);
        StopRequest::setFinishingMessage(nullptr);
        mounted->detach();

        if (auto failed = statusOfFailure(result))
            return *failed;

        auto status = reportLoadAnswer(result.load, console, true);

        // (When macOS could not load the driver, the advice has already named the log.)
        if (result.logWritten && status != CommandLine::couldNotLoad)
            say("The log is in " + result.log.getFullPathName() + ".");

        return status;
    }

private:
    void say(const juce::String& text) { console.out << text << std::endl; }

    /** Each step as it begins. From the administrator step on, the installation goes to its end whatever
        is asked; root is asked for no approval: its step is the installation's start as root. */
    void tell(InstallStep step)
    {
        if (step == InstallStep::approving)
            StopRequest::setFinishingMessage(finishingText);

        if (step == InstallStep::approving && getPlatform().runsAsRoot())
            say("Installing as root" + ellipsis);
        else
            say(describeStep(step));
    }

    /** The image's hash, once read: it must be readable, and the one --sha256 gave. */
    std::optional<int> takeHash()
    {
        hash = hashing.get();

        if (hash.hex.isEmpty())
        {
            console.err << "The disk image cannot be read: " << image.getFullPathName() << " ("
                        << hash.problem << ")." << std::endl;
            return CommandLine::notADiskImage;
        }

        say("Disk image SHA-256: " + hash.hex);

        if (options.sha256.isEmpty() || hash.hex == options.sha256)
            return std::nullopt;

        console.err << "The disk image " << image.getFullPathName() << " has the SHA-256 " << hash.hex
                    << ", not the " << options.sha256 << " that --sha256 gave. Nothing was installed."
                    << std::endl;
        return CommandLine::imageHashMismatch;
    }

    /** Mounted where only this run looks, without showing it to anyone, and detached at the end; one that
        an earlier run left (it was killed) goes first. The lock keeps other copies of this user's away.
        (Made only when it is used: what it finds at its folder is detached before it is removed.) */
    std::optional<int> mount()
    {
        say("Opening the disk image" + ellipsis);
        mounted.emplace(getPlatform().getTemporaryFolder().getChildFile("mount"));
        auto attached = mounted->attach(image);

        if (!attached || StopRequest::requested())
        {
            mounted->detach();

            if (StopRequest::requested())
                return stoppedBySignal(console, stoppedText);

            console.err << Guidance::mountFailed() << "\n"
                        << (mounted->madeFolder()
                                ? ScriptOutput::lastLines(mounted->getRun().output)
                                : "The disk image could not be opened: " + mounted->getRun().reason + ".")
                        << std::endl;
            return CommandLine::mountFailed;
        }

        if (options.sha256.isNotEmpty())
            return std::nullopt;

        auto refused = takeHash();

        if (refused.has_value())
            mounted->detach();

        return refused;
    }

    /** The exit status of an installation that did not install, having said why; nothing when it did. */
    std::optional<int> statusOfFailure(const InstallResult& result)
    {
        using Outcome = InstallResult::Outcome;

        switch (result.outcome)
        {
        case Outcome::installed:
        case Outcome::asked:
            return std::nullopt;
        case Outcome::stopped:
            return stoppedBySignal(console, stoppedText);
        case Outcome::anotherRun:
            console.err << result.message << std::endl;
            return CommandLine::anotherCopyRunning;
        case Outcome::notAuthorized:
            console.err << result.message << std::endl;
            return CommandLine::approvalNotGiven;
        case Outcome::untrusted:
            console.err << result.message << "\nTo install it all the same, give --allow-untrusted."
                        << std::endl;
            return CommandLine::packageNotTrusted;
        case Outcome::refused:
            console.err << result.message << std::endl;
            return CommandLine::packageSignatureBroken;
        case Outcome::tooLarge:
            console.err << result.message << std::endl;
            return CommandLine::packageTooLarge;
        case Outcome::failed:
            break;
        }

        console.err << result.message << std::endl;
        return CommandLine::installationFailed;
    }

    const CommandLine::ActionOptions& options;
    CommandLine::Console& console;
    const juce::String programName;
    const juce::String ellipsis = juce::String::fromUTF8("\xe2\x80\xa6");

    std::unique_ptr<RunLock> lock;
    juce::File image;
    std::future<OutsideFile::Hash> hashing;
    OutsideFile::Hash hash;
    std::optional<MountedImage> mounted;
};
} // namespace

int CommandLine::Actions::install(const ActionOptions& options, Console& console,
                                  const juce::String& programName)
{
    InstallAction action(options, console, programName);

    for (auto phase :
         {&InstallAction::refuseWhileOthersWork, &InstallAction::checkThisMac, &InstallAction::findTheImage,
          &InstallAction::keepWhatIsInstalled, &InstallAction::confirmIt})
        if (auto status = (action.*phase)())
            return *status;

    return action.install();
}
