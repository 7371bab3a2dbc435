// The command line, run in the test's own process: its usage and its mistakes, the status as text and as
// JSON with its exit status, and the removal, which asks first unless told not to.

#include "cli/CommandLine.h"
#include "engine/administrator/LoadAnswer.h"
#include "engine/status/StatusWords.h"
#include "support/StatusFixture.h"

#include <gtest/gtest.h>

#include "EngineGuard.h" // last: stops the build when a window header came before

namespace
{
/** The command line on a system whose removal runs the real script. */
class CommandLineTest : public RemovalTest
{
};
} // namespace

TEST_F(CommandLineTest, TheCommandLineTellsTheStatusAndRemoves)
{
    // Help and mistakes.
    auto help = runCommandLine({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.startsWith("usage: Vantrel\n")) << help.out;

    // It fits in a terminal of 80 columns.
    for (auto& line : juce::StringArray::fromLines(help.out))
        EXPECT_LE(line.length(), 80) << line;

    // Every action is in the usage, each with what goes with it (a synopsis goes on in lines indented
    // further), and each option only with those.
    auto synopses = help.out.upToFirstOccurrenceOf("\n\n", false, false).replace("\n           ", " ");

    for (auto* synopsis : {"Vantrel --install [--image PATH] [--sha256 HEX] [--yes] [--if-needed] "
                           "[--allow-untrusted] [--allow-unsupported-macos]\n",
                           "Vantrel --status [--json]\n", "Vantrel --ask-again\n",
                           "Vantrel --remove [--yes]\n", "Vantrel --profile [PATH] [--image PATH]\n",
                           "Vantrel --report [PATH]\n", "Vantrel --version [--json]\n", "Vantrel --help"})
        EXPECT_TRUE(synopses.contains(synopsis)) << synopsis << "\n" << synopses;

    const std::pair<juce::StringArray, const char*> mismatched[] = {
        {{"--status", "--yes"}, "--yes goes with --install or --remove"},
        {{"--install", "--json"}, "--json goes with --status"},
        {{"--status", "--image", "x.dmg"}, "--image goes with --install or --profile"},
        {{"--install", "--remove"}, "give one action at a time"},
        {{"--install", "--image", "", "--yes"}, "--image was given an empty path"},
        {{"--install", "--image", "  ", "--yes"}, "--image was given an empty path"},
        {{"--report", ""}, "--report was given an empty path"},
        {{"--report", "report.zip", "--json"}, "--json goes with --status"},
        {{"--report", "--status"}, "give one action at a time"},
    };

    for (auto& [args, says] : mismatched)
    {
        auto wrong = runCommandLine(args);
        EXPECT_EQ(wrong.status, 64);
        EXPECT_TRUE(wrong.err.contains(says)) << wrong.err;
    }

    for (auto args : {juce::StringArray{"--bogus"}, juce::StringArray{"--json"},
                      juce::StringArray{"--status", "--remove"}, juce::StringArray{"--status", "--yes"},
                      juce::StringArray{"status"}})
    {
        SCOPED_TRACE(args.joinIntoString(" "));
        auto wrong = runCommandLine(args);
        EXPECT_EQ(wrong.status, 64);
        EXPECT_TRUE(wrong.err.contains("usage: Vantrel\n")) << wrong.err;
        EXPECT_TRUE(wrong.out.isEmpty());
    }

    EXPECT_FALSE(CommandLine::hasAction({}));
    EXPECT_FALSE(CommandLine::hasAction({"-psn_0_12345"})) << "what Finder adds on old systems";
    EXPECT_TRUE(CommandLine::hasAction({"--status"}));

    // The status, as text and as JSON, with its exit status.
    auto none = runCommandLine({"--status"});
    EXPECT_EQ(none.status, 3);
    EXPECT_TRUE(none.out.startsWith("State: not-installed - ")) << none.out;

    install();
    auto json = runCommandLine({"--status", "--json"});
    EXPECT_EQ(json.status, 0) << "ready: macOS loads it when the interface is connected";
    EXPECT_EQ(juce::JSON::parse(json.out)["state"].toString(), "ready") << json.out;
    EXPECT_EQ(juce::JSON::parse(json.out)["approval"].toString(), "unknown");
    EXPECT_FALSE((bool)juce::JSON::parse(json.out)["interfaceConnected"]);
    EXPECT_TRUE(juce::JSON::parse(json.out)["restartPending"].isVoid());
    EXPECT_EQ(json.out.trimEnd(), StatusWords::toJson(DriverStatus::check()));

    LastLoadAnswer::save(LoadAnswer::Kind::approvalNeeded);
    json = runCommandLine({"--status", "--json"});
    EXPECT_EQ(json.status, 1);
    EXPECT_EQ(juce::JSON::parse(json.out)["state"].toString(), "waiting-for-approval") << json.out;
    EXPECT_EQ(juce::JSON::parse(json.out)["approval"].toString(), "needed");
    system.support.deleteRecursively();

    // Removal asks first, unless told not to.
    auto noTerminal = runCommandLine({"--remove"});
    EXPECT_EQ(noTerminal.status, 18);
    EXPECT_TRUE(noTerminal.err.contains("give --yes")) << noTerminal.err;

    auto answeredNo = runCommandLine({"--remove"}, juce::StringArray{"no"});
    EXPECT_EQ(answeredNo.status, 18);
    EXPECT_TRUE(answeredNo.out.contains("Remove the driver? [yes/no]"));
    EXPECT_TRUE(answeredNo.out.contains("Nothing was removed."));
    EXPECT_EQ(DriverStatus::checkFiles().countPresent(), 5);

    auto answeredYes = runCommandLine({"--remove"}, juce::StringArray{"yes"});
    EXPECT_EQ(answeredYes.status, 0) << answeredYes.err;
    EXPECT_TRUE(answeredYes.out.contains("  /Library/Extensions/Avid00Family.kext\n"))
        << "names each item first";
    EXPECT_TRUE(answeredYes.out.contains("The driver was removed:"));
    EXPECT_EQ(DriverStatus::checkFiles().countPresent(), 0);

    auto again = runCommandLine({"--remove", "--yes"});
    EXPECT_EQ(again.status, 0) << "nothing left to remove: what was asked for holds";
    EXPECT_TRUE(again.out.contains("The driver is not installed: there is nothing to remove.")) << again.out;

    install();
    system.onRunWithPermissions = nullptr;
    EXPECT_EQ(runCommandLine({"--remove", "--yes"}).status, 14) << "approval not given";
}
