#include "engine/report/DiagnosticReport.h"

#include "engine/text/JsonText.h"
#include "platform/PosixProcess.h"

#include "EngineGuard.h" // last: stops the build when a window header came before

namespace
{
/** " (why)" after a sentence, or nothing when there is no why. */
juce::String inBrackets(const juce::String& why)
{
    return why.isNotEmpty() ? " (" + why + ")" : juce::String();
}

/** What the report holds but cannot be read (a link, a text in another encoding), and what could not be
    read on the Mac. */
void addUnread(const DiagnosticReport& report, juce::StringArray& odd)
{
    for (auto& entry : report.unreadable)
        odd.add(report.whyUnreadable(entry.name));

    for (auto& line : juce::StringArray::fromLines(report.text("unread.txt").value_or(juce::String())))
        if (line.isNotEmpty())
            odd.add("the Mac's " + line.upToFirstOccurrenceOf(": ", false, false) + " could not be read (" +
                    line.fromFirstOccurrenceOf(": ", false, false) + ")");
}

/** What is odd about one tool's answer: how it ended, and what it wrote. */
void addToolOddities(const DiagnosticReport& report, const juce::String& tool, juce::StringArray& odd)
{
    if (report.find("tools/" + tool + ".json") == nullptr)
        return; // not asked (the status did not need it), or unreadable (said with the unread entries)

    auto run = report.toolAnswer(tool);

    if (!run.has_value())
    {
        // Its description is there but is none (an entry of it that cannot be read is said with the
        // unread entries).
        if (auto description = report.text("tools/" + tool + ".json");
            report.whyUnreadable("tools/" + tool + ".stdout").isEmpty() &&
            report.whyUnreadable("tools/" + tool + ".stderr").isEmpty())
        {
            odd.add(tool + ": the report's description of the run cannot be read" +
                    inBrackets(JsonText::whyUnreadable(*description)));
        }

        return;
    }

    auto name = tool + " (" + ToolRun::quoteCommandLine(run->commandLine) + ")";
    auto* out = report.find("tools/" + tool + ".stdout");
    auto bytes = out != nullptr ? out->data.getSize() : 0;

    if (run->timedOut)
        odd.add(name + " did not answer within its time limit and was ended");
    else if (run->outcome == ToolRun::Outcome::notStarted)
        odd.add(name + " could not be started" + inBrackets(run->reason));
    else if (!run->succeeded() &&
             tool != nameOf(AppleTool::pkgutil)) // pkgutil ends with 1 for an unsigned package
        odd.add(name + " ended with " + run->describe());

    // kextstat lists nothing when the kext is not loaded; the others always say something.
    if (bytes == 0 && run->errorOutput.isEmpty() && run->outcome == ToolRun::Outcome::exited &&
        tool != nameOf(AppleTool::loadedKexts))
        odd.add(name + " answered nothing");

    if (run->output.containsChar(0xfffd) || run->errorOutput.containsChar(0xfffd))
        odd.add(name + " answered bytes that are not text (shown as \xef\xbf\xbd)");

    if (OutputCapture::wasCut(run->output) || OutputCapture::wasCut(run->errorOutput))
        odd.add(name + " answered more than is kept (its middle is left out)");
}

/** The system values that could not be read on the Mac, or a system.json that the report lacks or cannot
    read. */
void addSystemOddities(const DiagnosticReport& report, juce::StringArray& odd)
{
    auto system = report.text("system.json");

    if (!system.has_value())
    {
        if (report.whyUnreadable("system.json").isEmpty())
            odd.add("the report has no system.json: the system's version and values are not known");

        return;
    }

    auto json = JsonText::read(*system);

    if (!json.isObject())
    {
        odd.add("system.json cannot be read" + inBrackets(JsonText::whyUnreadable(*system)));
        return;
    }

    auto unread = [&](const char* group, const juce::String& name)
    { return json[group][juce::Identifier(name)].isVoid(); };

    // sysctl.proc_translated exists only where Rosetta does: an Intel Mac has none.
    for (auto& name : DiagnosticReport::numberValues)
        if (name != "sysctl.proc_translated" && unread("values", name))
            odd.add("the system value " + name + " could not be read");

    for (auto& name : DiagnosticReport::textValues)
        if (unread("texts", name))
            odd.add("the system value " + name + " could not be read");
}
} // namespace

juce::StringArray DiagnosticReport::findOddities() const
{
    juce::StringArray odd;
    addUnread(*this, odd);

    for (auto& tool : toolNames)
        addToolOddities(*this, tool, odd);

    addSystemOddities(*this, odd);

    if (find("files/items.txt") == nullptr && whyUnreadable("files/items.txt").isEmpty())
        odd.add("the report has no files/items.txt: which driver files are installed is not known");

    return odd;
}
