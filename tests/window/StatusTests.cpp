// The driver's status, its removal and the command line. (One file: the status's states, the removal and
// the command line all stand on the same fixture, a system whose root holds as much of the driver as the
// test puts there, and its removal by the real script in a sandbox.)

#include "cli/Actions.h"
#include "cli/CommandLine.h"
#include "engine/Removal.h"
#include "engine/administrator/AdministratorRecord.h"
#include "engine/status/AfterRestart.h"
#include "engine/status/StatusWords.h"
#include "platform/PosixProcess.h"
#include "simulation/SimulatedPlatform.h"
#include "support/DemoRun.h"
#include "support/MacOutputs.h"
#include "support/Surface.h"
#include "support/TestSupport.h"
#include "window/MainComponent.h"
#include "window/StatusView.h"
#include "window/pages/Pages.h"

#include <gtest/gtest.h>
#include <sstream>

namespace
{
/** A system whose root holds as much of the driver as the test puts there. */
class StatusTest : public ::testing::Test
{
public:
    void SetUp() override { ASSERT_TRUE(makeFixture(fixtures.get())); }

    /** Puts the fixture's items, or those named, below the system's root. */
    void install(std::initializer_list<int> only = {0, 1, 2, 3, 4})
    {
        SandboxFolder payload;
        ASSERT_TRUE(runProcess({"/usr/bin/bsdtar", "-xf",
                                (fixtures / "Avid 003 Family Installer.pkg").getFullPathName(), "-C",
                                payload.get().getFullPathName()}));
        ASSERT_TRUE(
            runProcess({"/usr/bin/bsdtar", "-xf",
                        (payload / "com.avid.00family.macos.installer_0.pkg/Payload").getFullPathName(), "-C",
                        payload.get().getFullPathName()}));

        for (auto index : only)
        {
            auto& item = DriverFiles::getItems()[(size_t)index];
            auto target = system.root.getChildFile(item.path);
            ASSERT_TRUE(target.getParentDirectory().createDirectory());
            auto source = payload.get().getChildFile(item.path);
            ASSERT_TRUE(item.isFolder ? source.copyDirectoryTo(target) : source.copyFileTo(target));
        }
    }

    SandboxFolder fixtures;
    FakePlatform system;
    ScopedPlatform scope{system};
};
} // namespace

TEST_F(StatusTest, EachStateIsToldFromTheFilesAndTheQueries)
{
    using State = DriverStatus::State;

    struct Case
    {
        const char* name;
        std::function<void(StatusTest&)> arrange;
        State state;
        int exitStatus;
        const char* problem;
    };

    const Case cases[] = {
        {"nothing installed", [](StatusTest&) {}, State::notInstalled, 3, ""},
        {"installed and loaded",
         [](StatusTest& t)
         {
             t.install();
             t.system.loadedKextAnswer = ranWithStatus(0, kextRow(kextId));
         },
         State::working, 0, ""},
        // A driver for a device is loaded when the device appears: not loaded, with nothing on the bus and
        // nothing known of an approval, is ready.
        {"installed, not loaded, nothing on the bus", [](StatusTest& t) { t.install(); }, State::ready, 0,
         ""},
        {"installed, not loaded, the interface on the bus",
         [](StatusTest& t)
         {
             t.install();
             t.system.fireWireAnswer = ranWithStatus(0, fireWireReport(busWithDevice));
         },
         State::connectedNotLoaded, 1, ""},
        {"macOS asked for the user's approval since the system started",
         [](StatusTest& t)
         {
             t.install();
             LastLoadAnswer::save(LoadAnswer::Kind::approvalNeeded);
         },
         State::waitingForApproval, 1, ""},
        {"the same, with the interface on the bus",
         [](StatusTest& t)
         {
             t.install();
             t.system.fireWireAnswer = ranWithStatus(0, fireWireReport(busWithDevice));
             LastLoadAnswer::save(LoadAnswer::Kind::approvalNeeded);
         },
         State::waitingForApproval, 1, ""},
        // A restart never gives the approval: macOS still waits for it.
        {"macOS asked for approval before the last restart",
         [](StatusTest& t)
         {
             t.install();
             LastLoadAnswer::save(LoadAnswer::Kind::approvalNeeded);
             t.system.bootTime = juce::Time::getCurrentTime() + juce::RelativeTime::minutes(1);
         },
         State::waitingForApproval, 1, ""},
        // The restart it asked for is done: the driver loads when the interface appears.
        {"macOS asked for a restart before the last restart",
         [](StatusTest& t)
         {
             t.install();
             LastLoadAnswer::save(LoadAnswer::Kind::restartNeeded);
             t.system.bootTime = juce::Time::getCurrentTime() + juce::RelativeTime::minutes(1);
         },
         State::ready, 0, ""},
        {"on macOS 26, installed",
         [](StatusTest& t)
         {
             t.install();
             t.system.osType = 0x100;
             t.system.osName = "Mac OSX 26.2";
             t.system.systemTexts["kern.osrelease"] = "25.2.0";
         },
         State::unsupportedMacOS, 6, ""},
        {"on macOS 26 seen as 16.0, nothing installed",
         [](StatusTest& t)
         {
             t.system.osType = 0x100;
             t.system.osName = "Mac OSX 16.0";
         },
         State::unsupportedMacOS, 6, ""},
        {"allowed and built for the next start",
         [](StatusTest& t)
         {
             t.install();
             LastLoadAnswer::save(LoadAnswer::Kind::restartNeeded);
         },
         State::waitingForRestart, 1, ""},
        // Whether a restart came since cannot be told: an approval still needed is needed whatever came,
        // a restart asked for may have happened.
        {"when the system started cannot be told, approval needed",
         [](StatusTest& t)
         {
             t.install();
             LastLoadAnswer::save(LoadAnswer::Kind::approvalNeeded);
             t.system.bootTime.reset();
         },
         State::waitingForApproval, 1, ""},
        {"when the system started cannot be told, restart needed",
         [](StatusTest& t)
         {
             t.install();
             LastLoadAnswer::save(LoadAnswer::Kind::restartNeeded);
             t.system.bootTime.reset();
         },
         State::ready, 0, ""},
        {"a kext without its executable",
         [](StatusTest& t)
         {
             t.install();
             t.system.root.getChildFile("Library/Extensions/Avid00Family.kext/Contents/MacOS/Avid00Family")
                 .deleteFile();
         },
         State::damaged, 5, ""},
        {"a kext without its Info.plist",
         [](StatusTest& t)
         {
             t.install();
             t.system.root.getChildFile("Library/Extensions/Avid00Family.kext/Contents/Info.plist")
                 .deleteFile();
         },
         State::damaged, 5, ""},
        {"only the kext", [](StatusTest& t) { t.install({3}); }, State::partlyInstalled, 2, ""},
        {"all but the kext",
         [](StatusTest& t) {
             t.install({0, 1, 2, 4});
         },
         State::partlyInstalled, 2, ""},
        {"the loaded query failed",
         [](StatusTest& t)
         {
             t.install();
             t.system.loadedKextAnswer = ranWithStatus(71, "kextstat: something went wrong");
         },
         State::unknown, 4, "exit status 71"},
        {"the loaded query answered garbage",
         [](StatusTest& t)
         {
             t.install();
             t.system.loadedKextAnswer = ranWithStatus(0, "what is this");
         },
         State::unknown, 4, "cannot read: what is this"},
        {"the kext's Info.plist is unreadable",
         [](StatusTest& t)
         {
             t.install();
             t.system.root.getChildFile("Library/Extensions/Avid00Family.kext/Contents/Info.plist")
                 .replaceWithText("?");
         },
         State::damaged, 5, ""},
    };

    const auto emptyBus = system.fireWireAnswer;

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        system.root.deleteRecursively();
        system.root.createDirectory();
        system.support.deleteRecursively();
        system.loadedKextAnswer = ranWithStatus(0, {});
        system.fireWireAnswer = emptyBus;
        system.bootTime = juce::Time::getCurrentTime() - juce::RelativeTime::hours(1);
        system.osType = 0x10f;
        system.osName = "Mac OSX 10.15.7";
        system.systemTexts.clear();
        c.arrange(*this);

        auto status = DriverStatus::check();
        EXPECT_EQ(decide(status).state, c.state) << StatusWords::toText(status);
        EXPECT_EQ(CommandLine::Actions::exitStatusFor(status), c.exitStatus);
        EXPECT_TRUE(decide(status).problem.contains(c.problem)) << decide(status).problem;
        EXPECT_TRUE(
            StatusWords::toText(status).startsWith("State: " + StatusWords::stateName(status) + " - "))
            << StatusWords::toText(status);
    }
}

