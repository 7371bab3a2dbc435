// The driver's status, told from its files and macOS's answers: each state, and the checklist and the JSON
// that say it.

#include "cli/Actions.h"
#include "engine/administrator/LoadAnswer.h"
#include "engine/status/StatusWords.h"
#include "support/MacOutputs.h"
#include "support/StatusFixture.h"

#include <gtest/gtest.h>

#include "EngineGuard.h" // last: stops the build when a window header came before

// Checks what the status check concludes about the driver, and the words it uses, against made-up
// files and made-up answers of the system's tools. A test first arranges the simulated system: the
// installed parts, the tools' answers, the saved load answer and the start time.
// DriverStatus::check() then gathers one status from it, and decide() turns that status into a
// state. The exit status, the text and the JSON are taken from the same status, so they can be
// held against each other. The arranging has to come before check(), which takes no argument and
// sees only what is there when it runs.
TEST_F(StatusTest, EachStateIsToldFromTheFilesAndTheQueries)
{
    using State = DriverStatus::State;

    // One situation and what must come out of it. Rows do not build on each other: each arrange
    // starts from a system with nothing installed and does its whole preparation itself.
    struct Case
    {
        const char* name;
        std::function<void(DriverSystem&)> arrange;
        State state;
        // 0 for working and ready, 1 while something is still outstanding (approval, restart, or
        // connected but not loaded), 2 for partly installed, 3 for not installed, 4 for unknown, 5
        // for damaged, 6 for an unsupported macOS.
        int exitStatus;
        // A piece of the problem text, looked up with contains(), so a row need not repeat the
        // whole sentence.
        const char* problem;
    };

    const Case cases[] = {
        {"nothing installed", [](DriverSystem&) {}, State::notInstalled, 3, ""},
        {"installed and loaded",
         [](DriverSystem& t)
         {
             t.install();
             // A successful query with a row for the kext's identifier makes the difference
             // between working and ready; the installed files are the same in both.
             t.system.loadedKextAnswer = ranWithStatus(0, kextRow(kextId));
         },
         State::working, 0, ""},
        // A driver for a device is loaded when the device appears: not loaded, with nothing on the bus and
        // nothing known of an approval, is ready.
        {"installed, not loaded, nothing on the bus", [](DriverSystem& t) { t.install(); }, State::ready, 0,
         ""},
        {"installed, not loaded, the interface on the bus",
         [](DriverSystem& t)
         {
             t.install();
             // The device on the bus is the only change from the row before. It turns ready with 0
             // into connectedNotLoaded with 1, because the driver should have been loaded when the
             // device appeared.
             t.system.fireWireAnswer = ranWithStatus(0, fireWireReport(busWithDevice));
         },
         State::connectedNotLoaded, 1, ""},
        {"macOS asked for the user's approval since the system started",
         [](DriverSystem& t)
         {
             t.install();
             LastLoadAnswer::save(LoadAnswer::Kind::approvalNeeded);
         },
         State::waitingForApproval, 1, ""},
        {"the same, with the interface on the bus",
         [](DriverSystem& t)
         {
             t.install();
             t.system.fireWireAnswer = ranWithStatus(0, fireWireReport(busWithDevice));
             // The saved answer outranks the bus: the same files and the same device without it
             // give connectedNotLoaded.
             LastLoadAnswer::save(LoadAnswer::Kind::approvalNeeded);
         },
         State::waitingForApproval, 1, ""},
        // A restart never gives the approval: macOS still waits for it.
        {"macOS asked for approval before the last restart",
         [](DriverSystem& t)
         {
             t.install();
             LastLoadAnswer::save(LoadAnswer::Kind::approvalNeeded);
             // The answer is saved first and the start time is then put a minute ahead of now, so
             // the answer counts as given before the last start.
             t.system.bootTime = juce::Time::getCurrentTime() + juce::RelativeTime::minutes(1);
         },
         State::waitingForApproval, 1, ""},
        // The restart it asked for is done: the driver loads when the interface appears.
        {"macOS asked for a restart before the last restart",
         [](DriverSystem& t)
         {
             t.install();
             LastLoadAnswer::save(LoadAnswer::Kind::restartNeeded);
             // The same answer with the start time left alone gives waitingForRestart, as a later
             // row shows.
             t.system.bootTime = juce::Time::getCurrentTime() + juce::RelativeTime::minutes(1);
         },
         State::ready, 0, ""},
        {"on macOS 26, installed",
         [](DriverSystem& t)
         {
             t.install();
             t.system.osType = 0x100;
             t.system.osName = "Mac OSX 26.2";
             // The system outranks the files: a complete installation, which would otherwise be
             // ready with 0, ends with 6 here.
             t.system.systemTexts["kern.osrelease"] = "25.2.0";
         },
         State::unsupportedMacOS, 6, ""},
        {"on macOS 26 seen as 16.0, nothing installed",
         [](DriverSystem& t)
         {
             t.system.osType = 0x100;
             // With nothing installed the result would be 3, but the system is judged first, so it
             // is 6.
             t.system.osName = "Mac OSX 16.0";
         },
         State::unsupportedMacOS, 6, ""},
        {"allowed and built for the next start",
         [](DriverSystem& t)
         {
             t.install();
             LastLoadAnswer::save(LoadAnswer::Kind::restartNeeded);
         },
         State::waitingForRestart, 1, ""},
        // Whether a restart came since cannot be told: an approval still needed is needed whatever came,
        // a restart asked for may have happened.
        {"when the system started cannot be told, approval needed",
         [](DriverSystem& t)
         {
             t.install();
             LastLoadAnswer::save(LoadAnswer::Kind::approvalNeeded);
             t.system.bootTime.reset();
         },
         State::waitingForApproval, 1, ""},
        {"when the system started cannot be told, restart needed",
         [](DriverSystem& t)
         {
             t.install();
             LastLoadAnswer::save(LoadAnswer::Kind::restartNeeded);
             t.system.bootTime.reset();
         },
         State::ready, 0, ""},
        {"a kext without its executable",
         [](DriverSystem& t)
         {
             t.install();
             // The kext's folder stays, so a look inside it is needed to tell damaged (5) from
             // partly installed (2).
             t.system.root.getChildFile("Library/Extensions/Avid00Family.kext/Contents/MacOS/Avid00Family")
                 .deleteFile();
         },
         State::damaged, 5, ""},
        {"a kext without its Info.plist",
         [](DriverSystem& t)
         {
             t.install();
             t.system.root.getChildFile("Library/Extensions/Avid00Family.kext/Contents/Info.plist")
                 .deleteFile();
         },
         State::damaged, 5, ""},
        {"only the kext", [](DriverSystem& t) { t.install({Item::kext()}); }, State::partlyInstalled, 2, ""},
        {"all but the kext", [](DriverSystem& t) { t.install(allBut(Item::kext())); }, State::partlyInstalled,
         2, ""},
        {"the loaded query failed",
         [](DriverSystem& t)
         {
             t.install();
             // A failed query says nothing about the driver. Read as "not loaded", it would make
             // this installation look ready, so the state is unknown and the problem carries the
             // 71.
             t.system.loadedKextAnswer = ranWithStatus(71, "kextstat: something went wrong");
         },
         State::unknown, 4, "exit status 71"},
        {"the loaded query answered garbage",
         [](DriverSystem& t)
         {
             t.install();
             // Exit status 0 is not enough: output that cannot be read is quoted in the problem
             // and not taken for an empty list of kexts.
             t.system.loadedKextAnswer = ranWithStatus(0, "what is this");
         },
         State::unknown, 4, "cannot read: what is this"},
        {"the kext's Info.plist is unreadable",
         [](DriverSystem& t)
         {
             t.install();
             // The file exists but cannot be parsed, which counts the same as its absence.
             t.system.root.getChildFile("Library/Extensions/Avid00Family.kext/Contents/Info.plist")
                 .replaceWithText("?");
         },
         State::damaged, 5, ""},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new system for each row, gone at the end of the pass, keeps the files and answers of
        // one row out of the next.
        DriverSystem fresh;
        ASSERT_TRUE(fresh.fixtureMade);
        c.arrange(fresh);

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
    // Four of the five parts are there, which gives the "1 of its 5 parts" below.
    install(allBut(Item::plugin()));
    system.fireWireAnswer = ranWithStatus(0, fireWireReport(busWithDevice));

    auto status = DriverStatus::check();
    // Whole lines are compared, so their order and number are fixed as well. The plugin is the
    // third part here and therefore items[2] in the JSON.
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
    // Ends the test if the text did not parse: getDynamicObject() below would otherwise return
    // null and be dereferenced.
    ASSERT_TRUE(json.isObject()) << StatusWords::toJson(status);
    EXPECT_FALSE(StatusWords::toJson(status).containsChar('\n')) << "one line";
    EXPECT_EQ(json["state"].toString(), "partly-installed");
    EXPECT_EQ(json["bundleIdentifier"].toString(), kextId);
    EXPECT_EQ(json["version"].toString(), "11.1.5");
    EXPECT_EQ(json["teamIdentifier"].toString(), "AB12CD34EF");
    // A property that is absent reads as void too, so its presence is checked separately from its
    // null value.
    EXPECT_TRUE(json.getDynamicObject()->hasProperty("kextPolicyProfile"));
    EXPECT_TRUE(json["kextPolicyProfile"].isVoid()) << "cannot be read without administrator rights";
    // The type is checked first because a null also converts to false: "not loaded" and "not
    // known" must stay apart.
    EXPECT_TRUE(json["loaded"].isBool());
    EXPECT_FALSE((bool)json["loaded"]);
    // Must hold before the elements are read by index.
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
    // The failed query gives null, where false would claim that there is no FireWire bus.
    EXPECT_TRUE(unknown["firewire"]["bus"].isVoid());
    // A failed FireWire query does not make the state unknown: the missing files alone decide it.
    EXPECT_EQ(unknown["state"].toString(), "not-installed");
}
