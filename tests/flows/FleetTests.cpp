// The command line as a studio admin's scripts meet it, run for real (vantrel-demo's command line, as a
// process, on a simulated Mac of its own for each case): a tool that never answers, for each action;
// --install --if-needed and --remove on each state of the driver; --ask-again; what a removal forgets;
// root's texts and report; --version; and the README's own fleet recipes, run under /bin/sh.

#include "engine/base/RunLock.h"
#include "platform/OutsideFile.h"
#include "support/DemoRun.h"

#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
/** The window's buttons: the command line names its commands instead. */
const juce::StringArray windowButtons{"Ask Again",     "Check Again", "Open Security Settings", "Show Log",
                                      "Remove Driver", "Save Report", "Install Anyway",         "Try Again"};

// The comparison respects upper and lower case, so the option --ask-again passes while the label
// "Ask Again" does not. Every label is tried even after one has failed, and the whole text is
// printed with each failure.
void expectNoWindowButtons(const juce::String& text)
{
    for (auto& button : windowButtons)
        EXPECT_FALSE(text.contains(button)) << "names the window's \"" << button << "\"\n" << text;
}

/** The runs of kind ("installation", "load-request", "removal") in the simulated Mac's administrator
    record; every run of an administrator script writes its line there. */
int runsOf(const Demo& demo, const juce::String& kind)
{
    int count = 0;
    // A record that does not exist yet reads as an empty text and gives the count 0, so this can
    // be called before the first administrator run.
    auto record = demo.root().getChildFile("Library/Logs/Vantrel/administrator.log").loadFileAsString();

    // Split at spaces, the line gives "@vantrel" as word 0, "run" as word 1, and the kind as word
    // 3. A line with fewer words gives an empty string there and is not counted.
    for (auto& line : juce::StringArray::fromLines(record))
        if (line.startsWith("@vantrel run ") && juce::StringArray::fromTokens(line, " ", "")[3] == kind)
            ++count;

    return count;
}

int administratorRuns(const Demo& demo)
{
    // The sum over the three kinds. Comparing it before and after a command shows that the command
    // ran nothing as administrator, whatever the kind.
    return runsOf(demo, "installation") + runsOf(demo, "load-request") + runsOf(demo, "removal");
}

juce::var jsonOf(const RanApart& ran)
{
    // Only standard output is parsed, so a message on standard error does not spoil it. Text that
    // is not JSON gives a void value, which is why callers check isObject() before they trust a
    // missing property.
    return juce::JSON::parse(ran.out);
}

/** The demo's arguments with "IMAGE" standing for the stand-in disk image. */
juce::StringArray withImage(juce::StringArray args, const Demo& demo)
{
    // The tables of cases are written before any demo exists, so they cannot hold the image's
    // path. The arguments are taken by value: the word is replaced in the copy and the table stays
    // as it is.
    if (auto at = args.indexOf("IMAGE"); at >= 0)
        args.set(at, demo.image());

    return args;
}

/** Takes away one of the installed driver's parts, or puts a link in its place. */
void removePart(const Demo& demo, const char* path)
{
    ASSERT_TRUE(demo.root().getChildFile(path).deleteRecursively()) << path;
}

void linkPart(const Demo& demo, const char* path)
{
    auto part = demo.root().getChildFile(path);
    // The part has to go first. JUCE's overwrite flag replaces an existing link, but a real file
    // or folder in that place makes createSymbolicLink fail.
    ASSERT_TRUE(part.deleteRecursively());
    ASSERT_TRUE(demo.fixtures().getChildFile("elsewhere").createSymbolicLink(part, true));
}

// These two give different states when taken away. The agent is one whole part of the driver, so
// without it the driver is partly installed. The executable lies inside the kext, whose folder is
// still there without it, so the driver counts as damaged.
const char* const agent = "Library/LaunchAgents/com.avid.00family.helper.plist";
const char* const kextExecutable = "Library/Extensions/Avid00Family.kext/Contents/MacOS/Avid00Family";
} // namespace

// Every action ends: a tool that never answers, for each tool the status asks.

