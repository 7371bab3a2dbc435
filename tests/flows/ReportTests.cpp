// Diagnostic reports as a user saves them and a maintainer replays them: the demo's --report in each
// state of the driver, what the file holds and what it keeps of the user; every report of tests/reports
// replayed (vantrel-demo --from-report, and in Driver Status) to the row of its table; and "Save Report…"
// in the window.

#include "engine/status/StatusWords.h"
#include "simulation/ReplayedPlatform.h"
#include "support/DemoRun.h"
#include "support/TestSupport.h"
#include "support/TextBytes.h"
#include "window/ReportSaving.h"
#include "window/StatusView.h"
#include "window/pages/Pages.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace
{
// Found through the source folder compiled into the tests, so the working directory does not
// matter. The table, the replays and entriesOfAReport all read from here.
const juce::File reportsFolder = juce::File(VANTREL_SOURCE_DIR).getChildFile("tests/reports");

// One line of expected.tsv, its six cells in this order. A state of "-" is kept as it is written
// and marks a report that cannot be replayed; notes then holds the refusal the demo must print.
struct Row
{
    juce::String report, state;
    int exit = -1;
    juce::String guidance, notes; // empty: nothing in particular
    juce::String firstPage;       // the system check's verdict: "accepted", "notIntel", …
};

// Gives the word the table's last column uses for a verdict. A kind not named here comes out as
// "systemTooOld", so a new kind needs its own branch before a row can expect it.
juce::String verdictName(SystemVerdict::Kind kind)
{
    using Kind = SystemVerdict::Kind;
    return kind == Kind::accepted     ? "accepted"
           : kind == Kind::notIntel   ? "notIntel"
           : kind == Kind::noFireWire ? "noFireWire"
                                      : "systemTooOld";
}

// Reads expected.tsv into rows, skipping blank lines and those that start with "#". A line with
// the wrong number of cells fails the running test and is left out, and the remaining lines are
// still read.
std::vector<Row> readTable()
{
    std::vector<Row> rows;

    for (auto& line :
         juce::StringArray::fromLines(reportsFolder.getChildFile("expected.tsv").loadFileAsString()))
    {
        if (line.startsWith("#") || line.trim().isEmpty())
            continue;

        // The empty last argument means that no character quotes: a quotation mark in a cell is
        // plain text and cannot hide a tab.
        auto cells = juce::StringArray::fromTokens(line, "\t", "");
        EXPECT_EQ(cells.size(), 6) << line;

        // An ASSERT cannot be used in a function that returns a value, so the EXPECT above reports
        // the line and this check keeps the indexing below within the six cells.
        if (cells.size() != 6)
            continue;

        // "-" becomes an empty string. As contains() of an empty string is true, a row with "-"
        // for guidance or notes passes those checks whatever was printed. The state cell does not
        // go through this, because its "-" has a meaning of its own.
        auto cell = [](const juce::String& text) { return text == "-" ? juce::String() : text; };
        rows.push_back(
            {cells[0], cells[1], cells[2].getIntValue(), cell(cells[3]), cell(cells[4]), cells[5]});
    }

    return rows;
}

/** The names a report's listing gives ("status.json (893 bytes)" names "status.json"). */
juce::StringArray namesOf(const juce::StringArray& listing)
{
    juce::StringArray names;

    // Cuts at the last " (" so that a name with a bracket of its own stays whole: "  a (b).txt (12
    // bytes)" gives "a (b).txt".
    for (auto& line : listing)
        names.add(line.trim().upToLastOccurrenceOf(" (", false, false));

    return names;
}

/** The listing that --report printed: the indented lines after "The report holds:". */
juce::StringArray printedListing(const juce::String& output)
{
    juce::StringArray listing;
    // Without the heading in the output this is empty, and so is the listing returned, which then
    // differs from the entries it is compared with.
    auto lines =
        juce::StringArray::fromLines(output.fromFirstOccurrenceOf("The report holds:\n", false, false));

    for (auto& line : lines)
    {
        // The first line that is not indented ends the listing, so the "Report saved:" text after
        // it is not taken for an entry.
        if (!line.startsWith("  "))
            break;

        listing.add(line);
    }

    return listing;
}
} // namespace

