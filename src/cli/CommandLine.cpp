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
// Declared ahead because the two types need each other: Options points to an Action, and an
// Action's function takes Options.
struct Action;

/** What the command line asks for: one action, the options that go with it, and their values. */
struct Options
{
    // Points into the table below. It can be null only when help is set or error is not empty, so
    // look at both before using it.
    const Action* action = nullptr;
    bool help = false;
    CommandLine::ActionOptions values;
    // Holds the names, not the values, to be checked against the action's goWith once the action
    // is known; an option may come before its action.
    juce::StringArray given; // the options that go with an action, as given
    // Empty when the arguments are accepted. A later mistake overwrites an earlier one, so the
    // last is the one reported.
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
    const char* details;      // what it does, a paragraph of the usage (its exit statuses follow from
                              // exitStatusMeanings)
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
     "says what is there, asks macOS nothing and ends with the status that fits its state. With --sha256 it "
     "installs only an image with that SHA-256 (the hash is in the log of every installation and in "
     "--status --json). A package that is not signed, or whose signer macOS does not trust or whose "
     "certificate expired without a timestamp, is installed only with --allow-untrusted; one whose "
     "signature is broken never. On macOS 26 and later, which have no FireWire (the interface cannot work "
     "there), it installs nothing unless --allow-unsupported-macos is given.",
     {"--image", "--sha256", "--yes", "--if-needed", "--allow-untrusted", "--allow-unsupported-macos"},
     false,
     true,
     [](const Options& options, CommandLine::Console& console, const juce::String& programName)
     { return CommandLine::Actions::install(options.values, console, programName); }},
    {"--status",
     "[--json]",
     "what this Mac says of the driver",
     "It prints one finding a line (with --json, one JSON object); its exit status says the driver's state.",
     {"--json"},
     false,
     false,
     [](const Options& options, CommandLine::Console& console, const juce::String&)
     { return CommandLine::Actions::status(options.values, console); }},
    {"--ask-again",
     "",
     "asks macOS again to load the installed driver",
     "As the window's Ask Again does, it asks as administrator; macOS then shows the Allow button in its "
     "security settings again, for 30 minutes.",
     {},
     false,
     true,
     [](const Options&, CommandLine::Console& console, const juce::String&)
     { return CommandLine::Actions::askAgain(console); }},
    {"--remove",
     "[--yes]",
     "removes the driver (asks first unless --yes)",
     "It lists the driver's items first, then removes them as administrator.",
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
     "image.",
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
     "the report says so.",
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
    // Both tests are needed: containsOnly alone would accept a hash cut short.
    return text.length() == 64 && text.containsOnly("0123456789abcdefABCDEF");
}

// The pointer leads into the static table, so it stays valid as long as the program runs. nullptr
// tells the parser to try the argument as an option instead.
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

    // Words are added while the line fits. With width 10 and an indent of two spaces, "aaaa bbbb
    // cccc" gives "aaaa bbbb" (9 characters); adding cccc would make 14, so it starts the next
    // line as "  cccc".
    for (auto& word : juce::StringArray::fromTokens(text, " ", {}))
    {
        auto candidate = line.isEmpty() ? (lines.isEmpty() ? word : indent + word) : line + " " + word;

        // An empty line is never pushed out, so a first word longer than the width stands on a
        // line of its own, too long but whole.
        if (candidate.length() > width && line.isNotEmpty())
        {
            lines.add(line);
            line = indent + word;
        }
        else
            line = candidate;
    }

    // The loop stores a line only when the next word overflows it, so the last one is still
    // waiting here.
    lines.add(line);
    return lines.joinIntoString("\n");
}
} // namespace