TEST_F(StatusTest, TheChecklistAndTheJsonSayTheSame)
{
    install({0, 1, 3, 4});
    system.fireWireAnswer = ranWithStatus(0, fireWireReport(busWithDevice));

    auto status = DriverStatus::check();
    EXPECT_EQ(juce::StringArray::fromLines(StatusWords::toText(status)),
              juce::StringArray(
                  {"State: partly-installed - The driver is only partly installed: 1 of its 5 parts are "
                   "missing.",
                   "Installed: /Library/Application Support/Avid/{F4CDDB0D-C92E-4914-82D7-178F384992DF}",
                   "Installed: /Library/Application Support/Digidesign/DHS",
                   "Missing: /Library/Audio/MIDI Drivers/Avid 003 Family.plugin",
                   "Installed: /Library/Extensions/Avid00Family.kext",
                   "Installed: /Library/LaunchAgents/com.avid.00family.helper.plist",
                   "Kext: com.avid.driver.Avid00Family, version 11.1.5", "Team: AB12CD34EF",
                   "Approval: unknown", "Loaded: no", "FireWire: Digi 003"}));

    auto json = juce::JSON::parse(StatusWords::toJson(status));
    ASSERT_TRUE(json.isObject()) << StatusWords::toJson(status);
    EXPECT_FALSE(StatusWords::toJson(status).containsChar('\n')) << "one line";
    EXPECT_EQ(json["state"].toString(), "partly-installed");
    EXPECT_EQ(json["bundleIdentifier"].toString(), kextId);
    EXPECT_EQ(json["version"].toString(), "11.1.5");
    EXPECT_EQ(json["teamIdentifier"].toString(), "AB12CD34EF");
    EXPECT_TRUE(json.getDynamicObject()->hasProperty("kextPolicyProfile"));
    EXPECT_TRUE(json["kextPolicyProfile"].isVoid()) << "cannot be read without administrator rights";
    EXPECT_TRUE(json["loaded"].isBool());
    EXPECT_FALSE((bool)json["loaded"]);
    ASSERT_EQ(json["items"].size(), 5);
    EXPECT_EQ(json["items"][2]["path"].toString(), "/Library/Audio/MIDI Drivers/Avid 003 Family.plugin");
    EXPECT_FALSE((bool)json["items"][2]["present"]);
    EXPECT_TRUE((bool)json["items"][3]["present"]);
    EXPECT_TRUE((bool)json["firewire"]["bus"]);
    EXPECT_EQ(json["firewire"]["devices"].size(), 1);
    EXPECT_EQ(json["firewire"]["devices"][0].toString(), "Digi 003");

    // What is not known is null.
    system.root.deleteRecursively();
    system.fireWireAnswer = ranWithStatus(1, "system_profiler: no");
    auto unknown = juce::JSON::parse(StatusWords::toJson(DriverStatus::check()));
    EXPECT_TRUE(unknown["bundleIdentifier"].isVoid());
    EXPECT_TRUE(unknown["version"].isVoid());
    EXPECT_TRUE(unknown["teamIdentifier"].isVoid());
    EXPECT_TRUE(unknown["loaded"].isVoid());
    EXPECT_TRUE(unknown["firewire"]["bus"].isVoid());
    EXPECT_EQ(unknown["state"].toString(), "not-installed");
}

// Removal, by the real script in a sandbox.

namespace
{
class RemovalTest : public StatusTest
{
public:
    void SetUp() override
    {
        StatusTest::SetUp();
        system.root = sandboxRoot.get();
        system.onRunWithPermissions = [this](const juce::String& tool, const juce::StringArray& args,
                                             const std::function<void()>& started, const LineCallback& onLine)
        {
            script = args[args.indexOf("-c") + 1];
            return runScriptInSandbox(system.root, tool, args, started, {}, onLine);
        };
    }

    /** Every path below the root (but for the sandbox's own /private and the scripts' record in
        /Library/Logs, which every run adds to), with its contents for files. */
    juce::StringArray snapshot()
    {
        juce::StringArray found;

        for (auto& file : system.root.findChildFiles(juce::File::findFilesAndDirectories, true, "*"))
            if (!file.getRelativePathFrom(system.root).startsWith("private") &&
                !file.getRelativePathFrom(system.root).startsWith("Library/Logs"))
                found.add(file.getRelativePathFrom(system.root) +
                          (file.existsAsFile() ? "=" + file.loadFileAsString() : ""));

        found.sort(false);
        return found;
    }

    juce::String commands() { return getSandboxCommandLog(system.root).loadFileAsString(); }

    SandboxFolder sandboxRoot;
    juce::String script;
};
} // namespace