// Replays each report twice, by running the demo and in this process through StatusView, and holds
// both to the same row. At the end it goes the other way, from the folder to the table, so that
// neither can have something the other lacks.
TEST(ReportReplay, EveryReportInTheFolderReplaysToItsRowOnTheCommandLineAndInDriverStatus)
{
    auto rows = readTable();
    ASSERT_FALSE(rows.empty());
    juce::StringArray named;

    for (auto& row : rows)
    {
        SCOPED_TRACE(row.report.toStdString());
        named.add(row.report);
        auto path = reportsFolder.getChildFile(row.report);
        ASSERT_TRUE(path.exists()) << "a row without its report";

        // The command line.
        Demo demo;
        auto text = demo.run({"--from-report", path.getFullPathName(), "--status"});
        EXPECT_EQ(text.status, row.exit) << text.output;

        // A report that cannot be replayed at all: no state is made up.
        if (row.state == "-")
        {
            // For such a row the message and the exit status are all there is to compare. The JSON
            // and the window are skipped, since there is no state to show.
            EXPECT_TRUE(text.output.contains(row.notes)) << text.output;
            EXPECT_FALSE(text.output.contains("State: ")) << text.output;
            continue;
        }

        // The " - " after the state makes the match cover the whole name, so a longer name that
        // begins with the same word does not pass.
        EXPECT_TRUE(text.output.contains("State: " + row.state + " - ")) << text.output;
        EXPECT_TRUE(text.output.contains(row.guidance)) << text.output;
        EXPECT_TRUE(text.output.contains(row.notes)) << text.output;

        auto json = demo.run({"--from-report", path.getFullPathName(), "--status", "--json"});
        EXPECT_EQ(json.status, row.exit);
        // Parses from the first brace on, so lines printed before the JSON do not spoil it.
        EXPECT_EQ(juce::JSON::parse(json.output.fromFirstOccurrenceOf("{", true, false))["state"].toString(),
                  row.state)
            << json.output;

        // Driver Status in the window, on the same Mac.
        juce::String problem;
        auto report = DiagnosticReport::open(path, problem);
        ASSERT_TRUE(report.has_value()) << problem;
        SandboxFolder sandbox;
        // The report is moved into the platform, so *report must not be used after this line. The
        // scope comes next, because checkSystem and StatusView take no platform as an argument and
        // have to find this one in place.
        ReplayedPlatform mac(sandbox.get(), juce::URL("https://127.0.0.1/none.dmg"), std::move(*report));
        ScopedPlatform scope(mac);
        mac.prepare();
        EXPECT_EQ(verdictName(checkSystem().kind), row.firstPage) << checkSystem().message;
        {
            ShownInWindow<StatusView> shown;
            // The view reads the Mac in the background. Its state and guidance are compared once
            // it is no longer busy.
            ASSERT_TRUE(runUntil([&] { return !shown.content.isBusy(); }));
            EXPECT_EQ(StatusWords::stateName(shown.content.getStatus()), row.state);
            EXPECT_TRUE(shown.content.guidanceLabel.getText().contains(row.guidance))
                << shown.content.guidanceLabel.getText();
        }
    }

    // A report dropped in without a row is not forgotten.
    for (auto& entry :
         juce::RangedDirectoryIterator(reportsFolder, false, "*", juce::File::findFilesAndDirectories))
    {
        auto name = entry.getFile().getFileName();

        // A report is a folder or a zip. Other files here, such as expected.tsv itself, need no
        // row.
        if (entry.isDirectory() || name.endsWith(".zip"))
        {
            EXPECT_TRUE(named.contains(name)) << name << " has no row in expected.tsv";
        }
    }
}