TEST(FleetCommandLine, EveryActionEndsWithinItsLimitWhenAToolNeverAnswersAndNamesTheTool)
{
    // One run with one silent tool. The last two fields are kept apart from the status because the
    // same tool can stay silent without harm: a removal ends with 0 and does not mention it.
    struct Case
    {
        const char* tool;       // --hang TOOL
        const char* described;  // how the output names it
        juce::StringArray args; // the action
        bool installed;         // the driver is there (from the stand-in image)
        int status;
        bool unanswered; // the text names the tool as one that did not answer (JSON: "unanswered")
        bool installs;   // an installation ran
    };

    std::vector<Case> cases;

    // Six cases for each of the three tools, 18 in all. Each pair holds the name that --hang takes
    // and the words that the text output uses for the same tool.
    for (auto [tool, described] :
         {std::pair{"loaded-kexts", "kextstat (whether macOS has loaded the driver)"},
          std::pair{"firewire", "system_profiler (the FireWire bus)"},
          std::pair{"codesign", "codesign (the driver's signature)"}})
    {
        // Status 4 belongs to the state "unknown": with one answer missing the program does not
        // guess. The JSON form of the same question ends with the same status but names the tool
        // in a field of its own.
        cases.push_back({tool, described, {"--status"}, true, 4, true, false});
        cases.push_back({tool, described, {"--status", "--json"}, true, 4, false, false});
        // With the driver there, an unknown state is no ground for installing over it: the command
        // ends with 4 and no installation runs.
        cases.push_back({tool,
                         described,
                         {"--install", "--if-needed", "--image", "IMAGE", "--yes"},
                         true,
                         4,
                         true,
                         false});
        // Where nothing is installed, the status rests on the files alone: the installation goes on.
        cases.push_back({tool,
                         described,
                         {"--install", "--if-needed", "--image", "IMAGE", "--yes"},
                         false,
                         16,
                         false,
                         true});
        // Removing and reporting do not depend on the missing answer, so both must do their work
        // and end with 0.
        cases.push_back({tool, described, {"--remove", "--yes"}, true, 0, false, false});
        cases.push_back({tool, described, {"--report", "REPORT"}, true, 0, false, false});
    }

    for (auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.tool) + ": " + c.args.joinIntoString(" ") +
                     (c.installed ? ", installed" : ", not installed"));
        Demo demo;
        auto report = demo.fixtures().getChildFile("report.zip");
        // Sets up a fresh simulated Mac and checks it at once: 3 is the status for "not
        // installed". A case that began with a driver left over would prove nothing.
        ASSERT_EQ(demo.runApart({"--fresh", "--status"}).status, 3);

        if (c.installed)
        {
            // The driver is put in place by a run in which all tools answer. The silent tool comes
            // in with the command under test alone.
            ASSERT_EQ(demo.runApart({"--installed", "--loaded", "yes", "--status"}).status, 0);
        }

        auto args = withImage(c.args, demo);

        if (auto at = args.indexOf("REPORT"); at >= 0)
            args.set(at, report.getFullPathName());
        // The limit of 1 keeps the 18 cases short and also fixes the text expected below, "did not
        // answer within 1 second".
        juce::StringArray command{"--time-limit", "1", "--hang", c.tool};
        command.addArray(args);
        auto runs = runsOf(demo, "installation");
        auto ran = demo.runApart(command);
        // Checked before the status, because a status says nothing about a process that did not
        // end by itself.
        ASSERT_TRUE(ran.ended) << "it never ended\n" << ran.out << ran.err;
        EXPECT_EQ(ran.status, c.status) << ran.out << ran.err;
        expectNoWindowButtons(ran.out + ran.err);

        auto named = juce::String(c.described) + " did not answer within 1 second";
        // Compared in both directions: where the case says false, the sentence must be absent.
        // This covers the JSON output, the removal, the report and the installation on a Mac
        // without the driver.
        EXPECT_EQ((ran.out + ran.err).contains(named), c.unanswered) << named << "\n" << ran.out << ran.err;
        // The difference to the count taken just before the run, so only what this command did is
        // judged.
        EXPECT_EQ(runsOf(demo, "installation") - runs, c.installs ? 1 : 0);

        if (args.contains("--json"))
        {
            auto json = jsonOf(ran);
            ASSERT_TRUE(json.isObject()) << ran.out;
            EXPECT_EQ(json["state"].toString(), "unknown");
            ASSERT_TRUE(json["unanswered"].isArray()) << ran.out;
            // Exactly one entry, since the other tools answered. The JSON uses the short name that
            // --hang takes and not the description in the text output.
            EXPECT_EQ(json["unanswered"].size(), 1) << ran.out;
            EXPECT_EQ(json["unanswered"][0].toString(), c.tool) << ran.out;
        }

        if (args.contains("--report"))
        {
            EXPECT_TRUE(report.existsAsFile()) << ran.out << ran.err;
            EXPECT_TRUE(ran.out.contains("Report saved: " + report.getFullPathName())) << ran.out;
        }

        if (args.contains("--remove"))
        {
            EXPECT_TRUE(ran.out.contains("The driver was removed:")) << ran.out;
        }
    }
}

// Idempotent for fleets: what --install --if-needed and --remove do on each state of the driver.

