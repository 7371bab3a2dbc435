#include "cli/CommandLine.h"

#include "cli/Actions.h"
#include "engine/base/StopRequest.h"
#include "engine/produced/AfterRestart.h"
#include "platform/Platform.h"
#include "platform/ToolRun.h"

#include <cstring>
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
    bool help = false;
    CommandLine::ActionOptions values;
    juce::StringArray given; // the options that go with an action, as given
    juce::String error;

    static Options parse(const juce::StringArray& args);
};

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
     "[--image PATH] [--sha256 HEX] [--yes] [--if-needed] [--allow-untrusted] [--allow-unsupported-macos]",
     "installs the driver (asks first unless --yes)",
     "It downloads the disk image (or takes PATH), mounts it out of sight, says who signed the installer "
     "package, installs and asks macOS to load the driver; run as root it asks no one. With --if-needed it "
     "installs only when the driver is not installed whole or is not the image's version; otherwise it "
     "says what is there, asks macOS nothing and ends with the status that fits: 0 working or ready, 16 "
     "waiting for the user's approval, 17 not loaded, 4 its state could not be told. With --sha256 it "
     "installs only an image with that SHA-256 (the hash is in the log of every installation and in "
     "--status --json). A package that is not signed, or whose signer macOS does not trust or whose "
     "certificate expired without a timestamp, is installed only with --allow-untrusted; one whose "
     "signature is broken never. On macOS 26 and later, which have no FireWire (the interface cannot work "
     "there), it installs nothing unless --allow-unsupported-macos is given. It ends with 0 installed "
     "(loaded, or loaded after a restart), 10 system not supported (macOS 26 and later included), 11 "
     "download failed, 12 not a disk image (or no such file), 13 mount failed, 14 administrator approval "
     "not given, 15 installation failed, 16 installed but waiting for the user's approval, 17 installed but "
     "macOS could not load it (a missing part of the system included), 18 not confirmed, 19 another copy "
     "is installing or removing, 25 the package is not signed or not trusted (and --allow-untrusted was "
     "not given), 26 its signature is broken or could not be checked, 27 the image's SHA-256 is not the one "
     "--sha256 gave, 29 the package is 4 GiB or more (never installed: macOS before 13.1 checks such a "
     "package's signature on other bytes than it installs); 130 or 143 when Ctrl-C or SIGTERM stopped it "
     "before the administrator step (once that has begun, it is finished).",
     {"--image", "--sha256", "--yes", "--if-needed", "--allow-untrusted", "--allow-unsupported-macos"},
     false,
     true,
     [](const Options& options, CommandLine::Console& console, const juce::String& programName)
     { return CommandLine::Actions::install(options.values, console, programName); }},
    {"--status",
     "[--json]",
     "what this Mac says of the driver",
     "It prints one finding a line (with --json, one JSON object) and ends with 0 working (loaded) or ready "
     "(loaded when the interface is connected), 1 waiting for approval or the restart, or connected but not "
     "loaded, 2 partly installed, 3 not installed, 4 unknown (a query failed, or a tool did not answer "
     "within its time limit; the output says which), 5 damaged, 6 macOS 26 or later, which has no FireWire "
     "(the interface cannot work there).",
     {"--json"},
     false,
     false,
     [](const Options& options, CommandLine::Console& console, const juce::String&)
     { return CommandLine::Actions::status(options.values, console); }},
    {"--ask-again",
     "",
     "asks macOS again to load the installed driver",
     "As the window's Ask Again does, it asks as administrator; macOS then shows the Allow button in its "
     "security settings again, for 30 minutes. It ends with 0 loaded (or loaded after a restart), 3 no "
     "driver to load, 14 administrator approval not given, 16 macOS waits for the user's approval, 17 macOS "
     "could not load it, 19 another copy is busy; 130 or 143 when Ctrl-C or SIGTERM stopped it before macOS "
     "was asked.",
     {},
     false,
     true,
     [](const Options&, CommandLine::Console& console, const juce::String&)
     { return CommandLine::Actions::askAgain(console); }},
    {"--remove",
     "[--yes]",
     "removes the driver (asks first unless --yes)",
     "It ends with 0 removed (a restart finishes it) or nothing to remove, 14 administrator approval not "
     "given, 18 not confirmed, 19 another copy is busy, 20 the removal failed.",
     {"--yes"},
     false,
     true,
     [](const Options& options, CommandLine::Console& console, const juce::String& programName)
     { return CommandLine::Actions::remove(options.values, console, programName); }},
    {"--profile",
     "[PATH] [--image PATH]",
     "a profile that allows the driver (to standard output)",
     "It writes a configuration profile that lets macOS load this driver without the user's approval (for "
     "Macs managed by an MDM), from the kext in the image, else the installed one, else the downloaded "
     "image. It ends with 0 written, 11 to 13 as --install, 19 another copy is busy, 21 the kext is not "
     "signed by a developer team (unsigned or signed ad hoc), 22 the kext could not be read, 23 the profile "
     "could not be written, 24 the kext is signed but its signature names no team identifier.",
     {"--image"},
     true,
     true,
     [](const Options& options, CommandLine::Console& console, const juce::String&)
     { return CommandLine::Actions::profile(options.values, console); }},
    {"--report",
     "[PATH]",
     "saves a diagnostic report to send to the maintainers",
     "It reads what this Mac says of the driver (its version, the installed files, every tool's answer that "
     "the status is decided from, the install log and the administrator record) into one zip file, lists "
     "what it holds and saves it at PATH (a folder: a file of its own in it), else on the Desktop (run as "
     "root: beside the administrator record, readable by root alone). Your home folder and user name are "
     "replaced; nothing is sent anywhere. A tool that does not answer within its time limit is ended, and "
     "the report says so. It ends with 0 saved, 28 the file could not be written.",
     {},
     true,
     false,
     [](const Options& options, CommandLine::Console& console, const juce::String&)
     { return CommandLine::Actions::report(options.values, console); }},
    {"--version",
     "[--json]",
     "the program's version",
     "With --json it prints one JSON object that also names the macOS versions this build installs the "
     "driver on. It ends with 0.",
     {"--json"},
     false,
     false,
     [](const Options& options, CommandLine::Console& console, const juce::String&)
     { return CommandLine::Actions::version(options.values, console); }},
};