TEST_F(RemovalTest, RemovesExactlyTheDriversItemsAndNothingElse)
{
    // Someone else's files beside the driver's, and the folders they share.
    ASSERT_TRUE(system.root.getChildFile("Library/Extensions/Other.kext/Contents/Info.plist").create());
    for (auto* path :
         {"Library/LaunchAgents/com.other.plist", "Library/Application Support/Avid/Other/keep.txt"})
        ASSERT_TRUE(system.root.getChildFile(path).create());

    ASSERT_TRUE(system.root.getChildFile("Library/LaunchAgents/com.other.plist").replaceWithText("other"));
    ASSERT_TRUE(
        system.root.getChildFile("Library/Application Support/Avid/Other/keep.txt").replaceWithText("keep"));
    install();
    auto others = snapshot();

    ASSERT_TRUE(AfterRestart::add().wasOk());
    auto result = Removal::run();
    ASSERT_TRUE(result.succeeded()) << result.message;
    EXPECT_FALSE(AfterRestart::getLoginItem().exists()) << "nothing to check after the restart now";
    EXPECT_EQ(result.items.size(), 5);
    EXPECT_TRUE(result.message.startsWith("The driver was removed:\n/Library/Application Support/Avid/"));
    EXPECT_TRUE(result.message.endsWith(
        "Restart your computer to finish: macOS lets go of the driver at the restart."));

    EXPECT_EQ(DriverStatus::checkFiles().countPresent(), 0);
    auto after = snapshot();

    for (auto& path : after)
        EXPECT_TRUE(others.contains(path)) << "added or changed: " << path;

    EXPECT_TRUE(AdministratorRecord::getFile().loadFileAsString().contains("@vantrel result removed"));

    for (auto& path :
         {"Library/Extensions/Other.kext/Contents/Info.plist=", "Library/LaunchAgents/com.other.plist=other",
          "Library/Application Support/Avid/Other/keep.txt=keep"})
        EXPECT_TRUE(after.contains(path)) << path;

    // Unloaded by its identifier, the helper stopped in the console user's session, the cache told.
    auto log = commands();
    EXPECT_TRUE(log.contains("kextunload -b com.avid.driver.Avid00Family\n")) << log;
    EXPECT_TRUE(log.contains("launchctl bootout gui/501 " + system.root.getFullPathName() +
                             "/Library/LaunchAgents/com.avid.00family.helper.plist\n"))
        << log;
    auto lines = juce::StringArray::fromLines(log.trim());
    EXPECT_EQ(lines[lines.size() - 3], "touch " + system.root.getFullPathName() + "/Library/Extensions")
        << log;
    EXPECT_EQ(lines[lines.size() - 2], "kextcache --prune-staging")
        << "the staged copy goes too, and only the staged copies whose original has gone\n"
        << log;
    EXPECT_EQ(lines[lines.size() - 1],
              "rm -f " + system.root.getFullPathName() + "/private/var/run/vantrel.lock")
        << "the lock goes last\n"
        << log;

    auto installLog = system.logs.getChildFile("install.log").loadFileAsString();
    EXPECT_TRUE(installLog.contains(", removal started ")) << installLog;
    EXPECT_TRUE(installLog.contains("---- The script run as administrator\n" + script));
    EXPECT_TRUE(installLog.contains("Result: removed /Library/Application Support/Avid/"));
}

TEST_F(RemovalTest, AnItemReplacedByALinkStopsItWithNothingRemoved)
{
    install();
    SandboxFolder elsewhere;
    auto precious = elsewhere / "precious";
    ASSERT_TRUE(precious.createDirectory());
    ASSERT_TRUE(precious.getChildFile("keep.txt").replaceWithText("keep"));
    auto agents = system.root.getChildFile("Library/Audio/MIDI Drivers/Avid 003 Family.plugin");
    ASSERT_TRUE(agents.deleteRecursively());
    ASSERT_TRUE(precious.createSymbolicLink(agents, true));
    auto before = snapshot();

    auto result = Removal::run();
    EXPECT_FALSE(result.succeeded());
    // (The sandbox puts its own root before the script's paths, in its messages too.)
    EXPECT_TRUE(
        result.message.startsWith("The driver could not be removed.\n\n" + system.root.getFullPathName() +
                                  "/Library/Audio/MIDI Drivers/Avid 003 Family.plugin is a symbolic link; "
                                  "nothing was removed."))
        << result.message;
    EXPECT_EQ(snapshot(), before);
    EXPECT_FALSE(commands().contains("kextunload")) << "nothing is done at all";
    EXPECT_EQ(precious.getChildFile("keep.txt").loadFileAsString(), "keep");
}

TEST_F(RemovalTest, WhatAnInterruptedRunSetAsideIsPutBackAndRemovedWithTheRest)
{
    // An installation killed during the swap: one item set aside in its staging folder, its place empty.
    // What is there when the removal starts is four items; the script first puts the fifth back.
    struct Case
    {
        const char* name;
        int asideItem;
    };

    const Case cases[] = {
        {"the kext set aside", 3}, {"the support folder set aside", 0}, {"the helper set aside", 4}};

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        system.root.deleteRecursively();
        system.root.createDirectory();
        install();
        auto& item = DriverFiles::getItems()[(size_t)c.asideItem];
        auto stage = system.root.getChildFile("Library/.vantrel-stage.Kx81Qa");
        ASSERT_TRUE(stage.getChildFile("new").createDirectory());
        ASSERT_TRUE(stage.getChildFile("old").createDirectory());
        ASSERT_TRUE(
            system.root.getChildFile(item.path).moveFileTo(stage.getChildFile("old/" + item.getName())));
        ASSERT_EQ(DriverStatus::checkFiles().countPresent(), 4);

        auto result = Removal::run();
        ASSERT_TRUE(result.succeeded()) << result.message;
        EXPECT_EQ(result.items.size(), 5) << "the item put back is removed and named too";
        EXPECT_TRUE(result.items.contains(item.getInstalledPath())) << result.items.joinIntoString("\n");
        EXPECT_TRUE(result.message.contains(item.getInstalledPath())) << result.message;
        EXPECT_EQ(DriverStatus::checkFiles().countPresent(), 0);
        EXPECT_FALSE(stage.exists());
        EXPECT_EQ(decide(DriverStatus::checkFiles()).state, DriverStatus::State::notInstalled);
    }
}

TEST(RemovalResultLine, IsRemovedOnlyWhenTheScriptSaysSoAndNamesWhatIsLeftOtherwise)
{
    auto incomplete =
        ScriptResult::read("@vantrel removing /Library/Extensions/Avid00Family.kext\n"
                           "/Library/Extensions/Avid00Family.kext is still there.\n"
                           "@vantrel result incomplete /Library/Extensions/Avid00Family.kext\n");
    EXPECT_EQ(incomplete.kind, ScriptResult::Kind::incomplete);
    EXPECT_EQ(incomplete.path, "/Library/Extensions/Avid00Family.kext");
    EXPECT_TRUE(incomplete.withEnding("x").contains("Administrator step: it ended with a driver file still "
                                                    "there (/Library/Extensions/Avid00Family.kext)."));
    // A holder that could not be read is never "process 0".
    auto unknownHolder = ScriptResult::read("@vantrel result lock-held 0\n");
    EXPECT_EQ(unknownHolder.kind, ScriptResult::Kind::lockHeld);
    EXPECT_FALSE(unknownHolder.describeOtherRun("changed").contains("process"))
        << unknownHolder.describeOtherRun("changed");
    EXPECT_FALSE(unknownHolder.describe().contains("process"));
    EXPECT_EQ(ScriptOutput::removingItems("@vantrel removing /a b\nother\n@vantrel removing /c\n"),
              juce::StringArray({"/a b", "/c"}));
}

