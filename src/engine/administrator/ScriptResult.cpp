/*
 * Turns the text an administrator script wrote into typed results, and those into wording for
 * people. Lines that begin with a fixed marker carry the script's own messages; the rest is what
 * its tools wrote. The result and the load request are each searched for from the end of the
 * output, so the latest one counts, and they are read independently of each other. The load
 * request's status and text go on to LoadAnswer::classify, while the result's kind decides which
 * of its other fields hold anything. The functions share no state beyond the marker strings.
 */
#include "engine/administrator/ScriptResult.h"

#include "engine/text/VisibleText.h"

#include "EngineGuard.h" // last: stops the build when a window header came before

namespace
{
// The blank at the end of a marker separates it from its argument. The load request's beginning
// has neither, because it is compared as a whole line.
const juce::String scriptLinePrefix = "@vantrel ";
const juce::String resultPrefix = "@vantrel result ";
const juce::String loadBegin = "@vantrel load-begin";
const juce::String loadEnd = "@vantrel load-end ";
const juce::String commandPrefix = "@vantrel command ";
const juce::String removingPrefix = "@vantrel removing ";
const juce::String stepPrefix = "@vantrel step ";
} // namespace

// Needs no script output: path and step stay empty, so the wording comes out as for a script that
// reported lock-held itself.
ScriptResult ScriptResult::lockHeldBy(int pid)
{
    ScriptResult result;
    result.kind = Kind::lockHeld;
    result.pid = pid;
    return result;
}

ScriptResult ScriptResult::read(const juce::String& output)
{
    ScriptResult result;
    auto lines = juce::StringArray::fromLines(output);

    // Backwards, so that the last result line with a known word wins. With none, the kind stays
    // none.
    for (int i = lines.size(); --i >= 0;)
    {
        if (!lines[i].startsWith(resultPrefix))
            continue;

        // Only the first blank splits word from argument, so a path with blanks in it stays whole.
        // "lock-held 123" gives "lock-held" and "123"; "installed" gives an empty argument.
        auto rest = lines[i].substring(resultPrefix.length()).trimEnd();
        auto kind = valueOf(resultWords, rest.upToFirstOccurrenceOf(" ", false, false));
        auto argument = rest.fromFirstOccurrenceOf(" ", false, false);

        if (!kind.has_value())
            continue; // not a result this program knows: look further back

        result.kind = *kind;

        // Text that is no number becomes 0, which otherProcess() treats as an unknown process.
        if (*kind == Kind::lockHeld)
            result.pid = argument.getIntValue();
        else if (*kind == Kind::linkRefused || *kind == Kind::incomplete || *kind == Kind::packageChanged)
            result.path = argument;
        else if (*kind == Kind::failed)
        {
            // "failed swapping 1" arrives here as "swapping 1": step "swapping", status 1.
            result.step = argument.upToFirstOccurrenceOf(" ", false, false);
            auto status = argument.fromFirstOccurrenceOf(" ", false, false).trim();
            // The emptiness test is needed because containsOnly() is true for an empty text; a
            // missing or non-numeric status thus stays -1 instead of turning into 0, which would
            // look like success.
            result.status =
                status.containsOnly("0123456789") && status.isNotEmpty() ? status.getIntValue() : -1;
        }

        break;
    }

    return result;
}

juce::String ScriptResult::getName(Kind kind)
{
    // resultWords has no entry for none, so that kind gets the fallback word.
    return wordOf(resultWords, kind, "unfinished");
}

juce::String ScriptResult::otherProcess() const
{
    return pid > 0 ? " (process " + juce::String(pid) + ")" : juce::String();
}

juce::String ScriptResult::describeOtherRun(const juce::String& notDone) const
{
    return "Another installation or removal of the driver is running" + otherProcess() + "; nothing was " +
           notDone + ". Wait until it has finished, then try again.";
}

juce::String ScriptResult::withEnding(const juce::String& details) const
{
    // For these three kinds the script's last lines may not tell how it ended; for any other kind
    // details comes back unchanged.
    if (kind != Kind::failed && kind != Kind::incomplete && kind != Kind::packageChanged)
        return details;

    return details + (details.isEmpty() ? "" : "\n") + "Administrator step: " + describe() + ".";
}

juce::String ScriptResult::describeStepWord(const juce::String& word)
{
    // The words of the scripts' "step=" lines, as the user knows what was going on.
    const std::pair<const char*, const char*> words[] = {
        {"starting", "getting ready"},
        {"locking", "getting ready"},
        {"staging", "making its own folder for the installation"},
        {"copying", "copying the installer package"},
        {"verifying", "checking its copy of the installer package"},
        {"checking", "checking its copy of the installer package"},
        {"expanding", "expanding the package"},
        {"extracting", "extracting the driver files"},
        {"swapping", "putting the driver files in place"},
        {"installing", "putting the driver files in place"},
        {"loading", "asking macOS to load the driver"},
        {"unloading", "asking macOS to unload the driver"},
        {"removing", "removing the driver files"},
        {"clearing", "clearing macOS's copy of the driver"},
        {"tidying", "tidying up"},
    };

    // A word not in the table gets the general phrase below, which still fits after "it stopped
    // while".
    for (auto& [script, plain] : words)
        if (word == script)
            return plain;

    return "working as administrator";
}

