// The driver's removal, by the real script in a sandbox: exactly the driver's items, nothing when one is a
// link or the approval is not given, what an interrupted run set aside, and what is asked of macOS as far
// as what is there and what is known allow.

#include "engine/Removal.h"
#include "engine/administrator/AdministratorRecord.h"
#include "engine/administrator/ScriptResult.h"
#include "engine/produced/AfterRestart.h"
#include "engine/status/StatusDecision.h"
#include "support/StatusFixture.h"

#include <gtest/gtest.h>

#include "EngineGuard.h" // last: stops the build when a window header came before

// The driver shares folders with other software here, so the test compares snapshots taken before
// and after the removal. An entry holds a path and its content, as "path=content", so an altered
// file shows up as well as a new one. The driver's own items are counted separately, and the
// commands and logs are read last.
TEST_F(RemovalTest, RemovesExactlyTheDriversItemsAndNothingElse)
{
    // Someone else's files beside the driver's, and the folders they share.
    ASSERT_TRUE(system.root.getChildFile("Library/Extensions/Other.kext/Contents/Info.plist").create());
    // JUCE's create() also makes the missing parent folders, so these lines set up the shared
    // folders before the driver is installed into them.
    for (auto* path :
         {"Library/LaunchAgents/com.other.plist", "Library/Application Support/Avid/Other/keep.txt"})
        ASSERT_TRUE(system.root.getChildFile(path).create());

    // With known contents, a file that was emptied or rewritten can be told from one left alone.
    ASSERT_TRUE(system.root.getChildFile("Library/LaunchAgents/com.other.plist").replaceWithText("other"));
    ASSERT_TRUE(
        system.root.getChildFile("Library/Application Support/Avid/Other/keep.txt").replaceWithText("keep"));
    install();
    // Taken after install(), so it holds the driver's entries as well as the others'.
    auto others = snapshot();

    // The entry is added first so that its absence after the removal shows that the removal took
    // it away.
    ASSERT_TRUE(AfterRestart::add().wasOk());
    auto result = Removal::run();
    ASSERT_TRUE(result.succeeded()) << result.message;
    EXPECT_FALSE(AfterRestart::getLoginItem().exists()) << "nothing to check after the restart now";
    EXPECT_EQ(result.items.size(), 5);
    // Only the start and the end are fixed here; the removed paths stand between them.
    EXPECT_TRUE(result.message.startsWith("The driver was removed:\n/Library/Application Support/Avid/"));
    EXPECT_TRUE(result.message.endsWith(
        "Restart your computer to finish: macOS lets go of the driver at the restart."));

    // This looks at the disk again instead of believing the list in the result.
    EXPECT_EQ(DriverStatus::checkFiles().countPresent(), 0);
    auto after = snapshot();

    // One direction only: entries may disappear, since the driver's must, but whatever is left has
    // to have been there before with the same content.
    for (auto& path : after)
        EXPECT_TRUE(others.contains(path)) << "added or changed: " << path;

    EXPECT_TRUE(AdministratorRecord::getFile().loadFileAsString().contains("@vantrel result removed"));

    // The loop above would also pass if these files had been deleted, so their presence is checked
    // by name. Info.plist was created empty, hence nothing after its "=".
    for (auto& path :
         {"Library/Extensions/Other.kext/Contents/Info.plist=", "Library/LaunchAgents/com.other.plist=other",
          "Library/Application Support/Avid/Other/keep.txt=keep"})
        EXPECT_TRUE(after.contains(path)) << path;

    // Unloaded by its identifier, the helper stopped in the console user's session, the cache told.
    auto log = commands();
    // The newline ends the match, so a longer identifier or a further argument would not pass.
    EXPECT_TRUE(log.contains("kextunload -b com.avid.driver.Avid00Family\n")) << log;
    EXPECT_TRUE(log.contains("launchctl bootout gui/501 " + system.root.getFullPathName() +
                             "/Library/LaunchAgents/com.avid.00family.helper.plist\n"))
        << log;
    // Without trim(), the newline after the last command would give an empty last line and shift
    // the positions counted from the end by one.
    auto lines = juce::StringArray::fromLines(log.trim());
    // Counting from the end fixes the order of the last three commands: touch, then the staging
    // cleanup, then the lock.
    EXPECT_EQ(lines[lines.size() - 3], "touch " + system.root.getFullPathName() + "/Library/Extensions")
        << log;
    EXPECT_EQ(lines[lines.size() - 2], "kextcache --prune-staging")
        << "the staged copy goes too, and only the staged copies whose original has gone\n"
        << log;
    // If the lock went earlier, another run could start while this one was still at work.
    EXPECT_EQ(lines[lines.size() - 1],
              "rm -f " + system.root.getFullPathName() + "/private/var/run/vantrel.lock")
        << "the lock goes last\n"
        << log;

    auto installLog = system.logs.getChildFile("install.log").loadFileAsString();
    EXPECT_TRUE(installLog.contains(", removal started ")) << installLog;
    // The log must hold the script's whole text, not just a mention that it ran.
    EXPECT_TRUE(installLog.contains("---- The script run as administrator\n" + script));
    EXPECT_TRUE(installLog.contains("Result: removed /Library/Application Support/Avid/"));
}