TEST_F(RemovalTest, OnlyWhatIsThereIsRemovedAndTheRestAdaptsToWhatIsKnown)
{
    struct Case
    {
        const char* name;
        std::initializer_list<int> installed;
        juce::String version;
        int consoleUser;
        bool unreadablePlist;
        juce::StringArray expectedInLog, notInLog;
    };

    const Case cases[] = {
        {"10.15, all",
         {0, 1, 2, 3, 4},
         "10.15.7",
         501,
         false,
         {"kextunload -b com.avid.driver.Avid00Family", "launchctl bootout gui/501",
          "kextcache --prune-staging"},
         {"kmutil", "kextcache --clear-staging"}},
        {"13, all",
         {0, 1, 2, 3, 4},
         "13.6",
         501,
         false,
         {"kmutil unload -b com.avid.driver.Avid00Family", "kmutil clear-staging"},
         {"kextunload", "kextcache"}},
        {"nobody at the screen", {0, 1, 2, 3, 4}, "10.15.7", -1, false, {"kextunload"}, {"launchctl"}},
        {"the kext's identity unreadable",
         {3},
         "10.15.7",
         501,
         true,
         {"kextunload /"},
         {"kextunload -b", "launchctl"}},
        {"13, identity unreadable", {3}, "13.6", 501, true, {"kmutil unload -p /"}, {}},
        {"no kext, no helper", {0, 1}, "10.15.7", 501, false, {"rm -rf"}, {"kextunload", "launchctl"}},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        system.root.deleteRecursively();
        system.root.createDirectory();
        getSandboxCommandLog(system.root).deleteFile();
        system.osName = "Mac OSX " + c.version;
        system.consoleUser = c.consoleUser;
        install(c.installed);

        if (c.unreadablePlist)
            system.root.getChildFile("Library/Extensions/Avid00Family.kext/Contents/Info.plist")
                .replaceWithText("?");

        auto result = Removal::run();
        ASSERT_TRUE(result.succeeded()) << result.message;
        EXPECT_EQ(result.items.size(), (int)c.installed.size());
        EXPECT_EQ(DriverStatus::checkFiles().countPresent(), 0);

        for (auto& text : c.expectedInLog)
            EXPECT_TRUE(commands().contains(text)) << text << "\n" << commands();

        for (auto& text : c.notInLog)
            EXPECT_FALSE(commands().contains(text)) << text << "\n" << commands();
    }

    system.root.deleteRecursively();
    auto nothing = Removal::run();
    EXPECT_EQ(nothing.outcome, RemovalResult::Outcome::nothingInstalled);
    EXPECT_FALSE(nothing.succeeded());
}

TEST_F(RemovalTest, ARefusedApprovalRemovesNothing)
{
    install();
    system.onRunWithPermissions = nullptr; // the fake refuses
    auto before = snapshot();
    auto result = Removal::run();
    EXPECT_FALSE(result.succeeded());
    EXPECT_EQ(result.outcome, RemovalResult::Outcome::notAuthorized);
    EXPECT_TRUE(result.message.contains("Administrator approval was not given; nothing was removed."))
        << result.message;
    EXPECT_EQ(snapshot(), before);
}

// The command line.

TEST_F(RemovalTest, TheCommandLineTellsTheStatusAndRemoves)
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

// Without a display: the real programs, started as a user over ssh would start them.

namespace
{
CommandLineRun runWithoutDisplay(const juce::StringArray& command, const juce::File& cache)
{
    juce::StringArray argv{"/usr/bin/env",
                           "-u",
                           "DISPLAY",
                           "-u",
                           "WAYLAND_DISPLAY",
                           "XDG_CACHE_HOME=" + cache.getFullPathName(),
                           "XDG_STATE_HOME=" + cache.getFullPathName()};
    argv.addArray(command);
    auto run = runTool(argv);

    CommandLineRun result;
    result.status = run.outcome == ToolRun::Outcome::exited ? run.status : -1000 - run.status;
    result.out = run.output;
    return result;
}
} // namespace

TEST(AfterTheRestart, TheDemoStartedByTheLoginItemOpensItsWindowAndTheItemIsUsedOnce)
{
    SandboxFolder cache;
    auto environment = juce::StringArray{"/usr/bin/env", "XDG_CACHE_HOME=" + cache.get().getFullPathName(),
                                         "XDG_STATE_HOME=" + cache.get().getFullPathName()};
    auto setUp = environment;
    setUp.addArray({VANTREL_DEMO_BINARY, "--fresh", "--installed", "--firewire", "empty", "--status"});
    ASSERT_EQ(runTool(setUp).status, 0);

    auto item =
        cache / "vantrel-demo/sandbox/Home/Library/LaunchAgents/app.vantrel.installer.after-restart.plist";
    ASSERT_TRUE(item.create());

    // Started as the login item starts it, with a display (the tests' virtual one).
    auto start = environment;
    start.addArray({VANTREL_DEMO_BINARY, "--after-restart"});
    juce::ChildProcess demo;
    ASSERT_TRUE(demo.start(start));

    for (auto end = juce::Time::getMillisecondCounter() + 30000;
         item.exists() && juce::Time::getMillisecondCounter() < end;)
        juce::Thread::sleep(20);

    EXPECT_FALSE(item.exists()) << "used once: removed on that run";
    EXPECT_TRUE(demo.isRunning()) << "and the window stays for the user";
    demo.kill();
}

TEST(WithoutADisplay, ActionsRunAndTheWindowSaysWhatItNeeds)
{
    SandboxFolder cache;

    struct Case
    {
        const char* name;
        juce::StringArray command;
        int status;
        const char* says;
    };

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

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto run = runWithoutDisplay(c.command, cache.get());
        EXPECT_EQ(run.status, c.status) << run.out;
        EXPECT_TRUE(run.out.contains(c.says)) << run.out;
    }
}

// Where the user sees it.

namespace
{
/** The "Driver Status" window on screen, if any. */
juce::DialogWindow* findStatusWindow()
{
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* window = dynamic_cast<juce::DialogWindow*>(juce::TopLevelWindow::getTopLevelWindow(i)))
            if (window->getName() == "Driver Status")
                return window;