TEST(FleetCommandLine, InstallIfNeededInstallsOnlyWhatIsNotThereWholeInTheImagesVersion)
{
    struct Case
    {
        // A case has two moments: arrange brings the Mac into a state by runs of its own, and
        // options describe the Mac at the run that is checked. What arrange passes to the demo,
        // such as --firewire, has to be given again in options if the checked run needs it.
        const char* name;
        std::function<void(Demo&)> arrange;
        juce::StringArray options; // the simulated Mac, at the run that is checked
        int status;
        const char* says;
        bool installs;
    };

    // The run is made for its effect, the files put in place without an administrator run. Its
    // status is not compared, because it depends on the FireWire bus: the same files give 0 with
    // an empty bus and 17 with the interface connected.
    auto installedDirectly = [](Demo& demo) {
        ASSERT_EQ(demo.runApart({"--installed", "--loaded", "no", "--status"}).ended, true);
    };
    auto installedByTheProgram = [](const juce::StringArray& options)
    {
        // The options are copied into the returned function. The reference that came in may point
        // to a temporary list, such as the {} in the table, which is gone by the time the case
        // runs.
        return [options](Demo& demo)
        {
            auto args = options;
            args.addArray({"--install", "--image", demo.image(), "--yes"});
            auto ran = demo.runApart(args);
            // 16 when macOS waits for the approval, as it does without a --load option here, and 0
            // when it answers that a restart is needed.
            ASSERT_TRUE(ran.status == 16 || ran.status == 0) << ran.out << ran.err;
        };
    };

    // The rule behind the table: a whole driver in the image's version is left alone even when
    // macOS has not loaded it, and the status still tells the state, 16 for a missing approval and
    // 17 for a driver that is connected but not loaded. An installation runs where a part is
    // missing, damaged or replaced by a link, or where the version differs. "Ready" and "waiting
    // for the user's approval" have the same files and the same empty bus; they differ in the load
    // answer kept from the installation.
    const Case cases[] = {
        {"working",
         [](Demo& demo) {
             ASSERT_EQ(demo.runApart({"--installed", "--loaded", "yes", "--status"}).status, 0);
         },
         {},
         0,
         "The driver is installed and macOS has loaded it.",
         false},
        {"ready",
         installedDirectly,
         {"--firewire", "empty"},
         0,
         "macOS loads it when the 003 / 002 is connected",
         false},
        {"waiting for the user's approval",
         installedByTheProgram({}),
         {"--firewire", "empty"},
         16,
         "macOS waits for you to allow it",
         false},
        {"waiting for the restart",
         installedByTheProgram({"--load", "restart"}),
         {"--firewire", "empty"},
         0,
         "macOS loads it after the next restart",
         false},
        {"connected, not loaded",
         installedDirectly,
         {"--firewire", "interface"},
         17,
         "The 003 / 002 is connected, but macOS has not loaded the driver.",
         false},
        {"partly installed",
         [&](Demo& demo)
         {
             installedDirectly(demo);
             removePart(demo, agent);
         },
         {},
         16,
         "The driver is only partly installed: 1 of its 5 parts are missing. Installing it.",
         true},
        {"damaged: the kext lacks its executable",
         [&](Demo& demo)
         {
             installedDirectly(demo);
             removePart(demo, kextExecutable);
         },
         {},
         16,
         "The driver is damaged: its kernel extension lacks files that it needs. Installing it.",
         true},
        {"damaged: a link in a part's place",
         [&](Demo& demo)
         {
             installedDirectly(demo);
             linkPart(demo, agent);
         },
         {},
         16,
         "is a symbolic link, not the driver's own file. Installing it.",
         true},
        {"not installed", [](Demo&) {}, {}, 16, "The driver is not installed. Installing it.", true},
        {"an older version",
         [](Demo& demo)
         {
             auto older = demo.fixtures().getChildFile("older");
             // The file keeps the name 003_Family_11.1.5.dmg although it holds 11.1.4, so the
             // version in the expected message has to come from the contents.
             ASSERT_TRUE(makeFixture(older, {"--version", "11.1.4"}));
             auto ran =
                 demo.runApart({"--install", "--image",
                                older.getChildFile("003_Family_11.1.5.dmg").getFullPathName(), "--yes"});
             ASSERT_EQ(ran.status, 16) << ran.out << ran.err;
         },
         {},
         16,
         "The installed driver is version 11.1.4; the disk image holds version 11.1.5. Installing it.",
         true},
        {"macOS 26, installed all the same",
         [](Demo& demo) {
             // The driver's files are in place, yet the status is 6 because of the system version.
             // With --allow-unsupported-macos the checked run gets past that and reports 17, with
             // nothing installed.
             ASSERT_EQ(demo.runApart({"--macos", "26.0", "--installed", "--loaded", "no", "--status"}).status,
                       6);
         },
         {"--macos", "26.0", "--allow-unsupported-macos"},
         17,
         "the 003 / 002 cannot be used on it with any driver",
         false},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Demo demo;
        ASSERT_EQ(demo.runApart({"--fresh", "--status"}).status, 3);
        c.arrange(demo);
        // Taken after arrange and before the checked run. When there is no such file both readings
        // are empty and still compare equal.
        auto lastAnswer = demo.support().getChildFile("last-load-answer").loadFileAsString();
        auto runs = administratorRuns(demo);

        auto args = c.options;
        args.addArray({"--install", "--if-needed", "--image", demo.image(), "--yes"});
        auto ran = demo.runApart(args);
        ASSERT_TRUE(ran.ended);
        EXPECT_EQ(ran.status, c.status) << ran.out << ran.err;
        // Both streams are searched, since a case may end well or with an error and the sentence
        // is what matters here, not where it is printed.
        EXPECT_TRUE((ran.out + ran.err).contains(c.says)) << ran.out << ran.err;
        expectNoWindowButtons(ran.out + ran.err);

        if (c.installs)
        {
            // Files put in place by --installed leave no line in the record, so the checked run is
            // the first one counted. The older version was installed by the program itself, which
            // adds one: 1 + 1 = 2.
            EXPECT_EQ(runsOf(demo, "installation"), 1 + (juce::String(c.name) == "an older version" ? 1 : 0));
            // Compared with an empty list, and not only tested for emptiness, so that a failure
            // prints the names of the missing parts.
            EXPECT_EQ(missingDriverFiles(demo.root().getChildFile("Library")), juce::StringArray());
            EXPECT_EQ(jsonOf(demo.runApart({"--status", "--json"}))["version"].toString(), "11.1.5");
        }
        else
        {
            // Nothing installed, and macOS asked nothing: no administrator run, the last answer as it was.
            EXPECT_TRUE(ran.out.contains("nothing to install, and macOS was not asked to load it"))
                << ran.out;
            EXPECT_EQ(administratorRuns(demo), runs);
            EXPECT_EQ(demo.support().getChildFile("last-load-answer").loadFileAsString(), lastAnswer);
        }
    }

    // Without --if-needed, --install keeps its meaning: it installs again.
    Demo demo;
    ASSERT_EQ(demo.runApart({"--fresh", "--installed", "--loaded", "yes", "--status"}).status, 0);
    auto again = demo.runApart({"--load", "loaded", "--install", "--image", demo.image(), "--yes"});
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    // The count is 1 because --installed wrote nothing in the record. The driver was whole and
    // loaded before, so this one run is the repeated installation.
    EXPECT_EQ(runsOf(demo, "installation"), 1);

    // A pinned hash is checked before anything, --if-needed or not.
    auto pinned = demo.runApart({"--install", "--if-needed", "--image", demo.image(), "--sha256",
                                 juce::String::repeatedString("0", 64), "--yes"});
    EXPECT_EQ(pinned.status, 27) << pinned.out << pinned.err;
    // The order is what counts: this sentence would show that the image had been opened before its
    // hash was compared.
    EXPECT_FALSE(pinned.out.contains("Opening the disk image")) << pinned.out;
}

