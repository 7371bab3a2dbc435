// The programs themselves, started as a user would start them: without a display, as over ssh; by the
// login item after the restart; with a tool that never answers.

#include "platform/PosixProcess.h"
#include "support/DemoRun.h"
#include "support/TestSupport.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

namespace
{
// Unsets both display variables through env, so the change reaches the started program and not the
// test process itself. The cache folder comes from the caller: runs given the same folder work on
// the same simulated Mac, which lets one run build on another.
CommandLineRun runWithoutDisplay(const juce::StringArray& command, const juce::File& cache)
{
    juce::StringArray argv{"/usr/bin/env",
                           "-u",
                           "DISPLAY",
                           "-u",
                           "WAYLAND_DISPLAY",
                           "XDG_CACHE_HOME=" + cache.getFullPathName(),
                           "XDG_STATE_HOME=" + cache.getFullPathName()};
    // The command goes last, because env takes the first word that is neither an option nor
    // NAME=value as the program to start.
    argv.addArray(command);
    auto run = runTool(argv);

    CommandLineRun result;
    // An exit keeps its status. Another outcome is moved far below zero, for example a status of 9
    // becomes -1009, so that it cannot be mistaken for an exit status a test expects.
    result.status = run.outcome == ToolRun::Outcome::exited ? run.status : -1000 - run.status;
    result.out = run.output;
    return result;
}
} // namespace

TEST(AfterTheRestart, TheDemoStartedByTheLoginItemOpensItsWindowAndTheItemIsUsedOnce)
{
    SandboxFolder cache;
    // DISPLAY is left alone here, unlike in runWithoutDisplay, because this demo has to open a
    // window. Both runs below share the environment and so the same simulated Mac.
    auto environment = juce::StringArray{"/usr/bin/env", "XDG_CACHE_HOME=" + cache.get().getFullPathName(),
                                         "XDG_STATE_HOME=" + cache.get().getFullPathName()};
    auto setUp = environment;
    // This run leaves the simulated Mac with the driver installed. The later start has no --fresh,
    // so it continues from what this one made.
    setUp.addArray({VANTREL_DEMO_BINARY, "--fresh", "--installed", "--firewire", "empty", "--status"});
    ASSERT_EQ(runTool(setUp).status, 0);

    auto item =
        cache / "vantrel-demo/sandbox/Home/Library/LaunchAgents/app.vantrel.installer.after-restart.plist";
    // An empty file will do: the test looks at whether the item exists, not at what it holds.
    // create() also makes the folders above it that are missing.
    ASSERT_TRUE(item.create());

    // Started as the login item starts it, with a display (the tests' virtual one).
    auto start = environment;
    start.addArray({VANTREL_DEMO_BINARY, "--after-restart"});
    juce::ChildProcess demo;
    ASSERT_TRUE(demo.start(start));

    // The result of the wait is not used, since the check below looks at the file again and fails
    // if the time ran out.
    waitUntil([&] { return !item.exists(); }, 30000);
    EXPECT_FALSE(item.exists()) << "used once: removed on that run";
    // Checked after the item is gone, so it shows that the demo went on running after using the
    // item and did not merely remove it and exit.
    EXPECT_TRUE(demo.isRunning()) << "and the window stays for the user";
    // Destroying a juce::ChildProcess does not end its process, so without this the demo would
    // outlive the test and its cache folder.
    demo.kill();
}

