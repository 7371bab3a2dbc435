/*
 * Runs the program without its window when the arguments ask for an action, and otherwise hands
 * over to JUCE's application start. The entry point turns the arguments into strings, picks one of
 * these two paths and builds the console that the actions write to and ask on. The arguments are
 * then parsed into one set of options, checked as a whole, and passed to the status query or the
 * removal. Each path returns a number that becomes the process's exit status.
 */
#include "CommandLine.h"

#include "DriverStatus.h"
#include "Platform.h"
#include "Removal.h"

#include <iostream>
#include <juce_events/juce_events.h>
#include <unistd.h>

namespace
{
// Parsing never stops early: a bad combination or unknown option is left as text in error, which
// run() prints with the usage. If several options are unknown, the last one is named.
struct Options
{
    bool status = false, json = false, remove = false, yes = false, help = false;
    juce::String error;

    static Options parse(const juce::StringArray& args)
    {
        Options options;

        for (auto& arg : args)
        {
            if (arg == "--status")
                options.status = true;
            else if (arg == "--json")
                options.json = true;
            else if (arg == "--remove")
                options.remove = true;
            else if (arg == "--yes")
                options.yes = true;
            else if (arg == "--help" || arg == "-h")
                options.help = true;
            else if (!arg.startsWith("-psn"))
                options.error = "unknown option: " + arg;
        }

        // Counted so that none and both get different messages: --status --remove makes 2, while
        // --json alone makes 0 and is told "no action given" before the --json rule is looked at.
        auto actions = (options.status ? 1 : 0) + (options.remove ? 1 : 0);

        // An unknown option's message is kept over the combination messages, and --help needs no
        // action beside it.
        if (options.error.isEmpty() && !options.help)
        {
            if (actions != 1)
                options.error = actions == 0 ? "no action given" : "give one action at a time";
            else if (options.json && !options.status)
                options.error = "--json goes with --status";
            else if (options.yes && !options.remove)
                options.error = "--yes goes with --remove";
        }

        return options;
    }
};

int status(const Options& options, CommandLine::Console& console)
{
    auto found = DriverStatus::check();
    console.out << (options.json ? found.toJson() : found.toText()) << std::endl;
    return found.getExitStatus();
}

/** Asks on the terminal; true only for a yes. */
bool confirm(CommandLine::Console& console, const juce::String& question)
{
    console.out << question << " [yes/no] " << std::flush;
    auto answer = console.readLine();

    // Input ended without an answer, so the cursor is still on the question's line; the empty text
    // below then counts as a no.
    if (!answer.has_value())
        console.out << std::endl;

    auto text = answer.value_or(juce::String()).trim().toLowerCase();
    return text == "yes" || text == "y";
}

// Lists what would go, asks unless --yes was given, then removes. Every return before
// Removal::run() leaves the driver as it was.
int remove(const Options& options, CommandLine::Console& console, const juce::String& programName)
{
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
        // A null readLine means there is nobody to ask, which must not pass for consent.
        if (console.readLine == nullptr)
        {
            console.err << programName << ": --remove asks before it removes anything, and there is no "
                        << "terminal to ask on; give --yes to remove without asking." << std::endl;
            return CommandLine::notConfirmed;
        }

        if (!confirm(console, "Remove the driver?"))
        {
            console.out << "Nothing was removed." << std::endl;
            return CommandLine::notConfirmed;
        }
    }

    console.out << "Removing the driver (macOS asks for an administrator's password)..." << std::endl;
    auto result = Removal::run();
    (result.succeeded ? console.out : console.err) << result.message << std::endl;

    if (result.succeeded)
        return CommandLine::success;

    // A refused approval has its own exit status, so a script can tell it from a removal that
    // failed.
    if (result.notAuthorized)
        return CommandLine::approvalNotGiven;

    return result.nothingInstalled ? CommandLine::notInstalled : CommandLine::removalFailed;
}
} // namespace

// Unknown options count as well, so a mistyped one reaches run() and its usage message instead of
// opening the window. Empty arguments and -psn ones do not count.
bool CommandLine::hasAction(const juce::StringArray& args)
{
    for (auto& arg : args)
        if (arg.isNotEmpty() && !arg.startsWith("-psn"))
            return true;

    return false;
}

// The exit statuses in this text are written by hand: change them together with the values the
// code returns.
juce::String CommandLine::getUsage(const juce::String& programName)
{
    juce::String usage;
    usage << "usage: " << programName << "                 the installer's window\n"
          << "       " << programName << " --status [--json] what this Mac says of the driver\n"
          << "       " << programName << " --remove [--yes]  removes the driver (asks first unless --yes)\n"
          << "       " << programName << " --help            this text\n"
          << "\n"
          << "--status prints one finding a line (with --json, one JSON object) and ends with\n"
          << "  0 working (installed and loaded), 1 waiting (installed, not loaded), 2 partly installed,\n"
          << "  3 not installed, 4 unknown (a query failed; the output says which).\n"
          << "--remove ends with 0 removed (a restart finishes it), 3 nothing to remove, 14 administrator\n"
          << "  approval not given, 18 not confirmed, 20 the removal failed.\n"
          << "An unknown option ends with 64; no option and no display to show the window on, with 69.";
    return usage;
}

int CommandLine::run(const juce::StringArray& args, Console& console, const juce::String& programName)
{
    auto options = Options::parse(args);

    // Looked at before the error, so --help beside an unknown option still prints the usage and
    // ends with success.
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

    if (options.status)
        return status(options, console);

    return remove(options, console, programName);
}

int CommandLine::main(int argc, char* argv[])
{
    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add(juce::String::fromUTF8(argv[i]));

    auto programName = juce::File(juce::String::fromUTF8(argv[0])).getFileName();

    // Comes before the display check, so that the actions also work where no window can be shown.
    if (hasAction(args))
    {
        Console console{std::cout, std::cerr, nullptr};

        // Questions are asked only where someone can answer them.
        if (isatty(STDIN_FILENO) != 0)
            console.readLine = []() -> std::optional<juce::String>
            {
                std::string line;

                // Fails at the end of input; an empty line is still an answer, though not a yes.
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