// Brings the demo into a state, saves a report there and checks it from four sides: the listing
// printed, the entries it must hold, the absence of the home folder's path, and the state, both as
// recorded and as replayed.
TEST(ReportReplay, TheDemoSavesAReportInEachStateThatListsWhatItHoldsKeepsNoHomeAndReplaysToTheSameState)
{
    // What the test deletes from the simulated Mac between the set-up run and the run that saves
    // the report.
    enum class Then
    {
        nothing,
        removeAPart,
        removeTheExecutable
    };

    // A row fills either setUp or options. With options alone, one run makes the state and saves
    // the report. With setUp, a first run leaves the driver on disk, and the run that saves has no
    // --fresh, as it must find what the first run and the deletions left.
    const struct
    {
        const char* name;
        juce::StringArray setUp; // demo options, before --report (empty: none)
        juce::StringArray options;
        Then then;
        const char* state;
    } rows[] = {
        {"not installed", {}, {"--fresh"}, Then::nothing, "not-installed"},
        {"working", {}, {"--fresh", "--installed", "--loaded", "yes"}, Then::nothing, "working"},
        {"ready", {}, {"--fresh", "--installed", "--firewire", "empty"}, Then::nothing, "ready"},
        {"connected, not loaded",
         {},
         {"--fresh", "--installed", "--loaded", "no"},
         Then::nothing,
         "connected-not-loaded"},
        {"waiting for approval",
         {"--fresh", "--install", "--yes"},
         {},
         Then::nothing,
         "waiting-for-approval"},
        {"waiting for the restart",
         {"--fresh", "--load", "restart", "--install", "--yes"},
         {},
         Then::nothing,
         "waiting-for-restart"},
        {"partly installed", {"--fresh", "--installed"}, {}, Then::removeAPart, "partly-installed"},
        {"damaged", {"--fresh", "--installed"}, {}, Then::removeTheExecutable, "damaged"},
        {"unknown: a tool hangs",
         {},
         {"--fresh", "--installed", "--hang", "loaded-kexts"},
         Then::nothing,
         "unknown"},
        {"macOS 26", {}, {"--fresh", "--installed", "--macos", "26.2"}, Then::nothing, "unsupported-macos"},
    };

    for (auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        Demo demo;
        SandboxFolder home;
        // HOME is a folder of the test's own, which gives a path that can be searched for in the
        // saved report.
        demo.environment = {"HOME=" + home.get().getFullPathName()};

        if (!row.setUp.isEmpty())
        {
            auto setUp = row.setUp;

            // contains() compares whole elements, so "--installed" does not count as "--install".
            // Rows that really install get the image to install from.
            if (setUp.contains("--install"))
                setUp.addArray({"--image", demo.image()});

            demo.run(setUp);
        }

        // Without the MIDI plug-in the driver is partly installed. With its folders in place but
        // the kernel extension's executable gone, it is damaged.
        if (row.then == Then::removeAPart)
            demo.root().getChildFile("Library/Audio/MIDI Drivers/Avid 003 Family.plugin").deleteRecursively();
        else if (row.then == Then::removeTheExecutable)
            demo.root()
                .getChildFile("Library/Extensions/Avid00Family.kext/Contents/MacOS/Avid00Family")
                .deleteFile();

        // The demo's sandbox lives in a cache below the user's home: its paths are the user's.
        auto file = home / "Report.zip";
        auto options = row.options;
        options.addArray({"--report", file.getFullPathName()});
        auto saved = demo.run(options);
        EXPECT_EQ(saved.status, 0) << saved.output;
        EXPECT_TRUE(saved.output.contains("Report saved: " + file.getFullPathName() + "\n" +
                                          DiagnosticReport::whereToSend()))
            << saved.output;

        juce::String problem;
        auto report = DiagnosticReport::open(file, problem);
        ASSERT_TRUE(report.has_value()) << problem;

        // What it listed before saving is what the file holds.
        juce::StringArray entries;

        for (auto& entry : report->entries)
            entries.add(entry.name);

        // StringArrays are equal when the order matches as well, so the listing must name the
        // entries in the order the file holds them.
        EXPECT_EQ(namesOf(printedListing(saved.output)), entries) << saved.output;

        for (auto* needed : {"summary.txt", "status.json", "system.json", "files/items.txt",
                             "tools/firewire.json", "tools/csrutil.stdout"})
            EXPECT_TRUE(entries.contains(needed)) << needed;

        for (auto& entry : report->entries)
            EXPECT_FALSE(report->text(entry.name)->contains(home.get().getFullPathName())) << entry.name;

        // This is the state written down when the report was saved. The replay below works the
        // state out again from the recorded answers, so a mismatch in just one of the two tells
        // which side to look at.
        auto recorded = juce::JSON::parse(report->text("status.json").value_or(""))["state"].toString();
        EXPECT_EQ(recorded, row.state);

        // Replayed, the same state.
        auto replayed = demo.run({"--from-report", file.getFullPathName(), "--status", "--json"});
        EXPECT_EQ(
            juce::JSON::parse(replayed.output.fromFirstOccurrenceOf("{", true, false))["state"].toString(),
            row.state)
            << replayed.output;
        // The state can come out right although the replay asked something the report did not
        // record. This catches such a gap.
        EXPECT_FALSE(replayed.output.contains("the report has no answer")) << replayed.output;
    }
}

TEST(ReportReplay, WhatIsNoReportIsSaidAndEndsTheDemoWithNoInput)
{
    Demo demo;
    SandboxFolder folder;
    (folder / "notes.zip").replaceWithText("my notes");
    // The name ends in .zip but the content is plain text, so the refusal has to come from reading
    // the file and not from its name.
    auto ran = demo.run({"--from-report", (folder / "notes.zip").getFullPathName(), "--status"});
    EXPECT_EQ(ran.status, 66) << ran.output;
    EXPECT_TRUE(ran.output.contains("cannot be replayed: it is no report")) << ran.output;
}