    return nullptr;
}

StatusView* findStatusView()
{
    auto* window = findStatusWindow();
    return window != nullptr ? dynamic_cast<StatusView*>(window->getContentComponent()) : nullptr;
}
} // namespace

TEST_F(RemovalTest, TheIntroductionPageSaysWhenTheDriverIsThereAndOpensItsStatus)
{
    struct Case
    {
        const char* name;
        std::initializer_list<int> installed;
        const char* line; // empty: no line, no button
    };

    const Case cases[] = {
        {"nothing installed", {}, ""},
        {"all of it", {0, 1, 2, 3, 4}, "The driver is installed (version 11.1.5)."},
        {"a part of it", {4}, "The driver is partly installed."},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        system.root.deleteRecursively();
        system.root.createDirectory();
        install(c.installed);

        ShownInWindow<MainComponent> shown;
        auto& intro = *dynamic_cast<IntroductionPage*>(shown.content.getPage(0));
        EXPECT_EQ(intro.text.substring(0, 40), "This utility helps install the Avid 003/")
            << "the page's own text";
        EXPECT_EQ(intro.driverLabel.isShowing(), juce::String(c.line).isNotEmpty());
        EXPECT_EQ(intro.statusButton.isShowing(), juce::String(c.line).isNotEmpty());
        EXPECT_EQ(intro.driverLabel.getText(), c.line);
    }

    // The button opens the status; a removal there takes the line away.
    install();
    ShownInWindow<MainComponent> shown;
    auto& intro = *dynamic_cast<IntroductionPage*>(shown.content.getPage(0));
    intro.statusButton.triggerClick();
    ASSERT_TRUE(runUntil([] { return findStatusView() != nullptr && !findStatusView()->isBusy(); }));
    auto* view = findStatusView();
    EXPECT_EQ(decide(view->getStatus()).state, DriverStatus::State::ready);

    view->removeButton.triggerClick();
    auto* confirm = waitForAlert();
    ASSERT_NE(confirm, nullptr);
    answerAlert(confirm, "Remove");
    auto* removed = waitForAlert(60000);
    ASSERT_NE(removed, nullptr);
    answerAlert(removed, "Later");
    ASSERT_TRUE(runUntil([&] { return !intro.driverLabel.isVisible(); }));

    view->closeButton.triggerClick();
    ASSERT_TRUE(runUntil([] { return findStatusWindow() == nullptr; }));
}

TEST_F(RemovalTest, EachStateShowsItsFindingsAndWhatToDo)
{
    using State = DriverStatus::State;

    struct Case
    {
        const char* name;
        std::function<void(RemovalTest&)> arrange;
        State state;
        juce::StringArray says; // in the heading, findings or guidance
        bool settings, askAgain, remove;
    };

    const Case cases[] = {
        {"working",
         [](RemovalTest& t)
         {
             t.install();
             t.system.loadedKextAnswer = ranWithStatus(0, kextRow(kextId));
             t.system.fireWireAnswer = ranWithStatus(0, fireWireReport(busWithDevice));
         },
         State::working,
         {"installed and macOS has loaded it", "Loaded: yes", "FireWire: Digi 003"},
         false,
         false,
         true},
        {"waiting for approval, and nothing on the bus",
         [](RemovalTest& t)
         {
             t.install();
             LastLoadAnswer::save(LoadAnswer::Kind::approvalNeeded);
         },
         State::waitingForApproval,
         {"waits for you to allow it", "Loaded: no", "Approval: needed", "click Allow next to the message",
          "Check the adapter chain"},
         true,
         true,
         true},
        {"ready, nothing on the bus: no approval advice",
         [](RemovalTest& t) { t.install(); },
         State::ready,
         {"macOS loads it when the 003 / 002 is connected", "connect the 003 / 002 and switch it on",
          "Check the adapter chain"},
         false,
         false,
         true},
        {"no FireWire port",
         [](RemovalTest& t)
         {
             t.install();
             t.system.fireWireAnswer = ranWithStatus(0, fireWireReport(""));
         },
         State::ready,
         {"No FireWire port is seen"},
         false,
         false,
         true},
        {"the interface on the bus, the driver not loaded",
         [](RemovalTest& t)
         {
             t.install();
             t.system.fireWireAnswer = ranWithStatus(0, fireWireReport(busWithDevice));
         },
         State::connectedNotLoaded,
         {"The 003 / 002 is connected, but macOS has not loaded the driver", "FireWire: Digi 003",
          "If you have not allowed the driver yet", "the log may tell why"},
         true,
         true,
         true},
        {"allowed, waiting for the restart",
         [](RemovalTest& t)
         {
             t.install();
             LastLoadAnswer::save(LoadAnswer::Kind::restartNeeded);
         },
         State::waitingForRestart,
         {"loads it after the next restart", "Approval: granted", "restart your computer"},
         false,
         false,
         true},
        {"a damaged kext",
         [](RemovalTest& t)
         {
             t.install();
             t.system.root.getChildFile("Library/Extensions/Avid00Family.kext/Contents/MacOS/Avid00Family")
                 .deleteFile();
         },
         State::damaged,
         {"The driver is damaged", "install the driver again"},
         false,
         false,
         true},
        {"partly installed",
         [](RemovalTest& t) {
             t.install({0, 3});
         },
         State::partlyInstalled,
         {"3 of its 5 parts are missing", "Missing: /Library/LaunchAgents/", "install it again"},
         false,
         false,
         true},
        {"not installed",
         [](RemovalTest&) {},
         State::notInstalled,
         {"The driver is not installed.", "Install the driver with this utility."},
         false,
         false,
         false},
        {"a query failed",
         [](RemovalTest& t)
         {
             t.install();
             t.system.loadedKextAnswer = ranWithStatus(1, "kmutil: failed");
         },
         State::unknown,
         {"could not be told", "exit status 1", "Check again in a moment"},
         false,
         false,
         true},
    };

    const auto emptyBus = system.fireWireAnswer;

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        system.root.deleteRecursively();
        system.root.createDirectory();
        system.support.deleteRecursively();
        system.loadedKextAnswer = ranWithStatus(0, {});
        system.fireWireAnswer = emptyBus;
        c.arrange(*this);

        ShownInWindow<StatusView> shown;
        auto& view = shown.content;
        ASSERT_TRUE(runUntil([&] { return !view.isBusy(); }));
        EXPECT_EQ(decide(view.getStatus()).state, c.state);

        auto everything = view.headingLabel.getText() + "\n" + view.findings.getText() + "\n" +
                          view.guidanceLabel.getText();

        for (auto& text : c.says)
            EXPECT_TRUE(everything.contains(text)) << text << "\n" << everything;

        EXPECT_EQ(view.securityButton.isShowing(), c.settings);
        EXPECT_EQ(view.askAgainButton.isShowing(), c.askAgain);
        EXPECT_EQ(view.removeButton.isShowing(), c.remove);
        EXPECT_TRUE(view.checkAgainButton.isShowing());

        // Every text whole, the details' last line too, the buttons unsqueezed; the window fits 1024 x 768.
        for (auto* label :
             {&view.headingLabel, &view.guidanceLabel, &view.lines[0].detail, &view.lines[3].detail})
            EXPECT_TRUE(TextFit::fits(*label)) << label->getText() << " in " << label->getBounds().toString();

        EXPECT_TRUE(showsWholeLines(view.findings)) << "the details' last line is cut by their edge";
        EXPECT_LE(view.guidanceLabel.getBottom(), view.findings.getY());

        for (auto* button :
             {&view.checkAgainButton, &view.securityButton,
              static_cast<juce::TextButton*>(&view.askAgainButton),
              static_cast<juce::TextButton*>(&view.saveReportButton), &view.removeButton, &view.closeButton})
        {
            if (button->isVisible())
            {
                EXPECT_GE(button->getWidth(), TextFit::widthFor(*button)) << button->getButtonText();
            }
        }

        EXPECT_TRUE(smallScreen.withTrimmedTop(28).getHeight() >= view.getHeight() &&
                    smallScreen.getWidth() >= view.getWidth());
    }
}