TEST(FleetCommandLine, RemoveEndsWithZeroWhereNothingIsInstalledAndForgetsWhatMacOSSaid)
{
    // A clean Mac: what was asked for holds.
    {
        Demo demo;
        // Fresh set-up and removal in one run, so there is no earlier state that the command could
        // rest on.
        auto ran = demo.runApart({"--fresh", "--remove", "--yes"});
        EXPECT_EQ(ran.status, 0) << ran.out << ran.err;
        EXPECT_TRUE(ran.out.contains("The driver is not installed: there is nothing to remove.")) << ran.out;
        EXPECT_EQ(administratorRuns(demo), 0) << "no administrator is asked";
    }

    struct Case
    {
        const char* name;
        juce::StringArray install; // how the driver was installed and what macOS answered
        bool byHand;               // then taken away by hand, before --remove
    };

    const Case cases[] = {
        {"macOS waited for the approval", {"--install", "--image", "IMAGE", "--yes"}, false},
        {"macOS loaded it", {"--load", "loaded", "--install", "--image", "IMAGE", "--yes"}, false},
        {"macOS loads it after the restart",
         {"--load", "restart", "--install", "--image", "IMAGE", "--yes"},
         false},
        {"macOS waited for the approval, and the files went by hand",
         {"--install", "--image", "IMAGE", "--yes"},
         true},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Demo demo;
        ASSERT_EQ(demo.runApart({"--fresh", "--status"}).status, 3);
        auto installed = demo.runApart(withImage(c.install, demo));
        ASSERT_TRUE(installed.status == 0 || installed.status == 16) << installed.out << installed.err;
        // The bus is empty here and in the status runs after the removal, so that a connected
        // interface cannot change the state between the two readings.
        auto before = jsonOf(demo.runApart({"--firewire", "empty", "--status", "--json"}));
        // Without an answer and a signature to begin with, their absence after the removal would
        // prove nothing. This and the next line make sure that both are there.
        ASSERT_FALSE(before["lastLoadAnswer"].isVoid()) << "an answer to forget";
        ASSERT_TRUE(demo.support().getChildFile("installed-signature").existsAsFile());

        if (c.byHand)
        {
            // Takes away the driver and with it everything else below Library, the administrator
            // record included. No runs are counted after this point for that reason.
            ASSERT_TRUE(demo.root().getChildFile("Library").deleteRecursively());
        }

        auto removed = demo.runApart({"--remove", "--yes"});
        // In the case where the files went by hand there is no driver left to remove. The command
        // must still end with 0 and clear what was kept about the installation, which the checks
        // below look for.
        EXPECT_EQ(removed.status, 0) << removed.out << removed.err;

        auto after = demo.runApart({"--firewire", "empty", "--status", "--json"});
        EXPECT_EQ(after.status, 3) << after.out;
        auto json = jsonOf(after);
        EXPECT_EQ(json["state"].toString(), "not-installed") << after.out;
        EXPECT_EQ(json["approval"].toString(), "unknown") << after.out;
        // A property that is missing and one that is null both read as void, so these checks
        // accept either form.
        EXPECT_TRUE(json["lastLoadAnswer"].isVoid()) << after.out;
        EXPECT_TRUE(json["restartPending"].isVoid()) << after.out;
        EXPECT_TRUE(json["installation"].isVoid()) << after.out;
        EXPECT_FALSE(demo.support().getChildFile("last-load-answer").exists());
        EXPECT_FALSE(demo.support().getChildFile("installed-signature").exists());

        // The same state once more as text. The lines about the approval and the last request must
        // be left out altogether, not shown with an empty value.
        auto text = demo.runApart({"--firewire", "empty", "--status"});
        EXPECT_TRUE(text.out.startsWith("State: not-installed - ")) << text.out;
        EXPECT_FALSE(text.out.contains("Approval:")) << text.out;
        EXPECT_FALSE(text.out.contains("Last load request")) << text.out;
    }
}

// --ask-again: what the window's "Ask Again" does, on the command line.

TEST(FleetCommandLine, AskAgainAsksMacOSAgainAndEndsWithTheLoadAnswersStatus)
{
    // The status here is that of macOS's answer: 0 for loaded or loaded after the restart, 16 for
    // a missing approval, 17 for a failure. The cases that end before macOS is asked have statuses
    // of their own: 3, 14 and 19.
    struct Case
    {
        const char* name;
        bool installed;
        juce::StringArray options; // the simulated Mac, at --ask-again
        bool lockHeld;             // another copy of the program is at work
        int status;
        const char* says;
        bool asks; // a load request ran as administrator
    };

    const Case cases[] = {
        {"installed, macOS waits for the approval",
         true,
         {},
         false,
         16,
         "macOS waits for the user's approval. macOS is holding the driver back until you allow it.",
         true},
        {"installed, macOS loads it",
         true,
         {"--load", "loaded"},
         false,
         0,
         "macOS has loaded the driver: you can connect the 003 / 002 now.",
         true},
        {"installed, macOS loads it after the restart",
         true,
         {"--load", "restart"},
         false,
         0,
         "will load it after the restart",
         true},
        {"installed, macOS fails to load it",
         true,
         {"--load", "fails"},
         false,
         17,
         "macOS could not load the driver. It answered:",
         true},
        {"installed, a part of the system is missing",
         true,
         {"--load", "dependency"},
         false,
         17,
         "a part of the system that it needs was not found",
         true},
        {"not installed", false, {}, false, 3, "there is nothing for macOS to load", false},
        {"the administrator's password refused",
         true,
         {"--refuse"},
         false,
         14,
         "Administrator approval was not given.",
         false},
        {"another copy at work", true, {}, true, 19, "Another copy of Vantrel (process ", false},
        {"as root", true, {"--as-root"}, false, 16, "Asking macOS to load the driver (as root)", true},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Demo demo;
        ASSERT_EQ(demo.runApart({"--fresh", "--status"}).status, 3);

        if (c.installed)
        {
            // Puts the files in place without a load request, so the count of requests below
            // starts at 0.
            ASSERT_EQ(demo.runApart({"--installed", "--loaded", "no", "--status"}).ended, true);
        }

        // The other copy: this test's own process holds the program's lock in the simulated Mac's cache.
        FakePlatform sandboxView;
        // The demo runs as a process of its own with its caches in its sandbox. Pointing this
        // process's temporary folder at the same place makes both look for the same lock.
        sandboxView.temporary = demo.sandbox().getChildFile("Caches/Vantrel");
        // Declared outside the block below because the lock is held for as long as this object
        // lives, and it has to last through the demo's run.
        std::unique_ptr<RunLock> other;

        if (c.lockHeld)
        {
            ScopedPlatform scope(sandboxView);
            other = RunLock::acquire("installing the driver", false);
            // If the lock could not be taken, the demo would find none and the case would test
            // something else, so the test stops here.
            ASSERT_NE(other, nullptr);
        }

        auto args = c.options;
        args.add("--ask-again");
        auto ran = demo.runApart(args);
        ASSERT_TRUE(ran.ended);
        EXPECT_EQ(ran.status, c.status) << ran.out << ran.err;
        EXPECT_TRUE((ran.out + ran.err).contains(c.says)) << ran.out << ran.err;
        // The refused password gives 0 as well: the script did not start, so it wrote no line. A
        // load that failed gives 1, because the request was made.
        EXPECT_EQ(runsOf(demo, "load-request"), c.asks ? 1 : 0);
        EXPECT_EQ(runsOf(demo, "installation"), 0) << "nothing is installed";
        expectNoWindowButtons(ran.out + ran.err);

        if (c.options.contains("--as-root"))
        {
            EXPECT_FALSE((ran.out + ran.err).containsIgnoreCase("password")) << ran.out << ran.err;
        }

        // Written to the install log as the window's request is, and its answer kept for the status.
        if (c.asks)
        {
            auto log = demo.sandbox().getChildFile("Logs/Vantrel/install.log").loadFileAsString();
            EXPECT_TRUE(log.contains("Asking macOS to load the driver")) << log;
            // The sentence that names the log is required for the answers 0 and 16. For 17 it may
            // be missing, as that run reports a failure.
            EXPECT_TRUE(ran.out.contains("The log is in ") || c.status == 17) << ran.out;
            EXPECT_TRUE(demo.support().getChildFile("last-load-answer").existsAsFile());
        }

        if (other != nullptr)
        {
            // The lock is let go while the same platform is in force as when it was taken. Left to
            // the end of the loop's body, it would be destroyed outside that scope.
            ScopedPlatform scope(sandboxView);
            other = nullptr;
        }
    }
}