TEST(ReportReplay, AReportSavedAsAudioOrFamilyKeepsTheDriversPathsAndReplaysToTheMacsOwnState)
{
    // A studio's account named "Audio", a family's named "Family": words of the driver's own paths
    // ("/Library/Audio/MIDI Drivers/Avid 003 Family.plugin"), and the home folder named after them.
    for (juce::String name : {"Audio", "Family"})
    {
        SCOPED_TRACE(name.toStdString());
        Demo demo;
        SandboxFolder homes;
        auto home = homes / name;
        ASSERT_TRUE(home.createDirectory());
        demo.environment = {"HOME=" + home.getFullPathName()};
        auto file = home.getChildFile("Report.zip");
        // --user-name gives the simulated account the same name as the home folder, so both the
        // account's name and the path could be replaced in the report.
        auto saved = demo.run({"--fresh", "--installed", "--loaded", "yes", "--user-name", name, "--report",
                               file.getFullPathName()});
        ASSERT_EQ(saved.status, 0) << saved.output;

        juce::String problem;
        auto report = DiagnosticReport::open(file, problem);
        ASSERT_TRUE(report.has_value()) << problem;
        auto items = report->text("files/items.txt").value_or("");
        EXPECT_TRUE(items.contains("folder /Library/Audio/MIDI Drivers/Avid 003 Family.plugin\n")) << items;
        // Replacing the bare name would turn "/Library/Audio/MIDI Drivers" into
        // "/Library/<user>/MIDI Drivers", and a replay would no longer find the driver's items
        // there.
        EXPECT_FALSE(items.contains("<user>")) << items;

        // Leaving the name alone must not let the home folder through: its full path still has to
        // be absent from the entries.
        for (auto& entry : report->entries)
            EXPECT_FALSE(report->text(entry.name)->contains(home.getFullPathName())) << entry.name;

        auto replayed = demo.run({"--from-report", file.getFullPathName(), "--status"});
        EXPECT_EQ(replayed.status, 0) << replayed.output;
        EXPECT_TRUE(replayed.output.contains("State: working - ")) << replayed.output;
    }
}

TEST(ReportSaving, ReportsIntoOneFolderAtOnceAreNeverLostAndAnyNameThatFitsIsSaved)
{
    SandboxFolder folder;

    // Every name the next two minutes would give is taken already: the reports must find names of their
    // own in the same second, from two programs at once.
    auto now = juce::Time::getCurrentTime();

    // From -1 to 119 makes 121 planted files, the 121 in the count further down. Change the range
    // and that number together.
    for (int second = -1; second < 120; ++second)
        ASSERT_TRUE((folder / DiagnosticReport::defaultFileName(now + juce::RelativeTime::seconds(second)))
                        .replaceWithText("planted"));

    // The vector has its full size before the threads start, so the references they hold stay
    // valid. Each thread writes to its own element, which needs no lock, and the results are read
    // after both are joined.
    std::vector<Ran> ran(2);
    {
        std::vector<std::thread> together;

        for (auto& one : ran)
            together.emplace_back(
                [&one, &folder]
                {
                    Demo demo;
                    // --report gets a folder and no file name, which leaves the name to the demo.
                    // That is where the two programs can collide with each other and with the
                    // planted files.
                    one = demo.run({"--fresh", "--report", folder.get().getFullPathName()});
                });

        for (auto& thread : together)
            thread.join();
    }

    juce::StringArray savedAs;

    for (auto& one : ran)
    {
        EXPECT_EQ(one.status, 0) << one.output;
        // The path is what stands between "Report saved: " and the end of that line. The checks
        // below use it to tell the two new files from the planted ones.
        savedAs.add(one.output.fromFirstOccurrenceOf("Report saved: ", false, false)
                        .upToFirstOccurrenceOf("\n", false, false));
    }

    EXPECT_NE(savedAs[0], savedAs[1]);

    for (auto& path : savedAs)
    {
        juce::String problem;
        // Different names are not enough: each file must also open as a whole report, which it
        // would not if the two programs had written into one another's file.
        EXPECT_TRUE(DiagnosticReport::open(juce::File(path), problem).has_value()) << path << ": " << problem;
    }

    for (auto& file : folder.get().findChildFiles(juce::File::findFiles, false, "*"))
        if (!savedAs.contains(file.getFullPathName()))
        {
            EXPECT_EQ(file.loadFileAsString(), "planted") << file.getFileName() << " was overwritten";
        }

    // The 121 planted files and the two reports. A temporary file left behind by either program
    // would raise the count.
    EXPECT_EQ(folder.get().getNumberOfChildFiles(juce::File::findFiles, "*"), 121 + 2) << "nothing left over";

    // A name of 250 characters is saved; a folder that is not there, named as one, is not made.
    Demo demo;
    // 246 letters and ".zip" make 250 characters. Common file systems allow 255 bytes in a name,
    // so a temporary name made by adding more than five to this one would not fit.
    auto longName = folder / (juce::String::repeatedString("r", 246) + ".zip");
    auto saved = demo.run({"--report", longName.getFullPathName()});
    EXPECT_EQ(saved.status, 0) << saved.output;
    EXPECT_TRUE(longName.existsAsFile());

    // getFullPathName() gives no slash at the end, so it is added here. The slash is what says
    // that a folder is meant and not a file called "newdir".
    auto missing = demo.run({"--report", (folder / "newdir").getFullPathName() + "/"});
    EXPECT_EQ(missing.status, 28) << missing.output;
    EXPECT_TRUE(missing.output.contains("there is no such folder")) << missing.output;
    EXPECT_FALSE((folder / "newdir").exists());
}