TEST_F(RemovalTest, TheLastPageDriverStatusAndTheCommandLineSayTheSameForTheSameAnswer)
{
    using Kind = LoadAnswer::Kind;

    for (auto kind : {Kind::approvalNeeded, Kind::restartNeeded})
    {
        LoadAnswer answer;
        answer.kind = kind;
        SCOPED_TRACE(answer.getName());
        system.root.deleteRecursively();
        system.root.createDirectory();
        system.support.deleteRecursively();
        system.loadedKextAnswer = ranWithStatus(0, {});
        install();
        LastLoadAnswer::save(kind);

        // The last page, as the installation left it.
        RestartPage last;
        last.showLoadAnswer(answer);
        auto lastPageSays = last.approvalLabel.getText();
        ASSERT_TRUE(lastPageSays.isNotEmpty());

        // Driver Status.
        ShownInWindow<StatusView> shown;
        ASSERT_TRUE(runUntil([&] { return !shown.content.isBusy(); }));
        EXPECT_TRUE(shown.content.guidanceLabel.getText().startsWith(lastPageSays))
            << shown.content.guidanceLabel.getText() << "\n---\n"
            << lastPageSays;

        // --status: the same words, where the window names its button the command line names its command.
        auto run = runCommandLine({"--status"});
        auto forTheTerminal = lastPageSays.replace("\"Ask Again\"", "Vantrel --ask-again");
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        EXPECT_TRUE(run.out.contains(forTheTerminal)) << run.out << "\n---\n" << forTheTerminal;
    }
}

TEST_F(RemovalTest, AfterTheRestartTheHeadlineSaysWhatTheRestartChanged)
{
    struct Case
    {
        const char* name;
        std::function<void(RemovalTest&)> arrange;
        const char* headline;
        const char* guidance = ""; // what the text under it says too
    };

    // The system starts again after the answer was given: a restart.
    auto restarted = [](RemovalTest& t)
    { t.system.bootTime = juce::Time::getCurrentTime() + juce::RelativeTime::seconds(1); };

    const Case cases[] = {
        {"loaded", [](RemovalTest& t) { t.system.loadedKextAnswer = ranWithStatus(0, kextRow(kextId)); },
         "The 003 / 002 driver is working."},
        {"approval needed, then a restart without allowing",
         [&](RemovalTest& t)
         {
             LastLoadAnswer::save(LoadAnswer::Kind::approvalNeeded);
             restarted(t);
         },
         "macOS still waits for your approval of the driver.", "a restart does not allow it"},
        {"approval needed, then a restart, the interface connected",
         [&](RemovalTest& t)
         {
             LastLoadAnswer::save(LoadAnswer::Kind::approvalNeeded);
             restarted(t);
             t.system.fireWireAnswer = ranWithStatus(0, fireWireReport(busWithDevice));
         },
         "macOS still waits for your approval of the driver.", "switch it on (off and on again if it is on)"},
        {"restart needed, then the restart, nothing on the bus",
         [&](RemovalTest& t)
         {
             LastLoadAnswer::save(LoadAnswer::Kind::restartNeeded);
             restarted(t);
         },
         "Connect the interface: the driver is ready, and macOS loads it when it sees the 003 / 002."},
        {"restart needed, then the restart, connected",
         [&](RemovalTest& t)
         {
             LastLoadAnswer::save(LoadAnswer::Kind::restartNeeded);
             restarted(t);
             t.system.fireWireAnswer = ranWithStatus(0, fireWireReport(busWithDevice));
         },
         "The 003 / 002 is connected, but macOS has not loaded the driver: it may still wait for your "
         "approval."},
        {"not loaded, nothing on the bus", [](RemovalTest&) {},
         "Connect the interface: the driver is ready, and macOS loads it when it sees the 003 / 002."},
        {"connected, not loaded",
         [](RemovalTest& t) { t.system.fireWireAnswer = ranWithStatus(0, fireWireReport(busWithDevice)); },
         "The 003 / 002 is connected, but macOS has not loaded the driver: it may still wait for your "
         "approval."},
        {"macOS asked again since the restart, and waits",
         [](RemovalTest&) { LastLoadAnswer::save(LoadAnswer::Kind::approvalNeeded); },
         "macOS still waits for your approval of the driver."},
    };

    const auto emptyBus = system.fireWireAnswer;
    install();

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        system.support.deleteRecursively();
        system.loadedKextAnswer = ranWithStatus(0, {});
        system.fireWireAnswer = emptyBus;
        system.bootTime = juce::Time::getCurrentTime() - juce::RelativeTime::hours(1);
        c.arrange(*this);

        ShownInWindow<StatusView> shown;
        shown.content.afterRestart = true;
        ASSERT_TRUE(runUntil([&] { return !shown.content.isBusy(); }));
        EXPECT_EQ(shown.content.headingLabel.getText(), c.headline);
        EXPECT_TRUE(shown.content.guidanceLabel.getText().contains(c.guidance))
            << shown.content.guidanceLabel.getText();
    }
}