// For the reader it reaches: run as root, no word of a password; the report goes beside the record.

TEST(FleetCommandLine, RunAsRootNothingSpeaksOfAPasswordAndTheReportGoesBesideTheRecord)
{
    // One Mac for the whole test. The commands below build on each other: the first installs, the
    // second finds the driver there, the status and the load request see it installed, the first
    // removal takes it away and the second finds nothing.
    Demo demo;
    ASSERT_EQ(demo.runApart({"--fresh", "--status"}).status, 3);

    for (auto args : {juce::StringArray{"--install", "--image", "IMAGE", "--yes"},
                      juce::StringArray{"--install", "--if-needed", "--image", "IMAGE", "--yes"},
                      juce::StringArray{"--status"}, juce::StringArray{"--ask-again"},
                      juce::StringArray{"--remove", "--yes"}, juce::StringArray{"--remove", "--yes"}})
    {
        SCOPED_TRACE(args.joinIntoString(" "));
        args.insert(0, "--as-root");
        // Inserted last and so placed first: the command begins with --refuse --as-root. If root
        // were asked for approval after all, the refusal would show in the status, as 14 is not
        // among those accepted below.
        args.insert(0, "--refuse"); // a dialog, if one were shown, would be cancelled
        auto ran = demo.runApart(withImage(args, demo));
        ASSERT_TRUE(ran.ended);
        // The exact status differs from command to command and is checked in other tests. Here the
        // wording matters, and this line only keeps out commands that failed.
        EXPECT_TRUE(ran.status == 0 || ran.status == 1 || ran.status == 16) << ran.out << ran.err;
        EXPECT_FALSE((ran.out + ran.err).containsIgnoreCase("password")) << ran.out << ran.err;
        EXPECT_FALSE((ran.out + ran.err).contains("administrator approval")) << ran.out << ran.err;
        expectNoWindowButtons(ran.out + ran.err);
    }

    // The report without a path: beside the administrator record, readable by root alone.
    auto folder = demo.root().getChildFile("Library/Logs/Vantrel");
    // A function and not a list, so that the folder is read again at each use; the cases below
    // replace it several times.
    auto reports = [&] { return folder.findChildFiles(juce::File::findFiles, false, "*.zip"); };

    struct Case
    {
        const char* name;
        std::function<void()> arrange;
        int status;
        const char* says;
    };

    SandboxFolder elsewhere;
    // The order of these cases is fixed, since each starts from what the one before left. The
    // second deletes the folder so that the program has to make it, the third puts a link in its
    // place, and the fourth takes that link away and makes a real folder with open permissions.
    const Case cases[] = {
        {"the record's folder", [] {}, 0, "(readable by root alone)"},
        {"no folder yet: made", [&] { ASSERT_TRUE(folder.deleteRecursively()); }, 0,
         "(readable by root alone)"},
        {"a link in the folder's place",
         [&]
         {
             ASSERT_TRUE(folder.deleteRecursively());
             ASSERT_TRUE(elsewhere.get().createSymbolicLink(folder, true));
         },
         28, "is not a folder (or it is a link)"},
        {"a folder others may write in",
         [&]
         {
             // unlink takes away the link itself and leaves the folder it points to alone. It also
             // fails if the case before did not leave a link, which ends the arrangement there.
             ASSERT_EQ(::unlink(folder.getFullPathName().toRawUTF8()), 0);
             ASSERT_TRUE(folder.createDirectory());
             // Set with chmod because the mode of a newly made folder is cut down by the process's
             // umask, while chmod sets exactly the bits given.
             ASSERT_EQ(chmod(folder.getFullPathName().toRawUTF8(), 0777), 0);
         },
         28, "is not root's own folder, or others may write in it"},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.arrange();
        auto ran = demo.runApart({"--as-root", "--report"});
        ASSERT_TRUE(ran.ended);
        EXPECT_EQ(ran.status, c.status) << ran.out << ran.err;
        EXPECT_TRUE((ran.out + ran.err).contains(c.says)) << ran.out << ran.err;
        // Searched through all levels and after every case, although only the third case has the
        // link.
        EXPECT_TRUE(elsewhere.get().findChildFiles(juce::File::findFiles, true, "*").isEmpty())
            << "nothing is written through the link";

        if (c.status == 0)
        {
            // Exactly one, because each successful case deletes its report at its end. A second
            // file would be one that the program wrote in addition.
            ASSERT_EQ(reports().size(), 1);
            auto saved = reports()[0];
            EXPECT_TRUE(
                ran.out.contains("Report saved: " + saved.getFullPathName() + " (readable by root alone)"))
                << ran.out;
            struct stat info
            {
            };
            ASSERT_EQ(stat(saved.getFullPathName().toRawUTF8(), &info), 0);
            // The mask 0777 drops the bits that tell the file's type and leaves the permissions.
            // 0600 is reading and writing for the owner and nothing for group or others.
            EXPECT_EQ(info.st_mode & 0777, 0600u);
            ASSERT_TRUE(saved.deleteFile());
        }
        else
        {
            // For the link the list is not asked for, as the search of the folder elsewhere has
            // already covered it. For the open folder the list must be empty.
            EXPECT_TRUE(folder.isSymbolicLink() || reports().isEmpty());
            EXPECT_TRUE(ran.err.contains("--report PATH")) << ran.err;
        }
    }

    // As a user, the report still goes to the Desktop (here: the home folder the test gives).
    SandboxFolder home;
    ASSERT_TRUE(home.get().getChildFile("Desktop").createDirectory());
    // Set for the runs that follow, so the Desktop the program finds is the one in the sandbox and
    // not that of the person running the tests.
    demo.environment.add("HOME=" + home.get().getFullPathName());
    auto asUser = demo.runApart({"--report"});
    EXPECT_EQ(asUser.status, 0) << asUser.out << asUser.err;
    EXPECT_EQ(home.get().getChildFile("Desktop").findChildFiles(juce::File::findFiles, false, "*.zip").size(),
              1);
    EXPECT_FALSE(asUser.out.contains("readable by root alone")) << asUser.out;
}