namespace
{
/** The entries of a report of this folder, as the demo saved it (ready-macos-15.zip). */
std::vector<std::pair<juce::String, juce::MemoryBlock>> entriesOfAReport()
{
    // Read in the zip's own order, which the vector keeps. The rows of the replay test start from
    // these entries and change one thing about them.
    juce::ZipFile zip(reportsFolder.getChildFile("ready-macos-15.zip"));
    std::vector<std::pair<juce::String, juce::MemoryBlock>> entries;

    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        // createStreamForEntry hands the stream over to the caller, hence the unique_ptr.
        std::unique_ptr<juce::InputStream> in(zip.createStreamForEntry(i));
        juce::MemoryBlock data;
        in->readIntoMemoryBlock(data);
        entries.push_back({zip.getEntry(i)->filename, data});
    }

    return entries;
}

/** entries with one replaced (or added, when it has none of that name), or dropped (data empty, dropped). */
using Entries = std::vector<std::pair<juce::String, juce::MemoryBlock>>;

// std::nullopt drops the entry, while a block without bytes still adds one. A replaced entry moves
// to the end of the list, so use this where the order of the entries does not matter.
Entries with(Entries entries, const juce::String& name, const std::optional<juce::MemoryBlock>& data)
{
    Entries result;

    for (auto& entry : entries)
        if (entry.first != name)
            result.push_back(entry);

    if (data.has_value())
        result.push_back({name, *data});

    return result;
}

// Writes the entries as they are given, including two with the same name, which a folder could not
// hold. The builder owns the streams it is handed, though not the bytes they read.
juce::File zipOf(const juce::File& file, const Entries& entries)
{
    juce::ZipFile::Builder builder;

    // Read in place (JUCE's copy of an empty block reads a null pointer): the entries outlive the builder.
    for (auto& [name, data] : entries)
        builder.addEntry(new juce::MemoryInputStream(data.getData(), data.getSize(), false), 9, name,
                         juce::Time::getCurrentTime());

    // A FileOutputStream appends to a file that already exists, so the callers give a new path for
    // each zip. It is flushed when it goes out of scope, before the caller gets the file back.
    juce::FileOutputStream out(file);
    builder.writeToStream(out, nullptr);
    return file;
}

// Entry names such as "files/items.txt" hold a path, so the folder above each file is made first.
// A second entry of the same name would overwrite the first.
juce::File folderOf(const juce::File& folder, const Entries& entries)
{
    for (auto& [name, data] : entries)
    {
        auto file = folder.getChildFile(name);
        file.getParentDirectory().createDirectory();
        file.replaceWithData(data.getData(), data.getSize());
    }

    return folder;
}
} // namespace