TEST_F(RemovalTest, WhileWaitingTheViewAsksAgainAndChecksAgain)
{
    install();
    LastLoadAnswer::save(LoadAnswer::Kind::approvalNeeded);
    ShownInWindow<StatusView> shown;
    auto& view = shown.content;
    ASSERT_TRUE(runUntil([&] { return !view.isBusy(); }));
    ASSERT_EQ(decide(view.getStatus()).state, DriverStatus::State::waitingForApproval);

    view.securityButton.triggerClick();
    ASSERT_TRUE(runUntil([&] { return system.securitySettingsOpened == 1; }));

    // The load request runs as administrator; macOS loads the driver this time.
    juce::StringArray asked;
    system.onRunWithPermissions = [&](const juce::String&, const juce::StringArray& args,
                                      const std::function<void()>&, const LineCallback&)
    {
        asked = args;
        system.loadedKextAnswer = ranWithStatus(0, kextRow(kextId));
        return ranWithStatus(0, loadReport(0));
    };
    view.askAgainButton.triggerClick();
    ASSERT_TRUE(runUntil(
        [&] { return decide(view.getStatus()).state == DriverStatus::State::working && !view.isBusy(); }));
    auto request = AdministratorScript::loadRequest(DriverFiles::KextTool::kextload);
    EXPECT_EQ(asked[asked.indexOf("-c") + 1], request.text) << "the load request's own script";
    EXPECT_EQ(asked[asked.size() - 2], "kext_tool=kextload") << asked.joinIntoString("\n");
    EXPECT_EQ(asked[asked.size() - 1], "kext=Library/Extensions/Avid00Family.kext");
    EXPECT_FALSE(view.askAgainButton.isShowing());

    // Check Again asks the system afresh: the interface switched off, the allowed driver is ready.
    system.loadedKextAnswer = ranWithStatus(0, {});
    view.checkAgainButton.triggerClick();
    ASSERT_TRUE(runUntil(
        [&] { return decide(view.getStatus()).state == DriverStatus::State::ready && !view.isBusy(); }));
    EXPECT_EQ(decide(view.getStatus()).approval, DriverStatus::Approval::granted);
}

TEST_F(RemovalTest, RemovalAsksNamingEachItemAndEndsWithTheRestart)
{
    install();
    ShownInWindow<StatusView> shown;
    auto& view = shown.content;
    ASSERT_TRUE(runUntil([&] { return !view.isBusy(); }));

    // Asked first, each item named; Cancel leaves everything.
    view.removeButton.triggerClick();
    auto* question = waitForAlert();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->getName(), "Remove Driver");
    EXPECT_EQ(alertButtons(question), juce::StringArray({"Remove", "Cancel"})) << "Cancel is the default";

    for (auto& item : DriverFiles::getItems())
        EXPECT_TRUE(alertMessage(question).contains(item.getInstalledPath() + "\n"))
            << alertMessage(question);

    ASSERT_TRUE(answerAlert(question, "Cancel"));
    settle();
    EXPECT_EQ(DriverStatus::checkFiles().countPresent(), 5);

    // The administrator dialog cancelled: not an error (no box); the view says nothing was removed.
    system.onRunWithPermissions = nullptr;
    view.removeButton.triggerClick();
    ASSERT_TRUE(answerAlert(waitForAlert(), "Remove"));
    ASSERT_TRUE(runUntil([&] { return view.noticeLabel.isShowing() && !view.isBusy(); }, 60000));
    EXPECT_EQ(view.noticeLabel.getText(), StatusView::removalNotAuthorizedText);
    EXPECT_TRUE(findAlerts().isEmpty());
    EXPECT_EQ(DriverStatus::checkFiles().countPresent(), 5);

    // Removed: what went and that a restart finishes it, with Restart.
    SetUp();
    ASSERT_TRUE(runUntil([&] { return !view.isBusy(); }));
    view.removeButton.triggerClick();
    ASSERT_TRUE(answerAlert(waitForAlert(), "Remove"));
    auto* done = waitForAlert(60000);
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->getName(), "Driver Removed");
    EXPECT_TRUE(alertMessage(done).contains("/Library/Extensions/Avid00Family.kext")) << alertMessage(done);
    EXPECT_TRUE(alertMessage(done).contains("Restart your computer to finish")) << alertMessage(done);
    EXPECT_EQ(alertButtons(done), juce::StringArray({"Later", "Restart"}));
    EXPECT_EQ(DriverStatus::checkFiles().countPresent(), 0);

    done->triggerButtonClick("Restart");
    EXPECT_TRUE(runUntil([] { return juce::MessageManager::getInstance()->hasStopMessageBeenSent(); }));
    EXPECT_EQ(system.restartRequests.load(), 1);
}

TEST_F(RemovalTest, TheLastPageOpensTheStatusToo)
{
    install();
    ShownInWindow<MainComponent> shown;
    auto& last = *dynamic_cast<RestartPage*>(shown.content.getPage(5));
    ASSERT_TRUE(last.statusButton.isVisible());
    last.statusButton.triggerClick();
    ASSERT_TRUE(runUntil([] { return findStatusView() != nullptr && !findStatusView()->isBusy(); }));
    EXPECT_EQ(decide(findStatusView()->getStatus()).state, DriverStatus::State::ready);
    findStatusView()->closeButton.triggerClick();
    ASSERT_TRUE(runUntil([] { return findStatusWindow() == nullptr; }));
}

// While the status is checked, and when a tool does not answer.

TEST_F(StatusTest, WhileTheStatusIsCheckedTheListShowsWhatIsKnownAndCloseWorksAtOnce)
{
    // system_profiler is held until the test opens the gate: the files and kextstat have answered.
    struct Held : FakePlatform
    {
        Gate bus;
        ToolRun queryFireWire() override
        {
            bus.wait();
            return FakePlatform::queryFireWire();
        }
    } held;
    held.root = system.root;
    ScopedPlatform inner{held};
    install();

    auto* window = StatusView::show(nullptr);
    ASSERT_NE(window, nullptr);
    auto& view = *dynamic_cast<StatusView*>(window->getContentComponent());
    ASSERT_TRUE(runUntil([&] { return view.lines[2].getMark() != StatusView::Line::Mark::asking; }));

    using Mark = StatusView::Line::Mark;
    EXPECT_TRUE(view.isChecking());
    EXPECT_EQ(view.headingLabel.getText(), juce::String::fromUTF8("Checking the driver\xe2\x80\xa6"));
    EXPECT_EQ(view.lines[0].getMark(), Mark::yes) << "the files, at once";
    EXPECT_EQ(view.lines[2].getMark(), Mark::no) << "kextstat's answer, as it came";
    EXPECT_EQ(view.lines[3].getMark(), Mark::asking) << view.lines[3].detail.getText();
    EXPECT_TRUE(view.findings.getText().contains("Installed: /Library/Extensions/Avid00Family.kext"));
    EXPECT_TRUE(view.closeButton.isEnabled());
    EXPECT_TRUE(view.saveReportButton.isEnabled());
    EXPECT_FALSE(view.checkAgainButton.isEnabled()) << "one check at a time";

    // Closed while the bus is still not answered: at once, without waiting for the tool.
    view.closeButton.triggerClick();
    ASSERT_TRUE(runUntil([] { return findStatusWindow() == nullptr; }));
    EXPECT_EQ(countLeftToFinish(), 1) << "the check finishes alone";
    held.bus.open();
    EXPECT_TRUE(runUntil([] { return countLeftToFinish() == 0; }));
}

