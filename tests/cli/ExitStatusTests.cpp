// The command line's exit statuses: the table in the code, what --help lists from it, and README.md's
// tables, which must say the same, cell for cell.

#include "cli/CommandLine.h"
#include "engine/base/StopRequest.h"

#include <csignal>
#include <gtest/gtest.h>
#include <map>

#include "EngineGuard.h" // last: stops the build when a window header came before

namespace
{
/** A status after an action ("" for any action, or none). */
using Cell = std::pair<int, juce::String>;

/** What README.md's tables of exit statuses say ("| exit status | `--install` | …": a row per status, or
    per statuses with the same cells, "130, 143"; a column per action, "any action, or none" for those
    that end any), by status and action. */
std::map<Cell, juce::String> readmeCells(const juce::String& readme)
{
    std::map<Cell, juce::String> cells;
    juce::StringArray actions; // the columns of the table being read; empty outside one

    auto cellsOf = [](const juce::String& line)
    {
        juce::StringArray row;
        row.addTokens(line.trim().substring(1).dropLastCharacters(1), "|", {});
        row.trim();
        return row;
    };

    for (auto& line : juce::StringArray::fromLines(readme))
    {
        if (!line.startsWith("|"))
        {
            actions.clear();
            continue;
        }

        auto row = cellsOf(line);

        if (row[0] == "exit status")
        {
            for (int i = 1; i < row.size(); ++i)
                actions.add(row[i] == "any action, or none" ? juce::String() : row[i].removeCharacters("`"));

            continue;
        }

        if (actions.isEmpty() || row[0].startsWith("---"))
            continue;

        EXPECT_EQ(row.size(), actions.size() + 1) << line;

        for (auto& status : juce::StringArray::fromTokens(row[0], ",", {}))
        {
            EXPECT_TRUE(status.trim().containsOnly("0123456789") && status.trim().isNotEmpty()) << line;

            for (int i = 1; i < row.size() && i <= actions.size(); ++i)
                if (row[i].isNotEmpty())
                    cells[{status.trim().getIntValue(), actions[i - 1]}] = row[i];
        }
    }

    return cells;
}
} // namespace

TEST(ExitStatusTest, TheReadmeSaysWhatTheTableSays)
{
    auto readme = juce::File(VANTREL_README).loadFileAsString();
    ASSERT_TRUE(readme.isNotEmpty()) << VANTREL_README;
    auto told = readmeCells(readme);
    std::map<Cell, juce::String> meant;

    for (auto& row : CommandLine::exitStatusMeanings)
        meant[{(int)row.status, row.action}] = row.sentence;

    for (auto& [cell, sentence] : meant)
    {
        SCOPED_TRACE("exit status " + juce::String(cell.first) + " of " +
                     (cell.second.isEmpty() ? "any action" : cell.second));
        auto found = told.find(cell);

        if (found == told.end())
            ADD_FAILURE() << "README.md's tables of exit statuses do not have it; the code says: "
                          << sentence;
        else
            EXPECT_EQ(found->second, sentence) << "README.md says otherwise than the code";
    }

    for (auto& [cell, sentence] : told)
        EXPECT_TRUE(meant.count(cell) == 1) << "README.md gives exit status " << cell.first << " of "
                                            << (cell.second.isEmpty() ? "any action" : cell.second) << " (\""
                                            << sentence << "\"), which the code does not have";
}

TEST(ExitStatusTest, TheHelpListsEachActionsStatusesFromTheTable)
{
    // Every action the table names is one of the command line's own.
    for (auto& row : CommandLine::exitStatusMeanings)
        EXPECT_TRUE(*row.action == 0 || CommandLine::checkArguments({row.action}).isEmpty()) << row.action;

    // Statuses that follow each other with one sentence share a line.
    const struct
    {
        const char* action;
        const char* statuses;
        const char* sentence;
    } lines[] = {
        {"--profile", "11 to 13", "as `--install`"},
        {"--install", "11", "download failed"},
        {"--install", "130, 143",
         "stopped by SIGINT (Ctrl-C) or SIGTERM before the administrator step: nothing installed (once that "
         "step "
         "has begun, it is finished)"},
        {"--report", "28", "the report could not be written"},
        {"", "64",
         "an unknown option, an option given without an action it goes with, two actions, an empty path "
         "after "
         "`--image`, `--profile` or `--report`, or `--sha256` without 64 hexadecimal digits (the usage is "
         "printed)"},
    };

    for (auto& line : lines)
    {
        SCOPED_TRACE(juce::String(line.action) + " " + line.statuses);
        auto listed = CommandLine::exitStatusLinesOf(line.action);
        auto found = std::find_if(listed.begin(), listed.end(),
                                  [&](auto& each) { return each.statuses == line.statuses; });
        ASSERT_NE(found, listed.end());
        EXPECT_EQ(found->sentence, line.sentence);
    }

    // --help lists them in each action's paragraph, each sentence (without the README's backticks) beside
    // its statuses, folded in lines of its own.
    auto help = CommandLine::getUsage("Vantrel");
    juce::StringArray paragraphs;
    paragraphs.addTokens(help.replace("\n\n", "\f"), "\f", {});

    for (auto* action : {"--install", "--status", "--ask-again", "--remove", "--profile", "--report", ""})
    {
        auto heading =
            *action != 0 ? juce::String(action) + ": " : juce::String("Any action, or none, ends with:");
        auto paragraph = std::find_if(paragraphs.begin(), paragraphs.end(),
                                      [&](auto& each) { return each.startsWith(heading); });
        ASSERT_NE(paragraph, paragraphs.end()) << heading << "\n" << help;
        auto unfolded = paragraph->replace("\n              ", " ") + "\n";

        for (auto& line : CommandLine::exitStatusLinesOf(action))
            EXPECT_TRUE(unfolded.contains("\n" + ("    " + line.statuses).paddedRight(' ', 14) +
                                          line.sentence.removeCharacters("`") + "\n"))
                << action << " " << line.statuses << "\n"
                << *paragraph;
    }
}

TEST(ExitStatusTest, AStopEndsWithTheStatusOfItsSignal)
{
    EXPECT_EQ(StopRequest::exitStatusFor(SIGINT), CommandLine::stoppedByInterrupt);
    EXPECT_EQ(StopRequest::exitStatusFor(SIGTERM), CommandLine::stoppedByTermination);
}