// Each row spoils one part of a good report or gives something that is no report. An unreadable
// system.json or firewire answer still leaves the state, a missing loaded-kexts answer makes it
// unknown (4), and unreadable driver items or a wrong kind of file end the replay (66).
TEST(ReportReplay, AReplayReadsOnlyTheReportBoundedlyAndMakesNoStateOfWhatItCannotRead)
{
    SandboxFolder folder;
    auto report = entriesOfAReport();
    // The brackets are balanced, so it is the depth and not the syntax that is wrong. At 400,000
    // characters the text itself is small.
    auto deep = juce::String::repeatedString("[", 200000) + juce::String::repeatedString("]", 200000);

    // Outside every report: what a link could lead to, with a mark that must never be read.
    auto outside = folder / "outside";
    // A complete report with real content, so a link to it that was followed would work and bring
    // the mark into the output. An empty folder would make the link rows pass for the wrong
    // reason.
    folderOf(outside, with(report, "files/items.txt",
                           utf8Bytes("absent /Library/Extensions/Avid00Family.kext  read-from-outside\n")));
    // Opening a FIFO to read waits for a writer, and there is none, so a replay that followed the
    // link to this folder would hang. The tools folder exists by now, made by folderOf above.
    mkfifo(outside.getChildFile("tools/fifo").getFullPathName().toRawUTF8(), 0644);

    // make is called in the loop below, so a row's files come into being when its turn comes. The
    // lambdas refer to the folder, the report and the outside folder, which outlive the table.
    const struct
    {
        const char* name;
        std::function<juce::File()> make;
        int exit;
        const char* says;  // a part of what the demo says
        const char* state; // the state replayed (empty: none)
    } rows[] = {
        {"system.json nested 200,000 deep",
         [&] { return folderOf(folder / "deep-system", with(report, "system.json", utf8Bytes(deep))); }, 0,
         "system.json cannot be read (it is nested deeper than 16 levels)", "ready"},
        {"a tool's description nested 200,000 deep",
         [&]
         {
             return zipOf(folder / "deep-tool.zip",
                          with(report, "tools/firewire.json", utf8Bytes("{\"command\": " + deep + "}")));
         },
         0,
         "the report has no answer for firewire (/usr/sbin/system_profiler SPFireWireDataType -xml): "
         "tools/firewire.json cannot be read (it is nested deeper than 16 levels)",
         "ready"},
        {"a FIFO",
         [&]
         {
             mkfifo((folder / "report.fifo").getFullPathName().toRawUTF8(), 0644);
             return folder / "report.fifo";
         },
         66, "cannot be replayed: it is a FIFO, not a file", ""},
        {"/dev/zero", [] { return juce::File("/dev/zero"); }, 66, "cannot be replayed: it is a device", ""},
        {"/dev/urandom", [] { return juce::File("/dev/urandom"); }, 66, "cannot be replayed: it is a device",
         ""},
        {"a zip with files/items.txt twice",
         [&]
         {
             // The second entry contradicts the first: it calls the driver absent. Whichever of
             // the two a replay picked, it could be the wrong one, so the report is refused.
             auto twice = report;
             twice.push_back(
                 {"files/items.txt", utf8Bytes("absent /Library/Extensions/Avid00Family.kext\n")});
             return zipOf(folder / "twice.zip", twice);
         },
         66, "cannot be replayed: it holds files/items.txt twice", ""},
        {"files/ a link to a folder outside",
         [&]
         {
             // files/ has to be gone before a link can take its place, even if entries other than
             // items.txt were in it.
             auto top = folderOf(folder / "linked-files", with(report, "files/items.txt", std::nullopt));
             top.getChildFile("files").deleteRecursively();
             // In JUCE the file the call is made on is the target and the argument is the link, so
             // top's "files" comes to point at the folder outside.
             outside.getChildFile("files").createSymbolicLink(top.getChildFile("files"), true);
             return top;
         },
         66,
         "the report has no answer for the driver's items (files/items.txt cannot be read (files: it is a "
         "symbolic link, not a file))",
         ""},
        {"tools/ a link to /",
         [&]
         {
             auto top = folderOf(folder / "linked-root", report);
             top.getChildFile("tools").deleteRecursively();
             juce::File("/").createSymbolicLink(top.getChildFile("tools"), true);
             return top;
         },
         4, "the report has no answer for loaded-kexts", "unknown"},
        {"tools/ a link to a folder holding a FIFO",
         [&]
         {
             auto top = folderOf(folder / "linked-fifo", report);
             top.getChildFile("tools").deleteRecursively();
             outside.getChildFile("tools").createSymbolicLink(top.getChildFile("tools"), true);
             return top;
         },
         4, "tools cannot be read (it is a symbolic link, not a file)", "unknown"},
        {"files/items.txt in UTF-16",
         [&]
         {
             auto items = report;

             // Changed in place, so the entry keeps its position and the encoding is the one
             // difference from the good report.
             for (auto& entry : items)
                 if (entry.first == "files/items.txt")
                     entry.second = utf16Bytes(entry.second.toString());

             return zipOf(folder / "utf16.zip", items);
         },
         66, "files/items.txt cannot be read (it is no UTF-8 text", ""},
        {"files/items.txt with NULs",
         [&]
         {
             // The size is given because a length taken from the text would stop at the NUL: 44
             // characters come before it, then the NUL, the newline and the literal's own
             // terminator make 47.
             juce::MemoryBlock nul("folder /Library/Extensions/Avid00Family.kext\0\n", 47);
             return folderOf(folder / "nul", with(report, "files/items.txt", nul));
         },
         66, "files/items.txt cannot be read (it is no UTF-8 text: it holds a NUL byte", ""},
    };

    for (auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        auto file = row.make();
        Demo demo;

        // In a bounded address space (AddressSanitizer reserves more than any such bound); a run that does
        // not end by itself (a FIFO read) fails at the demo's own time limit.
#if !defined(__SANITIZE_ADDRESS__)
        demo.wrapper = {"/bin/sh", "-c", "ulimit -v 4194304 && exec \"$0\" \"$@\""};
#endif
        // ulimit -v counts in KiB, so where the wrapper is set the bound is 4 GiB. With sh -c the
        // first word after the script is $0, which is why the script runs "$0" followed by "$@".
        auto ran = demo.run({"--from-report", file.getFullPathName(), "--status"});
        EXPECT_EQ(ran.status, row.exit) << ran.output;
        EXPECT_TRUE(ran.output.contains(row.says)) << ran.output;
        // Holds in both directions: a row with a state must print one, and a row without must not.
        EXPECT_EQ(ran.output.contains("State: "), juce::String(row.state).isNotEmpty()) << ran.output;

        if (juce::String(row.state).isNotEmpty())
        {
            EXPECT_TRUE(ran.output.contains("State: " + juce::String(row.state) + " - ")) << ran.output;
        }

        // Nothing outside the report was read, or named.
        EXPECT_FALSE(ran.output.contains("read-from-outside")) << ran.output;
        EXPECT_FALSE(ran.output.contains(outside.getFullPathName())) << ran.output;
    }
}