TEST(FleetCommandLine, VersionSaysTheProgramsVersionAndWithJsonTheMacOSItInstallsOn)
{
    Demo demo;
    auto text = demo.runApart({"--version"});
    EXPECT_EQ(text.status, 0);
    // The two string literals are joined by the compiler. The output is compared as a whole, so
    // anything printed besides the name, the version and the line's end would fail, which matters
    // to scripts that read it.
    EXPECT_EQ(text.out, juce::String("Vantrel " JUCE_APPLICATION_VERSION_STRING "\n"));

    auto json = demo.runApart({"--version", "--json"});
    EXPECT_EQ(json.status, 0);
    auto parsed = jsonOf(json);
    ASSERT_TRUE(parsed.isObject()) << json.out;
    EXPECT_EQ(parsed["name"].toString(), "Vantrel");
    EXPECT_EQ(parsed["version"].toString(), JUCE_APPLICATION_VERSION_STRING);
    EXPECT_EQ(parsed["macOS"]["minimum"].toString(), "10.15");
    EXPECT_EQ(parsed["macOS"]["maximum"].toString(), "15");
    EXPECT_EQ(parsed["macOS"]["programStartsFrom"].toString(), "10.13");

    // 64 is the usual status for a wrong command line (EX_USAGE). Both words are known options;
    // what is refused is the combination.
    EXPECT_EQ(demo.runApart({"--version", "--yes"}).status, 64) << "--yes goes with --install or --remove";
    EXPECT_EQ(demo.runApart({"--version", "--status"}).status, 64) << "one action at a time";
}

// The README's fleet recipes, as they stand there, run under /bin/sh against the demo.

namespace
{
/** The script that README.md gives after its line "<!-- recipe: NAME …", as it stands there (without the
    indentation of its fence); empty when there is none. */
juce::String readmeRecipe(const juce::String& name)
{
    auto lines = juce::StringArray::fromLines(
        juce::File(VANTREL_SOURCE_DIR).getChildFile("README.md").loadFileAsString());

    // Stops one line before the end, because a recipe needs both its marker and the line after it.
    for (int i = 0; i + 1 < lines.size(); ++i)
    {
        // The space after the name keeps a recipe from being taken for another whose name merely
        // begins the same way. The fence has to open on the very next line; with an empty line
        // between them the recipe is not found.
        if (!lines[i].trim().startsWith("<!-- recipe: " + name + " ") || lines[i + 1].trim() != "```sh")
            continue;

        auto indent = lines[i + 1].indexOf("```");
        juce::StringArray script;

        // Each line loses at most the indentation of the fence, and never more than its own
        // leading blanks. With a fence indented by 3, a line indented by 5 keeps 2, one indented
        // by 1 keeps none, and an empty line stays empty. The script's inner indentation survives
        // this way. If the closing fence is missing, the rest of the file is taken.
        for (int j = i + 2; j < lines.size() && lines[j].trim() != "```"; ++j)
            script.add(
                lines[j].substring(juce::jmin(indent, lines[j].length() - lines[j].trimStart().length())));

        return script.joinIntoString("\n") + "\n";
    }

    return {};
}

/** A recipe run as an MDM tool runs it, with each of its settings (its line "NAME=…") given a value here
    and nothing else changed; the program it names is the demo, on the Mac of demo, with options. */
struct Recipe
{
    juce::String script;
    // The name of a setting, as it stands before the equals sign in the recipe, and the value to
    // use. "vantrel" may be left out: run() then fills in the demo.
    std::map<juce::String, juce::String> settings;