TEST_F(StatusTest, AToolThatNeverAnswersMakesTheStateUnknownNamingItWithinItsLimit)
{
    // The simulated Mac, whose tool hangs (a process that never ends, leaving a child behind).
    struct Row
    {
        const char* tool;
        const char* named; // in the heading
        int line;          // the checklist's line that waits for it; -1: none
    };

    const Row rows[] = {
        {"codesign", "codesign (the driver's signature)", -1},
        {"loaded-kexts", "kextstat (whether macOS has loaded the driver)", 2},
        {"firewire", "system_profiler (the FireWire bus)", 3},
    };

    const int limitMs = 1500;
    auto previous = ToolTimeLimit::getMs();
    ToolTimeLimit::setMs(limitMs);

    for (auto& row : rows)
    {
        SCOPED_TRACE(row.tool);
        SandboxFolder sandbox;
        SimulatedPlatform mac{sandbox.get(), juce::URL("https://127.0.0.1:9/none.dmg")};
        ScopedPlatform inner{mac};
        ASSERT_TRUE(mac.installDirectly(fixtures / "003_Family_11.1.5.dmg"));
        mac.hangingTool = row.tool;

        ShownInWindow<StatusView> shown;
        auto& view = shown.content;
        EXPECT_TRUE(view.closeButton.isEnabled() && view.saveReportButton.isEnabled());
        ASSERT_TRUE(runUntil([&] { return !view.isChecking(); }, limitMs + 15000)) << "ended at its limit";

        EXPECT_EQ(decide(view.getStatus()).state, DriverStatus::State::unknown);
        EXPECT_EQ(view.getStatus().unanswered, juce::StringArray(row.tool));
        EXPECT_TRUE(view.headingLabel.getText().contains(row.named)) << view.headingLabel.getText();
        EXPECT_TRUE(view.guidanceLabel.getText().contains("Check again in a moment"))
            << view.guidanceLabel.getText();
        EXPECT_TRUE(view.guidanceLabel.getText().contains(saveReportText)) << view.guidanceLabel.getText();
        EXPECT_TRUE(view.checkAgainButton.isShowing() && view.checkAgainButton.isEnabled());
        EXPECT_TRUE(view.saveReportButton.isShowing() && view.saveReportButton.isEnabled());
        EXPECT_EQ(view.lines[0].getMark(), StatusView::Line::Mark::yes);

        if (row.line >= 0)
        {
            EXPECT_EQ(view.lines[(size_t)row.line].getMark(), StatusView::Line::Mark::unknown);
            EXPECT_TRUE(view.lines[(size_t)row.line].detail.getText().contains("did not answer within"))
                << view.lines[(size_t)row.line].detail.getText();
        }
    }

    ToolTimeLimit::setMs(previous);
}

TEST(StatusOnTheCommandLine, AToolThatNeverAnswersEndsWithUnknownNamingIt)
{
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
        auto ran = demo.run({"--fresh", "--installed", "--hang", row.tool, "--time-limit", "1", "--status"});
        EXPECT_EQ(ran.status, 4) << ran.output;
        EXPECT_TRUE(ran.output.contains("State: unknown")) << ran.output;
        EXPECT_TRUE(ran.output.contains(juce::String(row.named) + " did not answer within 1 second"))
            << ran.output;
    }
}

TEST_F(RemovalTest, TheRemovalsBoxesFitASmallScreenAndReturnNeverRemoves)
{
    install();
    ScopedAppearance appearance{Appearance::Mode::light};
    ShownInWindow<StatusView> shown;
    auto& view = shown.content;
    ASSERT_TRUE(runUntil([&] { return !view.isBusy(); }));

    auto fits = [&](Box* box)
    {
        ASSERT_NE(box, nullptr);
        expectBoxFits(*box, appearance.look);
    };

    // The question: "Remove" is never the default; Return and Escape keep the driver.
    for (auto key : {juce::KeyPress(juce::KeyPress::returnKey), juce::KeyPress(juce::KeyPress::escapeKey)})
    {
        view.removeButton.triggerClick();
        auto* question = waitForBox();
        fits(question);
        ASSERT_NE(question->getDefaultButton(), nullptr);
        EXPECT_EQ(question->getDefaultButton()->getButtonText(), "Cancel");
        pressKey(*question, key);
        ASSERT_TRUE(runUntil([] { return findAlerts().isEmpty(); }));
        EXPECT_EQ(DriverStatus::checkFiles().countPresent(), 5);
    }

    view.removeButton.triggerClick();
    answerAlert(waitForBox(), "Remove");
    auto* removed = waitForBox(60000);
    fits(removed);
    EXPECT_EQ(removed->getName(), "Driver Removed");
    answerAlert(removed, "Later");
}

TEST_F(RemovalTest, AskAgainWithoutThePasswordIsNoErrorAndSaysSoInTheViewAndOnTheLastPage)
{
    install();
    LastLoadAnswer::save(LoadAnswer::Kind::approvalNeeded);
    system.onRunWithPermissions = nullptr; // the administrator's dialog is cancelled

    ShownInWindow<StatusView> shown;
    auto& view = shown.content;
    ASSERT_TRUE(runUntil([&] { return !view.isBusy(); }));
    ASSERT_TRUE(view.askAgainButton.isShowing());
    view.askAgainButton.triggerClick();
    ASSERT_TRUE(runUntil([&] { return view.noticeLabel.isShowing() && !view.isBusy(); }));
    EXPECT_EQ(view.noticeLabel.getText(), AskAgainButton::notAuthorizedText);
    pump();
    EXPECT_TRUE(findAlerts().isEmpty()) << "no error box";
    EXPECT_EQ(decide(view.getStatus()).state, DriverStatus::State::waitingForApproval);

    // The last page.
    ShownInWindow<Wizard> wizard;
    auto* last = new RestartPage();
    wizard.content.addPage(last);
    wizard.content.setSize(600, 400);
    LoadAnswer answer;
    answer.kind = LoadAnswer::Kind::approvalNeeded;
    last->showLoadAnswer(answer);
    last->askAgainButton.triggerClick();
    ASSERT_TRUE(runUntil(
        [&] { return last->approvalLabel.getText().startsWith(AskAgainButton::notAuthorizedText); }));
    pump();
    EXPECT_TRUE(findAlerts().isEmpty()) << "no error box";
    EXPECT_TRUE(last->askAgainButton.isShowing() && last->askAgainButton.isEnabled()) << "for another try";
    EXPECT_TRUE(TextFit::fits(last->approvalLabel));
}