namespace
{
/** Driver Status on a simulated Mac whose file chooser answers with a file of the test's. */
class SaveReportTest : public ::testing::Test
{
public:
    // An ASSERT that fails here also keeps the test's body from running, so the tests can rely on
    // an installed driver.
    void SetUp() override
    {
        mac.reset(true);
        ASSERT_TRUE(makeFixture(fixture.get()));
        ASSERT_TRUE(mac.installDirectly(fixture / "003_Family_11.1.5.dmg"));
        // The lambda looks up chosen when the chooser is opened, so a test may set it after SetUp.
        mac.onChooseFile = [this] { return chosen; };
        // Short, so that a hanging tool costs a test about two seconds. The limit is not a member
        // of the fixture, so TearDown has to set it back to 0 for the tests that follow.
        ToolTimeLimit::setMs(2000);
    }

    void TearDown() override
    {
        // The runs read from mac, which is destroyed after TearDown, so they have to be over by
        // then. A test that leaves a box unanswered shows up here.
        EXPECT_TRUE(runUntil([] { return ReportSaving::countAlive() == 0; })) << "every report run ends";
        ToolTimeLimit::setMs(0);
    }

    /** The box with this title, once it is the one on screen. */
    juce::AlertWindow* waitForBox(const juce::String& title)
    {
        // Stays null when the box does not come in time, so callers must check the result before
        // they use it. Boxes with other titles are passed over, which lets a test wait while an
        // earlier box is still open.
        juce::AlertWindow* found = nullptr;
        runUntil(
            [&]
            {
                for (auto* alert : findAlerts())
                    if (alert->getName() == title)
                        found = alert;

                return found != nullptr;
            },
            30000);
        return found;
    }

    /** The listing's text in the box that asks where to save. */
    static juce::String listingIn(juce::AlertWindow* box)
    {
        // Takes the first text editor among the box's children. A box without one gives an empty
        // string.
        for (auto* child : box->getChildren())
            if (auto* editor = dynamic_cast<juce::TextEditor*>(child))
                return editor->getText();

        return {};
    }

    // The order counts: mac is built on the sandbox folder and scope on mac, and they are
    // destroyed the other way round.
    SandboxFolder sandbox, fixture, saved;
    SimulatedPlatform mac{sandbox.get(), juce::URL("https://127.0.0.1/none.dmg")};
    ScopedPlatform scope{mac};
    juce::File chosen;
};
} // namespace

TEST_F(SaveReportTest, DriverStatusSavesWhatItListedWhereTheUserSaid)
{
    // Given without an extension on purpose: the file looked for further down is "Report.zip".
    chosen = saved / "Report";
    ShownInWindow<StatusView> shown;
    ASSERT_TRUE(runUntil([&] { return !shown.content.isBusy(); }));
    ASSERT_TRUE(shown.content.saveReportButton.isShowing());
    shown.content.saveReportButton.triggerClick();

    auto* listing = waitForBox("Save a Diagnostic Report");
    ASSERT_NE(listing, nullptr);
    EXPECT_EQ(alertButtons(listing), juce::StringArray("Cancel", juce::String::fromUTF8("Save\xe2\x80\xa6")));
    EXPECT_TRUE(alertMessage(listing).contains("nothing is sent anywhere")) << alertMessage(listing);
    // Read before the box is answered, because the box, and with it the pointer, need not outlive
    // the answer.
    auto shownListing = juce::StringArray::fromLines(listingIn(listing));
    answerAlert(listing, juce::String::fromUTF8("Save\xe2\x80\xa6"));

    auto* done = waitForBox("Report Saved");
    ASSERT_NE(done, nullptr);
    auto file = saved / "Report.zip"; // the name the user gave, as a zip
    EXPECT_TRUE(alertMessage(done).contains(file.getFullPathName())) << alertMessage(done);
    answerAlert(done, "OK");

    juce::String problem;
    auto report = DiagnosticReport::open(file, problem);
    ASSERT_TRUE(report.has_value()) << problem;
    // Compares whole lines, sizes included, so reading the Mac a second time for the file could
    // show up as a difference.
    EXPECT_EQ(report->listing(), shownListing) << "the file holds what the box listed";
    EXPECT_EQ(juce::JSON::parse(report->text("status.json").value_or(""))["state"].toString(),
              StatusWords::stateName(shown.content.getStatus()));
}

