/*
 * Produces the text and files that tests feed to the engine, and runs its command line inside the
 * test process with the output captured. The functions keep no state between calls. loadReport
 * makes a script's output, which feedLines can then play to a line callback as a running tool
 * would, and makeFixture's exit status decides whether a test has an installer to work with.
 */
#include "support/EngineSupport.h"

#include "cli/CommandLine.h"
#include "platform/PosixProcess.h"

#include <sstream>

#include "EngineGuard.h" // last: stops the build when a window header came before

// The result line says installed whatever status is: loadReport(27, policyRefusal) is an install
// that finished although the load ended with 27. Empty text adds no blank line between the command
// and load-end.
juce::String loadReport(int status, const juce::String& text, const juce::String& command)
{
    return "@vantrel load-begin\n@vantrel command " + command + "\n" +
           (text.isEmpty() ? juce::String() : text + "\n") + "@vantrel load-end " + juce::String(status) +
           "\n@vantrel result installed\n";
}

void feedLines(const juce::String& output, const LineCallback& onLine)
{
    if (onLine == nullptr)
        return;

    // Trimming the end first keeps a final newline from becoming an extra empty line, while blank
    // lines inside stay: "a\n\nb\n" gives "a", "" and "b".
    for (auto& line : juce::StringArray::fromLines(output.trimEnd()))
        onLine(line);
}

bool makeFixture(const juce::File& folder, const juce::StringArray& options)
{
    juce::StringArray command{"/bin/bash", VANTREL_SCRIPTS_DIR "/make-fixture.sh", folder.getFullPathName()};
    command.addArray(options);
    return runProcess(command);
}

juce::StringArray missingDriverFiles(const juce::File& library)
{
    juce::StringArray missing;

    for (auto* path : {"Application Support/Avid/{F4CDDB0D-C92E-4914-82D7-178F384992DF}/Support.txt",
                       "Application Support/Digidesign/DHS/DHS.txt",
                       "Audio/MIDI Drivers/Avid 003 Family.plugin/Contents/Info.plist",
                       "Extensions/Avid00Family.kext/Contents/Info.plist",
                       "Extensions/Avid00Family.kext/Contents/MacOS/Avid00Family",
                       "LaunchAgents/com.avid.00family.helper.plist"})
        if (!library.getChildFile(path).existsAsFile())
            missing.add(path);

    return missing;
}

const juce::String policyRefusal = "/Library/Extensions/Avid00Family.kext failed to load - (libkern/kext) "
                                   "system policy prevents loading; check the system/kernel logs for errors "
                                   "or try kextutil(8).";

CommandLineRun runCommandLine(const juce::StringArray& args, std::optional<juce::StringArray> answers)
{
    std::ostringstream out, err;
    CommandLine::Console console{out, err, nullptr};
    int asked = 0;

    // Without answers readLine stays null, which differs from an empty list: there the function
    // exists, but the first question already gets nullopt, as at the end of input.
    if (answers.has_value())
        console.readLine = [&]() -> std::optional<juce::String>
        {
            if (asked >= answers->size())
                return std::nullopt;

            return (*answers)[asked++];
        };

    CommandLineRun run;
    run.status = CommandLine::run(args, console, "Vantrel");
    run.out = out.str();
    run.err = err.str();
    return run;
}
