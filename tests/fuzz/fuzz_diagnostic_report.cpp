// A diagnostic report that a maintainer replays: the zip as it came, and its entries (system.json, a tool's
// description) as the replay reads them.

#include "engine/report/DiagnosticReport.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    juce::String problem;

    if (auto report = DiagnosticReport::fromZip(juce::MemoryBlock(data, size), problem))
    {
        require(report->listing().size() == (int)report->entries.size(), "the listing misses an entry");
        require((int)report->entries.size() <= DiagnosticReport::maxEntries, "more entries than allowed");

        for (auto& tool : DiagnosticReport::toolNames)
            report->toolAnswer(tool);

        report->findOddities();
    }
    else
    {
        require(problem.isNotEmpty(), "a refusal that does not say why");
    }

    // The same bytes as the entries the replay reads, inside a report.
    DiagnosticReport entries;
    auto text = fileText(data, size);
    entries.add("system.json", text);
    entries.add("tools/firewire.json", text);
    entries.add("tools/firewire.stdout", text);

    if (auto run = entries.toolAnswer("firewire"))
        run->describe();

    entries.findOddities();
    return 0;
}