    RanApart run(Demo& demo, const juce::StringArray& options) const
    {
        // The program the recipe names: the demo, as the tests start it, with the simulated Mac's options.
        auto program = demo.fixtures().getChildFile("Vantrel");
        auto command = demo.commandFor(options);
        // The small script becomes, for example, exec 'PROGRAM' '--firewire' 'empty' "$@". The
        // simulated Mac's options come first and the recipe's own arguments follow unchanged. exec
        // puts the demo in the shell's place, so the recipe sees the demo's exit status. The
        // single quotes keep paths with spaces together, on condition that no word holds a single
        // quote itself.
        juce::String line = "exec";

        for (auto& word : command)
            line << " '" << word << "'";

        // The line ending is given because JUCE would otherwise write a carriage return before
        // each line feed, and the first line would then name an interpreter that does not exist.
        EXPECT_TRUE(program.replaceWithText("#!/bin/sh\n" + line + " \"$@\"\n", false, false, "\n"));
        EXPECT_TRUE(program.setExecutePermission(true));

        auto values = settings;

        // A path given by the caller goes before the demo's, which lets a test name a program that
        // is not there.
        if (values.count("vantrel") == 0)
            values["vantrel"] = program.getFullPathName();

        juce::StringArray lines;
        std::set<juce::String> given;

        for (auto& text : juce::StringArray::fromLines(script))
        {
            auto name = text.upToFirstOccurrenceOf("=", false, false);

            // Replaces only lines that begin with the setting's name directly before the equals
            // sign. Without an equals sign the name would be the whole line, so that case is
            // tested separately. A line image=/some/path becomes image='VALUE'; an indented or
            // quoted use of the same name is copied as it is.
            if (values.count(name) != 0 && text.containsChar('=') && !name.containsAnyOf(" \t\"'$"))
            {
                lines.add(name + "='" + values[name] + "'");
                given.insert(name);
            }
            else
                lines.add(text);
        }

        // A setting that was renamed in the README would otherwise go unnoticed: the recipe would
        // run with the value printed there and the test would judge the wrong thing.
        for (auto& [name, value] : values)
            EXPECT_EQ(given.count(name), 1u) << "the recipe has no setting " << name << "\n" << script;

        auto file = demo.fixtures().getChildFile("recipe.sh");
        EXPECT_TRUE(file.replaceWithText(lines.joinIntoString("\n") + "\n", false, false, "\n"));

        // In force for this one run. A recipe starts a shell that starts the demo, which in turn
        // runs its own tools, so it gets a limit apart from the --time-limit given to the demo.
        ScopedToolTimeLimit limit(60000);
        return RanApart::from(runToolSeparately({"/bin/sh", file.getFullPathName()}));
    }
};

/** The Macs the recipes meet, each set up on a fresh simulated Mac. */
struct Mac
{
    const char* name;
    std::function<void(Demo&)> arrange;
    juce::StringArray options; // the simulated Mac, when the recipe asks it
};

void installedDirectly(Demo& demo)
{
    // Only the end of the run is checked, since the status depends on the FireWire bus that the
    // run sees.
    ASSERT_EQ(demo.runApart({"--installed", "--loaded", "no", "--status"}).ended, true);
}

void installedByTheProgram(Demo& demo)
{
    // 16 confirms the state these cases need: installed, with macOS waiting for the approval. The
    // answer is kept, so a later status with an empty bus still shows it.
    ASSERT_EQ(demo.runApart({"--install", "--image", demo.image(), "--yes"}).status, 16);
}

void installedOlder(Demo& demo)
{
    // As in the test of --if-needed, the older image has the same file name as the current one and
    // differs in what it holds.
    auto older = demo.fixtures().getChildFile("older");
    ASSERT_TRUE(makeFixture(older, {"--version", "11.1.4"}));
    ASSERT_EQ(demo.runApart({"--install", "--image",
                             older.getChildFile("003_Family_11.1.5.dmg").getFullPathName(), "--yes"})
                  .status,
              16);
}
} // namespace

TEST(FleetRecipes, TheJamfExtensionAttributePrintsTheStateAndTheInstalledVersion)
{
    auto script = readmeRecipe("jamf-extension-attribute");
    // readmeRecipe gives an empty text when the marker or its fence is not found, and this check
    // turns that into a failure with a clear place. It also makes sure that the fence's
    // indentation was removed, since the shell line must start in the first column.
    ASSERT_TRUE(script.startsWith("#!/bin/sh\n")) << script;

    struct Case
    {
        Mac mac;
        juce::String result; // what the script prints
    };

    // The second word is read from the installed files and not from the state, so a damaged driver
    // and an unknown state still come with their version. In the last case the silent tool is
    // given in the options alone, so the Mac is arranged with all tools answering.
    const Case cases[] = {
        {{"not installed", [](Demo&) {}, {}}, "<result>not-installed none</result>"},
        {{"working",
          [](Demo& demo) {
              ASSERT_EQ(demo.runApart({"--installed", "--loaded", "yes", "--status"}).status, 0);
          },
          {}},
         "<result>working 11.1.5</result>"},
        {{"waiting for the approval", installedByTheProgram, {"--firewire", "empty"}},
         "<result>waiting-for-approval 11.1.5</result>"},
        {{"an older version", installedOlder, {"--firewire", "empty"}},
         "<result>waiting-for-approval 11.1.4</result>"},
        {{"damaged",
          [](Demo& demo)
          {
              installedDirectly(demo);
              removePart(demo, kextExecutable);
          },
          {}},
         "<result>damaged 11.1.5</result>"},
        {{"kextstat never answers", installedDirectly, {"--time-limit", "1", "--hang", "loaded-kexts"}},
         "<result>unknown 11.1.5</result>"},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.mac.name);
        Demo demo;
        ASSERT_EQ(demo.runApart({"--fresh", "--status"}).status, 3);
        c.mac.arrange(demo);
        auto ran = Recipe{script, {}}.run(demo, c.mac.options);
        ASSERT_TRUE(ran.ended);
        // The script ends with 0 in every state, damaged and unknown included: the state is in the
        // printed text.
        EXPECT_EQ(ran.status, 0) << ran.err;
        // Compared as a whole with one line's end, so nothing else may be printed, not even the
        // program's own messages.
        EXPECT_EQ(ran.out, c.result + "\n") << ran.err;
    }

    // A Mac without the program: the attribute says that nothing is known.
    Demo demo;
    // The given path replaces the demo's. The script must find out by itself that it cannot ask
    // the program and still print a result in the usual form.
    auto ran =
        Recipe{script, {{"vantrel", demo.fixtures().getChildFile("none/Vantrel").getFullPathName()}}}.run(
            demo, {});
    EXPECT_EQ(ran.out, "<result>unknown none</result>\n") << ran.err;
}

