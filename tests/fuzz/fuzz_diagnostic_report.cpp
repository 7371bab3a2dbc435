// A diagnostic report that a maintainer replays: the zip as it came, and its entries (system.json, a tool's
// description) as the replay reads them.

#include "engine/report/DiagnosticReport.h"
#include "engine/text/JsonText.h"
#include "fuzz/FuzzSupport.h"

#include <cstring>
#include <set>

namespace
{
/** How deep value nests (an array or object is one level more than what it holds), counted no further
    than limit + 1. */
int depthOf(const juce::var& value, int limit)
{
    if (limit < 0)
        return 1;

    int inside = 0;

    if (auto* array = value.getArray())
        for (auto& item : *array)
            inside = juce::jmax(inside, depthOf(item, limit - 1));
    else if (auto* object = value.getDynamicObject())
        for (auto& property : object->getProperties())
            inside = juce::jmax(inside, depthOf(property.value, limit - 1));
    else
        return 0;

    return inside + 1;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    juce::String problem;

    if (auto report = DiagnosticReport::fromZip(juce::MemoryBlock(data, size), problem))
    {
        require(report->listing().size() == (int)report->entries.size(), "the listing misses an entry");
        require((int)report->entries.size() <= DiagnosticReport::maxEntries, "more entries than allowed");

        // One name is one entry, readable or not; what is read is text.
        std::set<juce::String> names;

        for (auto& entry : report->entries)
            require(names.insert(entry.name).second, "an entry read twice");

        for (auto& entry : report->unreadable)
            require(names.insert(entry.name).second && entry.why.isNotEmpty(),
                    "an unreadable entry that is also read, or does not say why");

        for (auto& entry : report->entries)
            require(entry.data.isEmpty() ||
                        std::memchr(entry.data.getData(), 0, entry.data.getSize()) == nullptr,
                    "an entry with a NUL byte taken for text");

        for (auto& tool : DiagnosticReport::toolNames)
            report->toolAnswer(tool);

        report->findOddities();
    }
    else
    {
        require(problem.isNotEmpty(), "a refusal that does not say why");
    }

    // The same bytes as JSON: never read deeper than the bound, which JUCE's recursive reader would not
    // survive.
    auto text = fileText(data, size);
    require(depthOf(JsonText::read(text), JsonText::maxDepth) <= JsonText::maxDepth,
            "JSON read deeper than the bound");

    // The same bytes as the entries the replay reads, inside a report.
    DiagnosticReport entries;
    entries.add("system.json", text);
    entries.add("tools/firewire.json", text);
    entries.add("tools/firewire.stdout", text);

    if (auto run = entries.toolAnswer("firewire"))
        run->describe();

    entries.findOddities();
    return 0;
}