// Deleting through a link could reach files outside the driver's folders. One bad item out of five
// must therefore stop the whole run before its first change, not just be skipped.
TEST_F(RemovalTest, AnItemReplacedByALinkStopsItWithNothingRemoved)
{
    install();
    // A second sandbox folder, apart from system.root, plays the data a link might lead to.
    SandboxFolder elsewhere;
    auto precious = elsewhere / "precious";
    ASSERT_TRUE(precious.createDirectory());
    ASSERT_TRUE(precious.getChildFile("keep.txt").replaceWithText("keep"));
    auto agents = system.root.getChildFile("Library/Audio/MIDI Drivers/Avid 003 Family.plugin");
    // The real item has to go first: JUCE's createSymbolicLink() replaces an existing link but
    // refuses to replace a real file or folder.
    ASSERT_TRUE(agents.deleteRecursively());
    // The object is the target and the argument is the link: the plug-in's place now leads to
    // precious.
    ASSERT_TRUE(precious.createSymbolicLink(agents, true));
    // Taken once the link is in place, so the link itself must survive too.
    auto before = snapshot();

    auto result = Removal::run();
    EXPECT_FALSE(result.succeeded());
    // (The sandbox puts its own root before the script's paths, in its messages too.)
    EXPECT_TRUE(
        result.message.startsWith("The driver could not be removed.\n\n" + system.root.getFullPathName() +
                                  "/Library/Audio/MIDI Drivers/Avid 003 Family.plugin is a symbolic link; "
                                  "nothing was removed."))
        << result.message;
    // Equality works both ways here, unlike in the test above: nothing may be missing either.
    EXPECT_EQ(snapshot(), before);
    // Unloading before the check would leave the kext stopped while its files stayed.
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
        DriverItem setAside;
    };

    const Case cases[] = {{"the kext set aside", Item::kext()},
                          {"the support folder set aside", Item::avidSupport()},
                          {"the helper set aside", Item::agent()}};

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case needs its own full installation, because the removal before it left nothing
        // installed.
        RemovalSystem fresh;
        ASSERT_TRUE(fresh.fixtureMade);
        fresh.install();
        auto& item = c.setAside;
        auto stage = fresh.system.root.getChildFile("Library/.vantrel-stage.Kx81Qa");
        // The staging folder has two halves. "new" stays empty here, and "old" receives the item
        // set aside; it must exist before the move.
        ASSERT_TRUE(stage.getChildFile("new").createDirectory());
        ASSERT_TRUE(stage.getChildFile("old").createDirectory());
        ASSERT_TRUE(fresh.system.root.getChildFile(item.path).moveFileTo(
            stage.getChildFile("old/" + item.getName())));
        // Five items less the one moved makes four, which proves that the move emptied the item's
        // place.
        ASSERT_EQ(DriverStatus::checkFiles().countPresent(), 4);

        auto result = Removal::run();
        ASSERT_TRUE(result.succeeded()) << result.message;
        EXPECT_EQ(result.items.size(), 5) << "the item put back is removed and named too";
        EXPECT_TRUE(result.items.contains(item.getInstalledPath())) << result.items.joinIntoString("\n");
        EXPECT_TRUE(result.message.contains(item.getInstalledPath())) << result.message;
        EXPECT_EQ(DriverStatus::checkFiles().countPresent(), 0);
        EXPECT_FALSE(stage.exists());
        // The state derived from the files must be a plain "not installed", not a partial
        // installation.
        EXPECT_EQ(decide(DriverStatus::checkFiles()).state, DriverStatus::State::notInstalled);
    }
}

TEST(RemovalResultLine, IsRemovedOnlyWhenTheScriptSaysSoAndNamesWhatIsLeftOtherwise)
{
    // Three kinds of line: progress, free text from the script, and the result, whose path follows
    // the word "incomplete".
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
    // The path is the rest of the line, so "/a b" keeps its space; "other" is passed over and the
    // order is kept.
    EXPECT_EQ(ScriptOutput::removingItems("@vantrel removing /a b\nother\n@vantrel removing /c\n"),
              juce::StringArray({"/a b", "/c"}));
}

