// The time limit of the tools the program asks: a tool that does not answer in time is ended with
// everything it started, however it hangs and however much it writes meanwhile.

#include "platform/PosixProcess.h"
#include "support/Processes.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "EngineGuard.h" // last: stops the build when a window header came before

namespace
{
double millisecondsSince(double start)
{
    return juce::Time::getMillisecondCounterHiRes() - start;
}

constexpr int limitMs = 1000;

/** script run by /bin/sh, its standard error kept apart or in its output. */
ToolRun runShell(const char* script, bool separateErrors)
{
    return separateErrors ? runToolSeparately({"/bin/sh", "-c", script}) : runTool({"/bin/sh", "-c", script});
}
} // namespace

TEST(ToolTimeLimit, AToolThatDoesNotAnswerIsEndedAtTheLimitWithEverythingItStarted)
{
    struct Case
    {
        const char* name;
        const char* script;   // run as /bin/sh -c SCRIPT; prints "pid N" for each process it makes
        bool separateErrors;  // standard error kept apart (runToolSeparately)
        const char* answered; // what it wrote before it hung, which the answer keeps
    };

    const Case cases[] = {
        {"its process never ends", "echo pid $$; echo started; exec /bin/sleep 3600", false, "started"},
        {"it waits for a child that never ends", "/bin/sleep 3600 & echo pid $!; echo pid $$; wait", false,
         ""},
        {"it ends, but a child holds its output", "/bin/sleep 3600 & echo pid $!; echo done", false, "done"},
        {"its child holds standard error kept apart",
         "/bin/sleep 3600 >/dev/null & echo pid $!; echo pid $$; wait", true, ""},
        {"a grandchild holds its output", "(/bin/sleep 3600 & echo pid $!; wait) & echo pid $!; echo forked",
         false, "forked"},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ScopedToolTimeLimit limit(limitMs);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        auto run = runShell(c.script, c.separateErrors);
        const auto took = millisecondsSince(start);

        EXPECT_TRUE(run.timedOut) << run.describe();
        EXPECT_FALSE(run.succeeded()) << "an answer cut off at the limit is no answer";
        EXPECT_LT(took, limitMs + 1000) << "ended at its limit";
        EXPECT_TRUE(run.output.contains(c.answered)) << run.output;

        auto pids = printedPids(run.output);
        ASSERT_FALSE(pids.isEmpty()) << run.output;
        EXPECT_TRUE(allProcessesGone(pids)) << "every process of its group is ended: " << run.output;
    }
}

TEST(ToolTimeLimit, AToolThatWritesWithoutEndIsEndedAtTheLimitAndKeepsABoundedAnswer)
{
    struct Case
    {
        const char* name;
        const char* script;
        bool separateErrors;
    };

    const Case cases[] = {
        {"on standard output", "exec /usr/bin/yes", false},
        {"on standard error, kept apart", "exec /usr/bin/yes >&2", true},
        {"zeros on standard output", "exec /bin/cat /dev/zero", false},
        {"both, kept apart", "/usr/bin/yes >&2 & exec /usr/bin/yes", true},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ScopedToolTimeLimit limit(limitMs);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        auto run = runShell(c.script, c.separateErrors);

        EXPECT_TRUE(run.timedOut) << run.describe();
        EXPECT_LT(millisecondsSince(start), limitMs + 1000) << "the limit holds while it writes";
        EXPECT_LE(run.output.getNumBytesAsUTF8() + run.errorOutput.getNumBytesAsUTF8(),
                  (size_t)(4 * OutputCapture::defaultLimit))
            << "what is kept stays bounded";
    }
}

TEST(ToolTimeLimit, AToolThatAnswersInTimeIsReadWholeWhatItsChildrenWrote)
{
    ScopedToolTimeLimit limit(10000);

    // A child that writes after the tool itself has ended belongs to the answer: it is read to its end.
    auto late = runTool({"/bin/sh", "-c", "(/bin/sleep 0.3; echo late) & echo early"});
    EXPECT_FALSE(late.timedOut) << late.describe();
    EXPECT_TRUE(late.succeeded()) << late.describe();
    EXPECT_EQ(late.output, "early\nlate\n");

    // Standard error kept apart stays apart, and each is whole.
    auto apart = runToolSeparately({"/bin/sh", "-c", "echo out; echo err >&2; echo more"});
    EXPECT_TRUE(apart.succeeded()) << apart.describe();
    EXPECT_EQ(apart.output, "out\nmore\n");
    EXPECT_EQ(apart.errorOutput, "err\n");

    // Much output, read whole.
    auto lots = runTool({"/bin/sh", "-c", "/usr/bin/head -c 100000 /dev/zero | /usr/bin/tr '\\0' x"});
    EXPECT_TRUE(lots.succeeded());
    EXPECT_EQ(lots.output.length(), 100000);
}

TEST(ToolTimeLimit, OnlyAToolUnderALimitLeadsAGroupOfItsOwn)
{
    // The process group a tool runs in: field 5 of /proc/PID/stat.
    const juce::StringArray groupOf{"/bin/sh", "-c", "echo $$; /usr/bin/cut -d' ' -f5 /proc/$$/stat"};

    {
        ScopedToolTimeLimit limit(10000);
        auto lines = juce::StringArray::fromLines(runTool(groupOf).output.trim());
        ASSERT_EQ(lines.size(), 2);
        EXPECT_EQ(lines[1], lines[0]) << "under a limit: a group of its own, ended as one";
    }

    // Without a limit (the privileged runs: a password asked on the terminal reaches pkexec) it stays in
    // the program's group, as before.
    auto lines = juce::StringArray::fromLines(runTool(groupOf).output.trim());
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[1].getIntValue(), (int)getpgrp());
}

TEST(ToolTimeLimit, TheProgramsLimitIsOneSettingSaidInWords)
{
    EXPECT_EQ(ToolTimeLimit::getMs(), ToolTimeLimit::defaultMs);
    EXPECT_EQ(ToolTimeLimit::describe(), "20 seconds");

    ToolTimeLimit::setMs(1000);
    EXPECT_EQ(ToolTimeLimit::describe(), "1 second");
    ToolTimeLimit::setMs(2500);
    EXPECT_EQ(ToolTimeLimit::describe(), "2500 milliseconds");

    ToolTimeLimit::setMs(0);
    EXPECT_EQ(ToolTimeLimit::getMs(), ToolTimeLimit::defaultMs) << "0 is the default again";
}