/** 64 hexadecimal digits, as shasum -a 256 prints a hash (in either case). */
bool isSha256(const juce::String& text)
{
    return text.length() == 64 && text.containsOnly("0123456789abcdefABCDEF");
}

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

            // An empty path (a script's variable that was never set) is refused, never taken as none.
            if (action->optionalPath && i + 1 < args.size() && args[i + 1].trim().isEmpty())
                options.error = arg + " was given an empty path", ++i;
            else if (action->optionalPath && i + 1 < args.size() && !args[i + 1].startsWith("-"))
                options.values.path = args[++i];
        }
        else if (arg == "--image" && i + 1 >= args.size())
            options.error = "--image needs the disk image's path";
        else if (arg == "--image" && args[i + 1].trim().isEmpty())
            options.error = "--image was given an empty path", ++i;
        else if (arg == "--image")
        {
            options.values.image = args[++i];
            options.given.add(arg);
        }
        else if (arg == "--sha256" && (i + 1 >= args.size() || !isSha256(args[i + 1])))
            options.error = "--sha256 needs the disk image's SHA-256: 64 hexadecimal digits", ++i;
        else if (arg == "--sha256")
        {
            options.values.sha256 = args[++i].toLowerCase();
            options.given.add(arg);
        }
        else if (arg == "--json" || arg == "--yes" || arg == "--allow-unsupported-macos" ||
                 arg == "--allow-untrusted" || arg == "--if-needed")
        {
            (arg == "--json"              ? options.values.json
             : arg == "--yes"             ? options.values.yes
             : arg == "--if-needed"       ? options.values.ifNeeded
             : arg == "--allow-untrusted" ? options.values.allowUntrusted
                                          : options.values.allowUnsupportedMacOS) = true;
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
    // The synopsis, an invocation a line; then what each action does and how it ends. Every line fits in a
    // terminal of 80 columns: what is longer goes on in the next line, indented.
    constexpr int width = 80;
    const juce::String lead = "usage: ", margin = juce::String().paddedRight(' ', lead.length());
    juce::String usage;

    auto invocation = [&](const juce::String& text)
    {
        auto lines = juce::StringArray::fromLines(folded(text, width - lead.length(), "    "));

        for (auto& line : lines)
            usage << (usage.isEmpty() ? lead : margin) << line << "\n";
    };

    invocation(programName);

    for (auto& action : actions)
        invocation((programName + " " + action.option + " " + action.synopsis).trimEnd());

    invocation(programName + " --help");
    usage << "\n"
          << folded("Without an action " + programName +
                        " opens the installer's window; --help prints this text.",
                    width, {})
          << "\n\n";

    for (auto& action : actions)
        usage << folded(juce::String(action.option) + ": " + action.summary + ". " + action.details, width,
                        "  ")
              << "\n\n";

    usage << folded(
        "An unknown option ends with 64; no option and no display to show the window on, with 69.", width,
        {});
    return usage;
}

juce::String CommandLine::checkArguments(const juce::StringArray& args)
{
    auto options = Options::parse(args);
    return options.help ? juce::String() : options.error;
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

juce::StringArray CommandLine::readArguments(int argc, const char* const argv[])
{
    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add(textFromBytes(argv[i], std::strlen(argv[i])));

    return args;
}

int CommandLine::main(int argc, char* argv[])
{
    auto args = readArguments(argc, argv);
    auto programName = juce::File(textFromBytes(argv[0], std::strlen(argv[0]))).getFileName();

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

                return textFromBytes(line.data(), line.size());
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