// Starts from the error box of a failed step, the other way into saving a report, while the
// firewire tool hangs. The hang must end at the time limit set in SetUp and be named, without
// stopping the report.
TEST_F(SaveReportTest, AHungToolIsEndedAndNamedAndACancelSavesNothing)
{
    mac.hangingTool = "firewire";
    showStepErrorBox("The installation failed.");
    auto* error = waitForAlert();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(alertButtons(error), juce::StringArray(saveReportText, "OK"));
    answerAlert(error, saveReportText);

    auto* listing = waitForBox("Save a Diagnostic Report");
    ASSERT_NE(listing, nullptr);
    EXPECT_TRUE(alertMessage(listing).contains("Some of this Mac's answers were odd"))
        << alertMessage(listing);
    // Taken while the box is still open, as the run is current until it is cancelled. After the
    // answer below getCurrent() becomes null and could not be asked.
    auto odd = ReportSaving::getCurrent()->getReport().findOddities().joinIntoString("\n");
    EXPECT_TRUE(
        odd.contains("firewire (/usr/sbin/system_profiler SPFireWireDataType -xml) did not answer within "
                     "its time limit and was ended"))
        << odd;
    answerAlert(listing, "Cancel");

    EXPECT_TRUE(runUntil([] { return ReportSaving::getCurrent() == nullptr; }));
    // Searches below the folder too, so a file left in a subfolder would count as well.
    EXPECT_TRUE(saved.get().findChildFiles(juce::File::findFiles, true).isEmpty()) << "nothing saved";
}

TEST_F(SaveReportTest, CancelledWhileTheToolsAreReadItShowsNothingMoreAndAnotherMayStart)
{
    mac.hangingTool = "codesign"; // holds the reading until its time limit
    ReportSaving::start();
    auto* reading = waitForBox("Reading This Mac");
    ASSERT_NE(reading, nullptr);
    answerAlert(reading, "Cancel");
    // Checked at once, without a wait: a cancelled run stops being the current one immediately,
    // though it stays alive until its tools have ended. That is why countAlive() is waited for
    // below and this is not.
    EXPECT_EQ(ReportSaving::getCurrent(), nullptr);

    // Once its tools have answered it ends without another box.
    ASSERT_TRUE(runUntil([] { return ReportSaving::countAlive() == 0; }));
    EXPECT_TRUE(findAlerts().isEmpty());

    // A new one runs to its end.
    mac.hangingTool = {};
    ReportSaving::start();
    auto* listing = waitForBox("Save a Diagnostic Report");
    ASSERT_NE(listing, nullptr);
    // Cancelled so that the run ends. Left open, it would make the wait in TearDown fail.
    answerAlert(listing, "Cancel");
}

TEST(LastPageReport, SaveReportIsOfferedOnlyWhileTheDriverIsNotWorking)
{
    // The loaded driver is the one answer that hides the button; the other four offer it.
    const struct
    {
        LoadAnswer::Kind kind;
        bool offered;
    } rows[] = {
        {LoadAnswer::Kind::loaded, false},           {LoadAnswer::Kind::approvalNeeded, true},
        {LoadAnswer::Kind::restartNeeded, true},     {LoadAnswer::Kind::couldNotLoad, true},
        {LoadAnswer::Kind::missingDependency, true},
    };

    // One page takes the answers in turn, so the button also has to come back after the first row
    // has hidden it. A new page for each row would not show that.
    ShownInWindow<RestartPage> shown;
    shown.content.setSize(568, 336); // as the wizard lays its pages out

    for (auto& row : rows)
    {
        LoadAnswer answer;
        answer.kind = row.kind;
        shown.content.showLoadAnswer(answer);
        EXPECT_EQ(shown.content.saveReportButton.isVisible(), row.offered) << (int)row.kind;

        if (row.offered)
        {
            // In the row of buttons, whole, beside the others.
            auto bounds = shown.content.saveReportButton.getBounds();
            // The bounds depend on the size set above. With a width of 568 the button must end at
            // 568 or before, be wide enough for its text and leave the status button clear.
            EXPECT_GT(bounds.getWidth(), 100);
            EXPECT_LE(bounds.getRight(), shown.content.getWidth());
            EXPECT_FALSE(bounds.intersects(shown.content.statusButton.getBounds()));
        }
    }
}