// Chooses between the terminal and the window. Unknown options count as well, so a mistyped one
// gets an error message and not a window. Arguments beginning with -psn are passed over, since
// macOS may add one when it opens an application.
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

    // The exit statuses a line each: the statuses, and their sentence beside them.
    auto exitStatuses = [&](const juce::String& heading, const juce::String& action)
    {
        const juce::String beside = juce::String().paddedRight(' ', 14);
        usage << heading << "\n";

        for (auto& line : CommandLine::exitStatusLinesOf(action))
        {
            auto lines = juce::StringArray::fromLines(
                folded(line.sentence.removeCharacters("`"), width - beside.length(), {}));

            for (int i = 0; i < lines.size(); ++i)
                usage << (i == 0 ? ("    " + line.statuses).paddedRight(' ', beside.length()) : beside)
                      << lines[i] << "\n";
        }
    };

    for (auto& action : actions)
    {
        usage << folded(juce::String(action.option) + ": " + action.summary + ". " + action.details, width,
                        "  ")
              << "\n";

        if (!CommandLine::exitStatusLinesOf(action.option).empty())
            exitStatuses("  It ends with:", action.option);

        usage << "\n";
    }

    exitStatuses("Any action, or none, ends with:", {});
    return usage.trimEnd();
}

// Parses just as run does but starts nothing. An empty string means run would not refuse the
// arguments; that includes --help beside a mistake, because help comes first there too.
juce::String CommandLine::checkArguments(const juce::StringArray& args)
{
    auto options = Options::parse(args);
    return options.help ? juce::String() : options.error;
}

int CommandLine::run(const juce::StringArray& args, Console& console, const juce::String& programName)
{
    auto options = Options::parse(args);

    // Looked at before the error, so "--help --bogus" prints the usage on standard output and ends
    // with success.
    if (options.help)
    {
        console.out << getUsage(programName) << std::endl;
        return success;
    }

    if (options.error.isNotEmpty())
    {
        console.err << programName << ": " << options.error << "\n" << getUsage(programName) << std::endl;
        // This is the exit status for a wrong command line, not the local text of that name in
        // getUsage.
        return usage;
    }

    // Ctrl-C and SIGTERM stop the work cleanly, or let the administrator step finish.
    if (options.action->stoppable)
        StopRequest::listen();

    // The action cannot be null here: parse sets an error unless exactly one was given. Listening
    // for signals has to begin before this call, since the actions ask StopRequest as they go.
    return options.action->run(options, console, programName);
}

juce::StringArray CommandLine::readArguments(int argc, const char* const argv[])
{
    juce::StringArray args;

    // Starts at 1 because argv[0] is the program itself, which main reads separately.
    for (int i = 1; i < argc; ++i)
        args.add(textFromBytes(argv[i], std::strlen(argv[i])));

    return args;
}

int CommandLine::main(int argc, char* argv[])
{
    auto args = readArguments(argc, argv);
    // Only the file name goes into the messages, without the folder the program was started from.
    auto programName = juce::File(textFromBytes(argv[0], std::strlen(argv[0]))).getFileName();

    if (hasAction(args))
    {
        // readLine starts out null, which tells the actions that nobody can answer; installing and
        // removing then refuse to go on without --yes.
        Console console{std::cout, std::cerr, nullptr};

        // Questions are asked only where someone can answer them.
        if (isatty(STDIN_FILENO) != 0)
            console.readLine = []() -> std::optional<juce::String>
            {
                std::string line;

                // End of input, such as Ctrl-D, gives no value, which differs from an empty line:
                // that comes back as an empty string.
                if (!std::getline(std::cin, line))
                    return std::nullopt;

                return textFromBytes(line.data(), line.size());
            };

        return run(args, console, programName);
    }

    // Reached only when no action was asked for, so the actions also work where there is no
    // display. Asking before JUCE starts lets the program end with its own message and status.
    if (!getPlatform().canShowWindows())
    {
        std::cerr << programName << ": the installer's window needs a display, and none can be opened here.\n"
                  << programName << " --help lists what it does without a window." << std::endl;
        return noDisplay;
    }

    // Receives the original arguments, so --after-restart, which hasAction passed over, still
    // reaches the application.
    return juce::JUCEApplicationBase::main(argc, (const char**)argv);
}