TEST(WithoutADisplay, ActionsRunAndTheWindowSaysWhatItNeeds)
{
    SandboxFolder cache;

    // One command line with the exit status it must give and a part of what it must print. The
    // name serves as the trace shown with a failure.
    struct Case
    {
        const char* name;
        juce::StringArray command;
        int status;
        const char* says;
    };

    // The order matters, as the rows share one cache. A row without --fresh continues from the
    // rows before it: the install row leaves a driver waiting for approval, the --status row after
    // it reads that, --remove takes the driver away, and the next --status finds not-installed.
    // Put a new row with --fresh before or after that sequence, not inside it.
    const Case cases[] = {
        {"Vantrel --status", {VANTREL_APP_BINARY, "--status"}, 3, "State: not-installed"},
        {"Vantrel --status --json",
         {VANTREL_APP_BINARY, "--status", "--json"},
         3,
         "\"state\": \"not-installed\""},
        {"Vantrel --help", {VANTREL_APP_BINARY, "--help"}, 0, "usage: Vantrel"},
        {"Vantrel --nonsense", {VANTREL_APP_BINARY, "--nonsense"}, 64, "unknown option: --nonsense"},
        {"Vantrel", {VANTREL_APP_BINARY}, 69, "needs a display"},
        {"vantrel-demo --installed --loaded yes --status",
         {VANTREL_DEMO_BINARY, "--fresh", "--installed", "--loaded", "yes", "--status"},
         0,
         "State: working"},
        {"vantrel-demo --installed --firewire empty --status: ready",
         {VANTREL_DEMO_BINARY, "--fresh", "--installed", "--firewire", "empty", "--status"},
         0,
         "FireWire: a bus with no device on it"},
        {"vantrel-demo --installed --loaded no --firewire none --status: ready, no approval advice",
         {VANTREL_DEMO_BINARY, "--fresh", "--installed", "--loaded", "no", "--firewire", "none", "--status"},
         0,
         "State: ready - The driver is installed; macOS loads it when the 003 / 002 is connected"},
        {"vantrel-demo --installed --loaded no --firewire interface --status",
         {VANTREL_DEMO_BINARY, "--fresh", "--installed", "--loaded", "no", "--firewire", "interface",
          "--status"},
         1,
         "State: connected-not-loaded"},
        // The simulated Mac started before the installation: its answer holds for the status after it.
        {"vantrel-demo --fresh --install --yes",
         {VANTREL_DEMO_BINARY, "--fresh", "--install", "--yes"},
         16,
         "macOS waits for the user's approval"},
        {"vantrel-demo --firewire empty --status, right after the installation",
         {VANTREL_DEMO_BINARY, "--firewire", "empty", "--status"},
         1,
         "State: waiting-for-approval"},
        {"vantrel-demo --hold-at bogus",
         {VANTREL_DEMO_BINARY, "--hold-at", "bogus", "--status"},
         64,
         "--hold-at takes admin, download, check, stage, feed, extract, swap, load"},
        {"vantrel-demo --help lists the demo's options too",
         {VANTREL_DEMO_BINARY, "--help"},
         0,
         "--hold-at POINT"},
        {"vantrel-demo --remove --yes",
         {VANTREL_DEMO_BINARY, "--remove", "--yes"},
         0,
         "The driver was removed:"},
        {"vantrel-demo --status after the removal",
         {VANTREL_DEMO_BINARY, "--status", "--json"},
         3,
         "\"state\": \"not-installed\""},
        {"vantrel-demo", {VANTREL_DEMO_BINARY}, 69, "needs a display"},
    };

    // The checks are EXPECTs, so the later rows still run after a mismatch. When the install row
    // fails, look at it first, because the rows that build on it may fail with it.
    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto run = runWithoutDisplay(c.command, cache.get());
        EXPECT_EQ(run.status, c.status) << run.out;
        EXPECT_TRUE(run.out.contains(c.says)) << run.out;
    }
}

TEST(ProgramStart, TheDemosHelpFitsATerminalOf80ColumnsAsTheProgramsDoes)
{
    SandboxFolder cache;
    auto run = runWithoutDisplay({VANTREL_DEMO_BINARY, "--help"}, cache.get());
    EXPECT_EQ(run.status, 0) << run.out;
    // Ends the test when the output is not the demo's help. Without this, empty output would pass
    // the loop below, which would find no line that is too long.
    ASSERT_TRUE(run.out.contains("--from-report FILE")) << run.out;

    // The lines that say where this copy keeps its simulated Mac hold paths of this machine: not help.
    for (auto& line : juce::StringArray::fromLines(run.out))
    {
        if (!line.startsWith("vantrel-demo: "))
        {
            // length() counts characters, not bytes, so a line of 80 characters passes and one of
            // 81 fails, whatever their size in UTF-8.
            EXPECT_LE(line.length(), 80) << line;
        }
    }
}

TEST(StatusOnTheCommandLine, AToolThatNeverAnswersEndsWithUnknownNamingIt)
{
    // The first column is the name --hang takes, the second the words the user reads for the same
    // tool. A tool renamed in either place needs its row changed.
    const struct
    {
        const char* tool;
        const char* named;
    } rows[] = {
        {"codesign", "codesign (the driver's signature)"},
        {"loaded-kexts", "kextstat (whether macOS has loaded the driver)"},
        {"firewire", "system_profiler (the FireWire bus)"},
    };

    for (auto& row : rows)
    {
        SCOPED_TRACE(row.tool);
        Demo demo;
        // The limit of 1 given here is the "1 second" expected in the message below, so the two
        // must change together. It also keeps the three hanging runs short.
        auto ran = demo.run({"--fresh", "--installed", "--hang", row.tool, "--time-limit", "1", "--status"});
        EXPECT_EQ(ran.status, 4) << ran.output;
        EXPECT_TRUE(ran.output.contains("State: unknown")) << ran.output;
        EXPECT_TRUE(ran.output.contains(juce::String(row.named) + " did not answer within 1 second"))
            << ran.output;
    }
}