TEST(FleetRecipes, MunkisInstallCheckAsksForAnInstallationExactlyWhereOneIsNeeded)
{
    auto script = readmeRecipe("munki-installcheck");
    ASSERT_TRUE(script.startsWith("#!/bin/sh\n")) << script;

    struct Case
    {
        Mac mac;
        int status; // 0: install
    };

    // Munki reads 0 as "install" and 1 as "nothing to do". Missing, incomplete, damaged and older
    // drivers give 0. A driver that waits for approval gives 1, as installing it again would not
    // bring the approval. The unanswered question and macOS 26 also give 1, although the status
    // itself is not 0 there, so the recipe cannot simply hand on the program's status.
    const Case cases[] = {
        {{"not installed", [](Demo&) {}, {}}, 0},
        {{"partly installed",
          [](Demo& demo)
          {
              installedDirectly(demo);
              removePart(demo, agent);
          },
          {}},
         0},
        {{"damaged",
          [](Demo& demo)
          {
              installedDirectly(demo);
              removePart(demo, kextExecutable);
          },
          {}},
         0},
        {{"an older version", installedOlder, {"--firewire", "empty"}}, 0},
        {{"working",
          [](Demo& demo) {
              ASSERT_EQ(demo.runApart({"--installed", "--loaded", "yes", "--status"}).status, 0);
          },
          {}},
         1},
        {{"ready", installedDirectly, {"--firewire", "empty"}}, 1},
        {{"waiting for the approval", installedByTheProgram, {}}, 1},
        {{"system_profiler never answers", installedDirectly, {"--time-limit", "1", "--hang", "firewire"}},
         1},
        {{"macOS 26",
          [](Demo& demo) {
              ASSERT_EQ(demo.runApart({"--macos", "26.0", "--installed", "--status"}).status, 6);
          },
          {"--macos", "26.0"}},
         1},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.mac.name);
        Demo demo;
        ASSERT_EQ(demo.runApart({"--fresh", "--status"}).status, 3);
        c.mac.arrange(demo);
        // No settings are given, so the path of the program is the only line of the recipe that
        // changes.
        auto ran = Recipe{script, {}}.run(demo, c.mac.options);
        ASSERT_TRUE(ran.ended);
        EXPECT_EQ(ran.status, c.status) << ran.out << ran.err;
    }
}

TEST(FleetRecipes, ThePolicyInstallsWhereNeededAndAtTheNextCheckInAsksNothing)
{
    auto script = readmeRecipe("policy");
    ASSERT_TRUE(script.startsWith("#!/bin/sh\n")) << script;

    // One Mac for all cases, as a policy meets the same Mac at each check-in. The cases must stay
    // in this order, since each finds what the earlier ones left.
    Demo demo;
    ASSERT_EQ(demo.runApart({"--fresh", "--status"}).status, 3);
    // Computed from the image of this demo at run time, so the pinned value matches by
    // construction, and a case can make it fail by giving another.
    auto hash = OutsideFile::sha256(juce::File(demo.image())).hex;
    Recipe policy{script, {{"image", demo.image()}, {"sha256", hash}}};

    struct Case
    {
        const char* name;
        std::function<void(Demo&)> arrange;
        juce::StringArray options;
        std::map<juce::String, juce::String> settings; // in place of the policy's own
        int status;
        const char* says;
        int installations; // in the record, after it
    };

    // The last number counts all installations so far and not those of the case: it stays at 1
    // through four further check-ins and rises to 2 when a part was taken away. In the case with
    // the wrong hash the program ends with 27, and the recipe turns that into its own message and
    // status 1.
    const Case cases[] = {
        {"the first check-in: not installed",
         [](Demo&) {},
         {},
         {},
         0,
         "The driver is installed; macOS waits for a user's approval",
         1},
        {"the next check-in: nothing to do", [](Demo&) {}, {}, {}, 0, "nothing to install", 1},
        {"as root", [](Demo&) {}, {"--as-root"}, {}, 0, "nothing to install", 1},
        {"loaded meanwhile",
         [](Demo& demo) {
             ASSERT_EQ(demo.runApart({"--loaded", "yes", "--status"}).status, 0);
         },
         {},
         {},
         0,
         "The driver is installed: working, or ready",
         1},
        {"not the pinned image",
         [](Demo&) {},
         {},
         {{"sha256", juce::String::repeatedString("ab", 32)}},
         1,
         "Not installed: the disk image is not the pinned one, or its package is not trusted (27).",
         1},
        {"partly removed by hand",
         [](Demo& demo) { removePart(demo, agent); },
         {},
         {},
         0,
         "Installing it.",
         2},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.arrange(demo);
        // A copy for each case, so that the wrong hash of one case is gone in the next, which has
        // to install again with the right one.
        auto recipe = policy;

        for (auto& [name, value] : c.settings)
            recipe.settings[name] = value;

        auto ran = recipe.run(demo, c.options);
        ASSERT_TRUE(ran.ended);
        EXPECT_EQ(ran.status, c.status) << ran.out << ran.err;
        // Only standard output is searched here, as the recipe's messages are expected there.
        EXPECT_TRUE(ran.out.contains(c.says)) << ran.out << ran.err;
        EXPECT_EQ(runsOf(demo, "installation"), c.installations) << ran.out;
        EXPECT_EQ(runsOf(demo, "load-request"), 0) << "macOS is asked only by an installation";
        expectNoWindowButtons(ran.out + ran.err);

        if (c.options.contains("--as-root"))
        {
            EXPECT_FALSE((ran.out + ran.err).containsIgnoreCase("password")) << ran.out << ran.err;
        }
    }

    // Another copy at work: the next check-in tries again.
    FakePlatform sandboxView;
    sandboxView.temporary = demo.sandbox().getChildFile("Caches/Vantrel");
    // This scope lasts to the end of the test, so the lock is both taken and let go with the
    // temporary folder pointing into the demo's cache.
    ScopedPlatform scope(sandboxView);
    auto other = RunLock::acquire("removing the driver", false);
    ASSERT_NE(other, nullptr);
    // The recipe starts the demo as another process, which finds the lock held by this one. The
    // result is 1, a failure that the next check-in can make good.
    auto busy = policy.run(demo, {});
    EXPECT_EQ(busy.status, 1) << busy.out << busy.err;
    EXPECT_TRUE(busy.out.contains("Another installation or removal was running")) << busy.out;
    other = nullptr;
}
