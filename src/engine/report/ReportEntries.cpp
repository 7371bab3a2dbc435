/*
 * Keeps a report's contents in memory as named byte blocks and turns tool runs into such entries
 * and back. Text goes in as UTF-8 bytes, and lookups go by exact name through the one entries
 * list. A tool run is split into a JSON description and two output texts, and reading it back
 * joins them again only when whyNoToolAnswer finds nothing against the three parts. The outcome
 * words are shared by both directions, so changing a word makes reports saved with the old one
 * unreadable for that tool.
 */
#include "engine/report/DiagnosticReport.h"

#include "engine/text/JsonText.h"
#include "engine/text/Word.h"
#include "platform/PosixProcess.h"

#include "EngineGuard.h" // last: stops the build when a window header came before

namespace
{
/** How a tool's run ended, as its description in a report names it. */
constexpr Word<ToolRun::Outcome> outcomeWords[] = {
    {ToolRun::Outcome::notAuthorized, "not-authorized"},
    {ToolRun::Outcome::notStarted, "not-started"},
    {ToolRun::Outcome::exited, "exited"},
    {ToolRun::Outcome::signalled, "signalled"},
    {ToolRun::Outcome::lost, "lost"},
};

juce::var toolJson(const ToolRun& run)
{
    auto object = std::make_unique<juce::DynamicObject>();
    juce::Array<juce::var> command;

    for (auto& argument : run.commandLine)
        command.add(argument);

    object->setProperty("command", command);
    object->setProperty("outcome", wordOf(outcomeWords, run.outcome));
    object->setProperty("status", run.status);
    object->setProperty("timedOut", run.timedOut);
    object->setProperty("reason", run.reason);
    // For people reading the JSON: toolAnswer rebuilds the run from the other properties and does
    // not read this one.
    object->setProperty("ending", run.describe());
    // The var takes over the reference-counted object, so the unique_ptr has to let go of it here.
    return juce::var(object.release());
}
} // namespace

void DiagnosticReport::add(const juce::String& name, const juce::String& text)
{
    // The byte count leaves out the terminating NUL; storing it would make whyNoText refuse the
    // entry when the report is opened again.
    add(name, juce::MemoryBlock(text.toRawUTF8(), text.getNumBytesAsUTF8()));
}

void DiagnosticReport::add(const juce::String& name, const juce::MemoryBlock& data)
{
    // JUCE copies an empty block with memcpy from a null pointer: an empty one is made, never copied.
    for (auto& entry : entries)
        if (entry.name == name)
            return void(entry.data = data.isEmpty() ? juce::MemoryBlock() : juce::MemoryBlock(data));

    entries.push_back({name, data});
}

// The pointer goes into the entries vector, so adding an entry may invalidate it.
const DiagnosticReport::Entry* DiagnosticReport::find(const juce::String& name) const
{
    for (auto& entry : entries)
        if (entry.name == name)
            return &entry;

    return nullptr;
}

std::optional<juce::String> DiagnosticReport::text(const juce::String& name) const
{
    if (auto* entry = find(name))
        return textFromBytes(entry->data.getData(), entry->data.getSize());

    return {};
}

juce::StringArray DiagnosticReport::listing() const
{
    juce::StringArray lines;

    for (auto& entry : entries)
        lines.add(entry.name + " (" +
                  juce::File::descriptionOfSizeInBytes((juce::int64)entry.data.getSize()) + ")");

    return lines;
}

// The added "/" keeps the match to whole folder names: an unreadable "files" covers
// "files/items.txt" but not "files2/items.txt".
juce::String DiagnosticReport::whyUnreadable(const juce::String& name) const
{
    for (auto& entry : unreadable)
    {
        if (entry.name == name)
            return name + " cannot be read (" + entry.why + ")";

        // A folder (a link in a folder report) that could not be read, with the entry inside it.
        if (name.startsWith(entry.name + "/"))
            return name + " cannot be read (" + entry.name + ": " + entry.why + ")";
    }

    return {};
}

std::optional<ToolRun> DiagnosticReport::toolAnswer(const juce::String& tool) const
{
    auto description = text("tools/" + tool + ".json");

    if (!description.has_value() || whyNoToolAnswer(tool).isNotEmpty())
        return {};

    auto json = JsonText::read(*description);
    auto outcome = valueOf(outcomeWords, json["outcome"].toString());

    if (!json.isObject() || !outcome.has_value())
        return {};

    ToolRun run;
    run.outcome = *outcome;
    // A status that gives no integer becomes -1 and does not reject the answer, unlike an unknown
    // outcome.
    run.status = JsonText::intValue(json["status"]).value_or(-1);
    run.timedOut = (bool)json["timedOut"];
    run.reason = json["reason"].toString();

    if (auto* command = json["command"].getArray())
        for (auto& argument : *command)
            run.commandLine.add(argument.toString());

    // A missing output entry counts as empty text; one that is present but unreadable has already
    // ended this method above.
    run.output = text("tools/" + tool + ".stdout").value_or(juce::String());
    run.errorOutput = text("tools/" + tool + ".stderr").value_or(juce::String());
    return run;
}

juce::String DiagnosticReport::whyNoToolAnswer(const juce::String& tool) const
{
    juce::StringArray why;

    for (auto* part : {".json", ".stdout", ".stderr"})
        why.add(whyUnreadable("tools/" + tool + part));

    if (auto description = text("tools/" + tool + ".json"))
    {
        auto json = JsonText::read(*description);

        if (!json.isObject() || !valueOf(outcomeWords, json["outcome"].toString()).has_value())
        {
            // Empty when the text is valid JSON but not an object, or has no known outcome; the
            // general wording then stands in.
            auto refused = JsonText::whyUnreadable(*description);
            why.add("tools/" + tool + ".json cannot be read (" +
                    (refused.isNotEmpty() ? refused : juce::String("it is no description of a tool's run")) +
                    ")");
        }
    }

    // Readable parts added empty strings above, which would leave stray separators and make a good
    // answer look refused.
    why.removeEmptyStrings();
    return why.joinIntoString("; ");
}

void DiagnosticReport::addToolAnswer(const juce::String& tool, const ToolRun& run)
{
    add("tools/" + tool + ".json", juce::JSON::toString(toolJson(run)));
    add("tools/" + tool + ".stdout", run.output);
    add("tools/" + tool + ".stderr", run.errorOutput);
}

juce::String DiagnosticReport::getSupportAddress()
{
    // Trimmed so that an address of blanks alone counts as none in whereToSend.
    return juce::String(VANTREL_SUPPORT_ADDRESS).trim();
}

juce::String DiagnosticReport::whereToSend()
{
    if (auto address = getSupportAddress(); address.isNotEmpty())
        return "Send this file to " + address + ".";

    // The promise about name and home folder depends on keepPrivate having been applied first,
    // since save writes the entries as they stand.
    return "Send this file to whoever helps you with the 003 / 002 (the shop, a friend, a forum's helpers); "
           "it holds no password, and your name and home folder are left out.";
}
