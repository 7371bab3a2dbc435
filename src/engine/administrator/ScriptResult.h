#pragma once

#include "engine/administrator/LoadAnswer.h"
#include "engine/base/InstallStep.h"

#include <juce_core/juce_core.h>
#include <optional>

/** How an administrator script ended, from its one result line ("@vantrel result installed",
    "… lock-held 123", "… link-refused PATH", "… incomplete PATH", "… package-changed WHAT",
    "… failed STEP STATUS"). */
struct ScriptResult
{
    enum class Kind
    {
        none,           // no result line: the script was ended before it could write one
        installed,      // the items are in place (the load answer is read separately)
        asked,          // the load request was made
        removed,        // the items are gone
        incomplete,     // a removal ended with an item still there (path)
        lockHeld,       // another administrator script runs: nothing was changed
        linkRefused,    // a symbolic link where a driver file should be: nothing was changed
        packageChanged, // what root received is not the package checked (path: "sha256" or "signature")
        failed          // a command failed at step; every item was left whole
    };

    Kind kind = Kind::none;
    int pid = 0; // lockHeld: the other script's process (0: not known)
    juce::String
        path; // linkRefused: the link; incomplete: the item still there; packageChanged: what differs
    juce::String step; // failed: "staging", "swapping", …
    int status = -1;   // failed: the failing command's status

    /** lockHeld by the script of process pid: what a run is told when another holds the scripts' lock. */
    static ScriptResult lockHeldBy(int pid);

    /** The last result line in a script's output. */
    static ScriptResult read(const juce::String& output);

    /** For people: "the driver files were installed", "another run was at work; nothing was changed" … */
    /** A script's step word ("staging", "swapping") as the user knows what was going on ("making its own
        folder for the installation", "putting the driver files in place"). */
    static juce::String describeStepWord(const juce::String& word);

    juce::String describe() const;

    /** The result line's word: "installed", "lock-held", …; "unfinished" for none. */
    static juce::String getName(Kind kind);

    /** For lockHeld, the message for people: "Another installation or removal of the driver is running
        (process N); nothing was <notDone>. Wait until it has finished, then try again." */
    juce::String describeOtherRun(const juce::String& notDone) const;

    /** " (process N)" for lockHeld with a known process; empty otherwise. */
    juce::String otherProcess() const;

    /** details (what the script wrote last), followed, when the script said at which step it failed, by
        a line that says so. */
    juce::String withEnding(const juce::String& details) const;
};

/** Each result's word in a script's result line ("@vantrel result lock-held 123"); a script that wrote
    none is "unfinished" (ScriptResult::getName). */
inline constexpr Word<ScriptResult::Kind> resultWords[] = {
    {ScriptResult::Kind::installed, "installed"},
    {ScriptResult::Kind::asked, "asked"},
    {ScriptResult::Kind::removed, "removed"},
    {ScriptResult::Kind::lockHeld, "lock-held"},
    {ScriptResult::Kind::linkRefused, "link-refused"},
    {ScriptResult::Kind::incomplete, "incomplete"},
    {ScriptResult::Kind::packageChanged, "package-changed"},
    {ScriptResult::Kind::failed, "failed"},
};

/** What the administrator scripts write for the program: lines that begin with "@vantrel " (a run line,
    step lines, each command of the kext tool they run, the load request's begin and end, and one result
    line), among what their tools write. */
namespace ScriptOutput
{
/** What a script's output says of its load request: the command that ran (its line "@vantrel command
    WORD..." right after "@vantrel load-begin"), its status and output, classified; empty when the script
    did not get as far as the request. */
std::optional<LoadAnswer> readLoadAnswer(const juce::String& scriptOutput);

/** The items a removal announced it would remove ("/Library/…"), in its order. */
juce::StringArray removingItems(const juce::String& scriptOutput);

/** The step a line announces ("@vantrel step copying", "… expanding", "… extracting", "… installing", and
    the load request's beginning), so that the program can show it; nothing for any other line. */
std::optional<InstallStep> stepOf(const juce::String& line);

/** The word for step in a script's step lines and failure results: "copying", "expanding", … */
juce::String getStepWord(InstallStep step);

/** The line with which a script announces the load request, so that the program can show that step. */
bool isLoadRequestLine(const juce::String& line);

/** At most count last non-empty lines of text, leaving out the lines a script writes for the program. */
juce::String lastLines(const juce::String& text, int count = 6);
} // namespace ScriptOutput
