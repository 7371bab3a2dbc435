#pragma once

#include "cli/ExitStatus.h"

#include <functional>
#include <iosfwd>
#include <juce_core/juce_core.h>
#include <optional>

/** The program's command line: with an action it opens no window (and needs no display), does the
    same work as the wizard, prints what it does and ends with a documented exit status. */
namespace CommandLine
{
/** Where the command line reads and writes. */
struct Console
{
    std::ostream& out;
    std::ostream& err;

    /** Reads a line that the user typed; empty when there is no terminal to ask on (or it ended). */
    std::function<std::optional<juce::String>()> readLine;
};

/** True when the arguments ask for something other than the window: any option at all (an unknown one
    gets the usage). macOS's own "-psn_…" argument is not an option of ours. */
bool hasAction(const juce::StringArray& args);

/** The arguments after argv[0], as text (textFromBytes: bytes that are no valid UTF-8, as in a path
    written in another encoding, are replaced). */
juce::StringArray readArguments(int argc, const char* const argv[]);

/** What is wrong with the arguments, as the first line of the usage that follows says it ("unknown
    option: --x"); empty when they name one action with options that go with it, or ask for help. */
juce::String checkArguments(const juce::StringArray& args);

/** Runs the action the arguments name and returns the exit status. programName is used in messages. */
int run(const juce::StringArray& args, Console& console, const juce::String& programName);

/** What --help prints. */
juce::String getUsage(const juce::String& programName);

/** The program's entry: with an action, runs it on this thread with no message loop and no window;
    otherwise starts the JUCE application (juce::JUCEApplicationBase::createInstance must be set) when a
    display can be reached, else says that one is needed. args are argv without argv[0]. */
int main(int argc, char* argv[]);
} // namespace CommandLine
