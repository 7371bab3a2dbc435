#include "engine/report/DiagnosticReport.h"

#include "engine/text/JsonText.h"
#include "platform/PosixProcess.h"

#include "EngineGuard.h" // last: stops the build when a window header came before

juce::StringArray DiagnosticReport::findOddities() const
{
    juce::StringArray odd;

    // What the report holds but cannot be read: a link, a text in another encoding.
    for (auto& entry : unreadable)
        odd.add(whyUnreadable(entry.name));

    for (auto& line : juce::StringArray::fromLines(text("unread.txt").value_or(juce::String())))
        if (line.isNotEmpty())
            odd.add("the Mac's " + line.upToFirstOccurrenceOf(": ", false, false) + " could not be read (" +
                    line.fromFirstOccurrenceOf(": ", false, false) + ")");

    for (auto& tool : toolNames)
    {
        if (find("tools/" + tool + ".json") == nullptr)
            continue; // not asked (the status did not need it), or unreadable (said above)

        auto run = toolAnswer(tool);

        if (!run.has_value())
        {
            // Its description is there but is none (an entry of it that cannot be read is said above).
            if (auto description = text("tools/" + tool + ".json");
                whyUnreadable("tools/" + tool + ".stdout").isEmpty() &&
                whyUnreadable("tools/" + tool + ".stderr").isEmpty())
            {
                auto why = JsonText::whyUnreadable(*description);
                odd.add(tool + ": the report's description of the run cannot be read" +
                        (why.isNotEmpty() ? " (" + why + ")" : juce::String()));
            }

            continue;
        }

        auto name = tool + " (" + ToolRun::quoteCommandLine(run->commandLine) + ")";
        auto* out = find("tools/" + tool + ".stdout");
        auto bytes = out != nullptr ? out->data.getSize() : 0;

        if (run->timedOut)
            odd.add(name + " did not answer within its time limit and was ended");
        else if (run->outcome == ToolRun::Outcome::notStarted)
            odd.add(name + " could not be started" +
                    (run->reason.isNotEmpty() ? " (" + run->reason + ")" : ""));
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

    if (auto system = text("system.json"))
    {
        auto json = JsonText::read(*system);
        auto unread = [&](const char* group, const juce::String& name)
        { return json[group][juce::Identifier(name)].isVoid(); };

        if (!json.isObject())
        {
            auto why = JsonText::whyUnreadable(*system);
            odd.add("system.json cannot be read" + (why.isNotEmpty() ? " (" + why + ")" : juce::String()));
        }
        else
        {
            // sysctl.proc_translated exists only where Rosetta does: an Intel Mac has none.
            for (auto& name : numberValues)
                if (name != "sysctl.proc_translated" && unread("values", name))
                    odd.add("the system value " + name + " could not be read");

            for (auto& name : textValues)
                if (unread("texts", name))
                    odd.add("the system value " + name + " could not be read");
        }
    }
    else if (whyUnreadable("system.json").isEmpty())
        odd.add("the report has no system.json: the system's version and values are not known");

    if (find("files/items.txt") == nullptr && whyUnreadable("files/items.txt").isEmpty())
        odd.add("the report has no files/items.txt: which driver files are installed is not known");

    return odd;
}