juce::String ScriptResult::describe() const
{
    // Each text is a clause without a full stop, since withEnding() puts it inside a sentence. The
    // kind none leaves the switch for the last return.
    switch (kind)
    {
    case Kind::installed:
        return "the driver files were installed";
    case Kind::asked:
        return "macOS was asked to load the driver";
    case Kind::removed:
        return "the driver was removed";
    case Kind::lockHeld:
        return "another installation or removal was running" + otherProcess() + ", so nothing was changed";
    case Kind::linkRefused:
        return "a symbolic link was found where a driver file should be (" + visibleText(path) +
               "), so nothing was changed";
    case Kind::incomplete:
        return "it ended with a driver file still there (" + visibleText(path) + ")";
    case Kind::packageChanged:
        return path == "signature"
                   ? "the installer package's signature was no longer the one that was checked, so "
                     "nothing was changed"
                   : "the installer package changed after it was checked, so nothing was changed";
    case Kind::failed:
        // The step's word and the exit status are in the log, with the script's whole output.
        return "it stopped while " + describeStepWord(step) +
               ", and no driver file was left half-copied: each is as it was before, or the new one";
    case Kind::none:
        break;
    }

    return "it ended before it could say how (it was stopped)";
}

juce::StringArray ScriptOutput::removingItems(const juce::String& scriptOutput)
{
    juce::StringArray items;

    for (auto& line : juce::StringArray::fromLines(scriptOutput))
        if (line.startsWith(removingPrefix))
            items.add(line.substring(removingPrefix.length()).trimEnd());

    return items;
}

std::optional<InstallStep> ScriptOutput::stepOf(const juce::String& line)
{
    // Tested first because the request's beginning is not a step line and would be turned away
    // below.
    if (isLoadRequestLine(line))
        return InstallStep::loading;

    auto t = line.trimEnd();

    if (!t.startsWith(stepPrefix))
        return std::nullopt;

    // The package's steps, which the page shows as the script comes to them.
    auto step = valueOf(scriptStepWords, t.substring(stepPrefix.length()));

    // Other step words, even those that scriptStepWords knows, give nothing. An unknown word
    // leaves step empty, which equals none of these.
    for (auto shown :
         {InstallStep::copying, InstallStep::expanding, InstallStep::extracting, InstallStep::installing})
        if (step == shown)
            return step;

    return std::nullopt;
}

juce::String ScriptOutput::getStepWord(InstallStep step)
{
    return wordOf(scriptStepWords, step);
}

bool ScriptOutput::isLoadRequestLine(const juce::String& line)
{
    return line.trimEnd() == loadBegin;
}

std::optional<LoadAnswer> ScriptOutput::readLoadAnswer(const juce::String& scriptOutput)
{
    auto lines = juce::StringArray::fromLines(scriptOutput);
    int begin = -1;

    for (int i = lines.size(); --i >= 0;)
    {
        if (isLoadRequestLine(lines[i]))
        {
            begin = i;
            break;
        }
    }

    if (begin < 0)
        return std::nullopt;

    // The command that ran, as the script said it: the line right after the beginning (what the tool
    // wrote comes only after it).
    juce::String command;

    // Moving begin onto the command's line keeps that line out of the collected output. A similar
    // line further down counts as the tool's own text.
    if (begin + 1 < lines.size() && lines[begin + 1].startsWith(commandPrefix))
        command = lines[++begin].substring(commandPrefix.length()).trimEnd();

    juce::StringArray output;

    for (int i = begin + 1; i < lines.size(); ++i)
    {
        if (lines[i].startsWith(loadEnd))
        {
            auto status = lines[i].substring(loadEnd.length()).trim();

            // Without a usable status the answer counts as lost and is handled after the loop.
            if (status.isEmpty() || !status.containsOnly("0123456789"))
                break;

            // With "@vantrel load-end 27" and nothing written in between, classify() gets 27 and
            // an empty text, which it reads as approval needed.
            auto answer = LoadAnswer::classify(status.getIntValue(), output.joinIntoString("\n").trim());
            answer.command = command;
            return answer;
        }

        output.add(lines[i]);
    }

    // Asked, but the answer never came: the script ended during the request.
    auto answer = LoadAnswer::classify(-1, output.joinIntoString("\n").trim());
    // Overrules whatever classify() made of the partial text: without an exit status, even words
    // about approval or a restart are no finished answer. The status stays -1 and the text is
    // kept.
    answer.kind = LoadAnswer::Kind::couldNotLoad;
    answer.command = command;
    return answer;
}

juce::String ScriptOutput::lastLines(const juce::String& text, int count)
{
    juce::StringArray lines;

    for (auto& line : juce::StringArray::fromLines(text))
        if (line.trim().isNotEmpty() && !line.startsWith(scriptLinePrefix))
            lines.add(line);

    // Drops from the front: of 10 lines with a count of 6, the first 4 go.
    if (lines.size() > count)
        lines.removeRange(0, lines.size() - count);

    // Shown to people (an error box, the terminal): the tools' bytes are written out, never acted on.
    return visibleText(lines.joinIntoString("\n"));
}
