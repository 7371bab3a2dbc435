/*
 * Condenses the table of exit statuses into the lines that the usage prints for one action. Rows
 * are first filtered by action, then neighbours with the same sentence are merged into one line.
 */
#include "cli/ExitStatus.h"

#include <csignal>
#include <cstring>

#include "EngineGuard.h" // last: stops the build when a window header came before

static_assert(CommandLine::stoppedByInterrupt == 128 + SIGINT &&
                  CommandLine::stoppedByTermination == 128 + SIGTERM,
              "the statuses of a stop are those a shell reports for the signal");

std::vector<CommandLine::ExitStatusLine> CommandLine::exitStatusLinesOf(const juce::String& action)
{
    std::vector<const ExitStatusMeaning*> rows;

    // Filtering comes first because the table is ordered by status: --install rows stand between
    // the --profile rows for 11, 12 and 13, which could not be merged otherwise.
    for (auto& row : exitStatusMeanings)
        if (action == row.action)
            rows.push_back(&row);

    std::vector<ExitStatusLine> lines;

    for (size_t first = 0, next = 0; first < rows.size(); first = next)
    {
        // Compares the text, as equal literals need not share an address. next starts at first, so
        // each group holds at least one row and the loop ends.
        while (next < rows.size() && std::strcmp(rows[next]->sentence, rows[first]->sentence) == 0)
            ++next;

        // "11 to 13" for a run of statuses, "130, 143" for others, "0" for one.
        juce::StringArray statuses;
        // A range needs three or more statuses without a gap: 11, 12, 13 become "11 to 13", while
        // two stay a list even when consecutive.
        bool run = next - first > 2;

        for (auto i = first; i < next; ++i)
        {
            statuses.add(juce::String((int)rows[i]->status));
            run = run && (i == first || rows[i]->status == rows[i - 1]->status + 1);
        }

        lines.push_back(
            {run ? statuses[0] + " to " + statuses[statuses.size() - 1] : statuses.joinIntoString(", "),
             rows[first]->sentence});
    }

    return lines;
}