TEST_F(RemovalTest, OnlyWhatIsThereIsRemovedAndTheRestAdaptsToWhatIsKnown)
{
    enum class KextInfo
    {
        readable,
        unreadable // its Info.plist holds no property list: its bundle identifier cannot be told
    };

    // No real user has this number, so the script finds no session in which to stop the helper.
    constexpr int nobodyAtTheScreen = -1;

    struct Case
    {
        const char* name;
        DriverItems installed;
        juce::String version;
        int consoleUser;
        KextInfo kextInfo;
        // Both lists hold pieces of text looked for anywhere in the commands, not whole lines.
        juce::StringArray expectedInLog, notInLog;
    };

    // The version picks the tools: kextunload and kextcache on 10.15.7, kmutil on 13.6. Without a
    // readable identifier the kext is unloaded by its path, which is why "kextunload /" is
    // expected and "kextunload -b" is not. Where the kext or the helper is missing, its command
    // must be missing too.
    const Case cases[] = {
        {"10.15, all",
         allItems(),
         "10.15.7",
         501,
         KextInfo::readable,
         {"kextunload -b com.avid.driver.Avid00Family", "launchctl bootout gui/501",
          "kextcache --prune-staging"},
         {"kmutil", "kextcache --clear-staging"}},
        {"13, all",
         allItems(),
         "13.6",
         501,
         KextInfo::readable,
         {"kmutil unload -b com.avid.driver.Avid00Family", "kmutil clear-staging"},
         {"kextunload", "kextcache"}},
        {"nobody at the screen",
         allItems(),
         "10.15.7",
         nobodyAtTheScreen,
         KextInfo::readable,
         {"kextunload"},
         {"launchctl"}},
        {"the kext's identity unreadable",
         {Item::kext()},
         "10.15.7",
         501,
         KextInfo::unreadable,
         {"kextunload /"},
         {"kextunload -b", "launchctl"}},
        {"13, identity unreadable",
         {Item::kext()},
         "13.6",
         501,
         KextInfo::unreadable,
         {"kmutil unload -p /"},
         {}},
        {"no kext, no helper",
         {Item::avidSupport(), Item::dhs()},
         "10.15.7",
         501,
         KextInfo::readable,
         {"rm -rf"},
         {"kextunload", "launchctl"}},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        RemovalSystem fresh;
        ASSERT_TRUE(fresh.fixtureMade);
        fresh.system.osName = "Mac OSX " + c.version;
        fresh.system.consoleUser = c.consoleUser;
        fresh.install(c.installed);

        // This must follow install(), which puts the kext and its Info.plist there.
        if (c.kextInfo == KextInfo::unreadable)
            fresh.system.root.getChildFile("Library/Extensions/Avid00Family.kext/Contents/Info.plist")
                .replaceWithText("?");

        auto result = Removal::run();
        ASSERT_TRUE(result.succeeded()) << result.message;
        // Only what was installed is named: two items for the case without kext and helper, not
        // five.
        EXPECT_EQ(result.items.size(), (int)c.installed.size());
        EXPECT_EQ(DriverStatus::checkFiles().countPresent(), 0);

        for (auto& text : c.expectedInLog)
            EXPECT_TRUE(fresh.commands().contains(text)) << text << "\n" << fresh.commands();

        for (auto& text : c.notInLog)
            EXPECT_FALSE(fresh.commands().contains(text)) << text << "\n" << fresh.commands();
    }

    // Back to the fixture's own system, with its whole root gone: finding nothing is an outcome of
    // its own, and it does not count as success.
    system.root.deleteRecursively();
    auto nothing = Removal::run();
    EXPECT_EQ(nothing.outcome, RemovalResult::Outcome::nothingInstalled);
    EXPECT_FALSE(nothing.succeeded());
}

TEST_F(RemovalTest, ARefusedApprovalRemovesNothing)
{
    install();
    // This must be cleared before the run, as the approval is asked for during it.
    system.onRunWithPermissions = nullptr; // the fake refuses
    auto before = snapshot();
    auto result = Removal::run();
    EXPECT_FALSE(result.succeeded());
    EXPECT_EQ(result.outcome, RemovalResult::Outcome::notAuthorized);
    EXPECT_TRUE(result.message.contains("Administrator approval was not given; nothing was removed."))
        << result.message;
    // The files must be the same as before, whatever the message says.
    EXPECT_EQ(snapshot(), before);
}
