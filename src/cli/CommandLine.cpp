#include "cli/CommandLine.h"

#include "engine/AfterRestart.h"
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
#include "engine/status/DriverStatus.h"
#include "platform/Platform.h"

#include <iostream>
#include <juce_events/juce_events.h>
#include <unistd.h>

#include "EngineGuard.h" // last: stops the build when a window header came before

namespace
{
struct Action;

/** What the command line asks for: one action, the options that go with it, and their values. */
struct Options
{
    const Action* action = nullptr;
    bool help = false, json = false, yes = false;
    juce::String image, profilePath;
    juce::StringArray given; // the options that go with an action, as given
    juce::String error;

    static Options parse(const juce::StringArray& args);
};

int status(const Options& options, CommandLine::Console& console)
{
    auto found = DriverStatus::check();

    if (options.json)
        console.out << found.toJson() << std::endl;
    else
        console.out << found.toText() << "\n\n" << Guidance::forStatus(found).text << std::endl;

    return found.getExitStatus();
}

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

/** Detaches what is attached at mountPoint, when asked to, and removes the folder. */
void removeMountFolder(Platform& system, const juce::File& mountPoint, bool detach)
{
    if (!mountPoint.exists() && !mountPoint.isSymbolicLink())
        return;

    if (detach && mountPoint.isDirectory() && !mountPoint.isSymbolicLink())
        system.detachDiskImage(mountPoint);

    mountPoint.deleteRecursively();
}

/** The disk image that --image names, checked, or else the one downloaded into the temporary folder;
    empty, having said why, when there is none (status then receives the exit status). */
juce::File findImage(const Options& options, CommandLine::Console& console,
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

int install(const Options& options, CommandLine::Console& console, const juce::String& programName)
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

    if (!verdict.isAccepted())
    {
        console.err << verdict.message << std::endl;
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
    auto mountPoint = system.getTemporaryFolder().getChildFile("mount");
    removeMountFolder(system, mountPoint, true);
    mountPoint.createDirectory();
    auto attached = system.attachDiskImage(image, mountPoint);

    if (!attached.succeeded() || StopRequest::requested())
    {
        removeMountFolder(system, mountPoint, attached.succeeded());

        if (StopRequest::requested())
            return stoppedBySignal(console, "Stopped; nothing was installed.");

        console.err << Guidance::mountFailed() << "\n"
                    << DriverFiles::lastLines(attached.output) << std::endl;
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
        mountPoint);
    StopRequest::setFinishingMessage(nullptr);
    removeMountFolder(system, mountPoint, true);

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

int remove(const Options& options, CommandLine::Console& console, const juce::String& programName)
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
int profile(const Options& options, CommandLine::Console& console)
{
    auto lock = takeLock("reading the driver's signature", console);

    if (lock == nullptr)
        return CommandLine::anotherCopyRunning;

    auto& system = getPlatform();
    auto installedKext = system.getSystemRoot().getChildFile(DriverFiles::getKext().path);
    auto work = system.getTemporaryFolder().getChildFile("profile");
    auto mountPoint = system.getTemporaryFolder().getChildFile("profile-mount");
    auto attached = false;

    struct Tidy
    {
        std::function<void()> action;
        ~Tidy() { action(); }
    } tidy{[&]
           {
               removeMountFolder(system, mountPoint, attached);
               work.deleteRecursively();
           }};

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

        removeMountFolder(system, mountPoint, true);
        work.deleteRecursively();

        if (!mountPoint.createDirectory() || !work.createDirectory())
            return cannotRead("the folder " + system.getTemporaryFolder().getFullPathName() +
                              " cannot be written");

        auto mounted = system.attachDiskImage(image, mountPoint);
        attached = mounted.succeeded();

        if (!attached)
        {
            console.err << Guidance::mountFailed() << "\n"
                        << DriverFiles::lastLines(mounted.output) << std::endl;
            return CommandLine::mountFailed;
        }

        auto expanded = system.expandPackage(mountPoint.getChildFile(InstallerImage::packageName),
                                             work.getChildFile("pkg"));
        auto payload = work.getChildFile("payload");

        if (!expanded.succeeded() || !payload.createDirectory())
            return cannotRead(DriverFiles::lastLines(expanded.output, 2));

        auto extracted = system.extractArchive(
            work.getChildFile("pkg").getChildFile(InstallerImage::componentName).getChildFile("Payload"),
            payload);

        if (!extracted.succeeded())
            return cannotRead(DriverFiles::lastLines(extracted.output, 2));

        kext = payload.getChildFile(DriverFiles::getKext().path);
    }

    console.err << "Reading " << kext.getFullPathName() << std::endl;
    auto info = StatusParsers::parseBundleInfo(kext.getChildFile("Contents/Info.plist").loadFileAsString());

    if (!info.has_value() || kext.isSymbolicLink())
        return cannotRead("its Info.plist names no bundle identifier");

    auto signature = system.readCodeSignature(kext);
    auto team = KextPolicyProfile::readTeamIdentifier(signature.output);

    if (!team.has_value())
    {
        if (KextPolicyProfile::saysUnsigned(signature.output))
        {
            console.err << "The driver's kext is not signed by a developer team (codesign reports no team "
                           "identifier), so no profile can allow it by its team. Nothing was written."
                        << std::endl;
            return CommandLine::kextNotSigned;
        }

        return cannotRead("codesign answered " + signature.describe() + ": " +
                          DriverFiles::lastLines(signature.output, 2));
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
/** One action of the command line: its option, what it takes, what it does and how it ends, and what runs
    it. The usage and the dispatch both come from this table. */
struct Action
{
    const char* option;       // "--install"
    const char* synopsis;     // what follows it in the usage: "[--image PATH] [--yes]"
    const char* summary;      // beside it in the usage
    const char* details;      // what it does and its exit statuses, a paragraph of the usage
    juce::StringArray goWith; // the options that go with it
    bool optionalPath;        // it takes a path of its own as its next argument, when one is given
    bool stoppable;           // Ctrl-C and SIGTERM stop it cleanly (or let its administrator step finish)
    int (*run)(const Options&, CommandLine::Console&, const juce::String& programName);
};

const Action actions[] = {
    {"--install",
     "[--image PATH] [--yes]",
     "installs the driver (asks first unless --yes)",
     "downloads the disk image (or takes PATH), mounts it out of sight, installs and asks macOS to load the "
     "driver; run as root it asks no administrator's password. It ends with 0 installed (loaded, or loaded "
     "after a restart), 10 system not supported, 11 download failed, 12 not a disk image (or no such file), "
     "13 "
     "mount failed, 14 administrator approval not given, 15 installation failed, 16 installed but waiting "
     "for "
     "the user's approval, 17 installed but macOS could not load it, 18 not confirmed, 19 another copy is "
     "installing or removing; 130 or 143 when Ctrl-C or SIGTERM stopped it before the administrator step "
     "(once that has begun, it is finished).",
     {"--image", "--yes"},
     false,
     true,
     [](const Options& options, CommandLine::Console& console, const juce::String& programName)
     { return install(options, console, programName); }},
    {"--status",
     "[--json]",
     "what this Mac says of the driver",
     "prints one finding a line (with --json, one JSON object) and ends with 0 working (loaded) or ready "
     "(loaded when the interface is connected), 1 waiting for approval or the restart, or connected but not "
     "loaded, 2 partly installed, 3 not installed, 4 unknown (a query failed; the output says which), 5 "
     "damaged.",
     {"--json"},
     false,
     false,
     [](const Options& options, CommandLine::Console& console, const juce::String&)
     { return status(options, console); }},
    {"--remove",
     "[--yes]",
     "removes the driver (asks first unless --yes)",
     "ends with 0 removed (a restart finishes it), 3 nothing to remove, 14 administrator approval not "
     "given, 18 not confirmed, 19 another copy is busy, 20 the removal failed.",
     {"--yes"},
     false,
     true,
     [](const Options& options, CommandLine::Console& console, const juce::String& programName)
     { return remove(options, console, programName); }},
    {"--profile",
     "[PATH] [--image PATH]",
     "a profile that allows the driver (to standard output)",
     "writes a configuration profile that lets macOS load this driver without the user's approval (for "
     "Macs managed by an MDM), from the kext in the image, else the installed one, else the downloaded "
     "image. It ends with 0 written, 11 to 13 as --install, 19 another copy is busy, 21 the kext is not "
     "signed by a developer team, 22 the kext could not be read, 23 the profile could not be written.",
     {"--image"},
     true,
     true,
     [](const Options& options, CommandLine::Console& console, const juce::String&)
     { return profile(options, console); }},
};

const Action* findAction(const juce::String& option)
{
    for (auto& action : actions)
        if (option == action.option)
            return &action;

    return nullptr;
}

Options Options::parse(const juce::StringArray& args)
{
    Options options;
    int count = 0;

    for (int i = 0; i < args.size(); ++i)
    {
        auto& arg = args[i];

        if (auto* action = findAction(arg))
        {
            options.action = action;
            ++count;

            if (action->optionalPath && i + 1 < args.size() && !args[i + 1].startsWith("-"))
                options.profilePath = args[++i];
        }
        else if (arg == "--image" && i + 1 >= args.size())
            options.error = "--image needs the disk image's path";
        else if (arg == "--image")
        {
            options.image = args[++i];
            options.given.add(arg);
        }
        else if (arg == "--json" || arg == "--yes")
        {
            (arg == "--json" ? options.json : options.yes) = true;
            options.given.add(arg);
        }
        else if (arg == "--help" || arg == "-h")
            options.help = true;
        else if (!arg.startsWith("-psn"))
            options.error = "unknown option: " + arg;
    }

    if (options.error.isNotEmpty() || options.help)
        return options;

    if (count != 1)
    {
        options.error = count == 0 ? "no action given" : "give one action at a time";
        return options;
    }

    // Each option goes only with the actions that name it: "--yes goes with --install or --remove".
    for (auto& given : options.given)
    {
        if (options.action->goWith.contains(given))
            continue;

        juce::StringArray with;

        for (auto& action : actions)
            if (action.goWith.contains(given))
                with.add(action.option);

        options.error = given + " goes with " + with.joinIntoString(" or ");
        break;
    }

    return options;
}

/** text folded into lines of at most width characters, the lines after the first indented by indent. */
juce::String folded(const juce::String& text, int width, const juce::String& indent)
{
    juce::StringArray lines;
    juce::String line;

    for (auto& word : juce::StringArray::fromTokens(text, " ", {}))
    {
        auto candidate = line.isEmpty() ? (lines.isEmpty() ? word : indent + word) : line + " " + word;

        if (candidate.length() > width && line.isNotEmpty())
        {
            lines.add(line);
            line = indent + word;
        }
        else
            line = candidate;
    }

    lines.add(line);
    return lines.joinIntoString("\n");
}
} // namespace

bool CommandLine::hasAction(const juce::StringArray& args)
{
    // The login item's --after-restart opens the window (with the status over it).
    for (auto& arg : args)
        if (arg.isNotEmpty() && !arg.startsWith("-psn") && arg != AfterRestart::option)
            return true;

    return false;
}

juce::String CommandLine::getUsage(const juce::String& programName)
{
    // The synopsis, a line an action, their descriptions in one column; then what each does and how it ends.
    juce::StringArray invocations{programName, programName + " --help"};
    juce::StringArray summaries{"the installer's window", "this text"};

    for (auto& action : actions)
    {
        invocations.insert(invocations.size() - 1,
                           programName + " " + action.option + " " + juce::String(action.synopsis));
        summaries.insert(summaries.size() - 1, action.summary);
    }

    int column = 0;

    for (auto& invocation : invocations)
        column = juce::jmax(column, invocation.length() + 1);

    juce::String usage;

    for (int i = 0; i < invocations.size(); ++i)
        usage << (i == 0 ? "usage: " : "       ") << invocations[i].paddedRight(' ', column) << summaries[i]
              << "\n";

    usage << "\n";

    for (auto& action : actions)
        usage << folded(juce::String(action.option) + " " + action.details, 100, "  ") << "\n";

    usage << "An unknown option ends with 64; no option and no display to show the window on, with 69.";
    return usage;
}

int CommandLine::run(const juce::StringArray& args, Console& console, const juce::String& programName)
{
    auto options = Options::parse(args);

    if (options.help)
    {
        console.out << getUsage(programName) << std::endl;
        return success;
    }

    if (options.error.isNotEmpty())
    {
        console.err << programName << ": " << options.error << "\n" << getUsage(programName) << std::endl;
        return usage;
    }

    // Ctrl-C and SIGTERM stop the work cleanly, or let the administrator step finish.
    if (options.action->stoppable)
        StopRequest::listen();

    return options.action->run(options, console, programName);
}

int CommandLine::main(int argc, char* argv[])
{
    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add(juce::String::fromUTF8(argv[i]));

    auto programName = juce::File(juce::String::fromUTF8(argv[0])).getFileName();

    if (hasAction(args))
    {
        Console console{std::cout, std::cerr, nullptr};

        // Questions are asked only where someone can answer them.
        if (isatty(STDIN_FILENO) != 0)
            console.readLine = []() -> std::optional<juce::String>
            {
                std::string line;

                if (!std::getline(std::cin, line))
                    return std::nullopt;

                return juce::String::fromUTF8(line.c_str());
            };

        return run(args, console, programName);
    }

    if (!getPlatform().canShowWindows())
    {
        std::cerr << programName << ": the installer's window needs a display, and none can be opened here.\n"
                  << programName << " --help lists what it does without a window." << std::endl;
        return noDisplay;
    }

    return juce::JUCEApplicationBase::main(argc, (const char**)argv);
}
