// The diagnostic report: what it keeps of the user, how it is written and read back, what it refuses to
// read, and what it makes of tools that answered strangely or never.

#include "engine/InertSystem.h"
#include "engine/Reporting.h"
#include "engine/administrator/AdministratorRecord.h"
#include "engine/base/DriverFiles.h"
#include "engine/image/InstallerImage.h"
#include "engine/report/DiagnosticReport.h"
#include "engine/status/StatusWords.h"
#include "engine/text/JsonText.h"
#include "platform/PosixProcess.h"
#include "support/MacOutputs.h"
#include "support/Processes.h"
#include "support/TextBytes.h"

#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <signal.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "EngineGuard.h" // last: stops the build when a window header came before

namespace
{
// Builds the run of a tool that ended by itself, with no process started. The command line is
// given because the report keeps it and names the tool by it, so a test can look for it again in
// what was collected.
ToolRun answered(const juce::StringArray& command, const juce::String& output, int status = 0,
                 const juce::String& errors = {})
{
    ToolRun run;
    run.commandLine = command;
    run.outcome = ToolRun::Outcome::exited;
    run.status = status;
    run.output = output;
    run.errorOutput = errors;
    return run;
}

/** A Mac with the driver's kext installed whose tools answer as the test says. */
class AnsweringSystem : public InertSystem
{
public:
    // What the tools answer, read at the moment of each query, so a test can change one field
    // between two collections. SetUp() fills four of them; signature stays a run as constructed
    // until a test sets it.
    ToolRun codesign, kexts, firewire, integrity, signature;
    // When set, it takes the place of both firewire and hanging for the bus query. It is called at
    // the time of the query, so a real process it starts runs under the time limit then in force.
    std::function<ToolRun()> onFireWire;

    /** The tool that never answers ("codesign", "loaded-kexts" or "firewire"): a process that waits, with
        a child that holds its output, until something ends them; each prints its process id. */
    juce::String hanging;

    // Hands out the canned run unless this tool is the one to hang. With hanging empty no name
    // matches, so each tool answers at once.
    ToolRun answer(const char* tool, const ToolRun& run)
    {
        if (hanging != tool)
            return run;

        // The shell prints the process ids of its child ($!) and of itself ($$) before it waits,
        // so both are in the output even though the run never ends by itself. The child inherits
        // that output: ending the shell alone would leave a process alive that still holds the
        // pipe open, which is the case the test needs.
        auto hung = runTool({"/bin/sh", "-c", "/bin/sleep 3600 & echo pid $!; echo pid $$; wait"});
        // The shell stands in for the real tool, so the run gets the canned command line back;
        // whatever is then said of it names the tool and not /bin/sh.
        hung.commandLine = run.commandLine;
        return hung;
    }

    ToolRun readCodeSignature(const juce::File&) override { return answer("codesign", codesign); }
    // The identifier and the kind of tool asked for are ignored: both kinds get the one answer in
    // kexts.
    ToolRun queryLoadedKext(const juce::String&, KextTool) override { return answer("loaded-kexts", kexts); }
    ToolRun queryFireWire() override
    {
        return onFireWire != nullptr ? onFireWire() : answer("firewire", firewire);
    }
    // This answer and the package signature's come straight from their fields, so hanging has no
    // effect on either tool.
    ToolRun querySystemIntegrity() override { return integrity; }
    ToolRun checkPackageSignature(const juce::File&) override { return signature; }
    bool readSystemValue(const char* name, int32_t& value) override
    {
        // The comma expression stores the value only when the name matches; for another name &&
        // stops first, value stays untouched and the result is false, as for a value the system
        // does not have.
        return juce::String(name) == "hw.cputype" && ((value = 0x01000007), true);
    }
    bool readSystemText(const char* name, juce::String& value) override
    {
        const juce::String asked(name);
        // Two names have answers of their own and whatever else is asked gets the model's name. It
        // never fails, so a test that needs a missing text has to override it.
        value = asked == "kern.osrelease" ? "19.6.0" : asked == "kern.osversion" ? "19H15" : "MacPro6,1";
        return true;
    }

    /** The driver's five items, the kext whole. */
    void installDriver()
    {
        // Can be called again on a folder that already holds the items: it creates what is absent
        // and rewrites the files. The status test relies on this to bring back a kext it deleted.
        for (auto& item : DriverFiles::getItems())
        {
            auto file = getSystemRoot().getChildFile(item.path);
            // The parents are made first, since a file cannot be written into a folder that does
            // not exist.
            file.getParentDirectory().createDirectory();

            if (item.isFolder)
                file.createDirectory();
            else
                file.replaceWithText("<plist/>");
        }

        // The loop leaves the kext as one item; here it gets its contents. The binary's name in
        // Contents/MacOS and the CFBundleExecutable in Info.plist have to be the same, and the
        // identifier has to be kextId, for the bundle to agree with itself.
        auto kext = getSystemRoot().getChildFile(DriverFiles::getKext().path);
        kext.getChildFile("Contents/MacOS").createDirectory();
        kext.getChildFile("Contents/MacOS/Avid00Family").replaceWithText("binary");
        kext.getChildFile("Contents/Info.plist")
            .replaceWithText(
                infoPlist("<dict><key>CFBundleIdentifier</key><string>" + kextId +
                          "</string><key>CFBundleExecutable</key><string>Avid00Family</string>"
                          "<key>CFBundleShortVersionString</key><string>11.1.5</string></dict>"));
    }
};

// A healthy Mac as the starting point: driver installed, signed and loaded, device on the bus,
// system integrity on, which is reported as "working". A test then spoils one thing, so what
// changes in the report can be put down to that one thing.
class ReportTest : public ::testing::Test
{
public:
    // Tests with a table call this again for each row to undo what the row before did to codesign,
    // kexts, firewire and integrity. It does not reset signature, onFireWire or hanging, nor
    // remove logs already written, so a test that uses those has to put them back itself.
    void SetUp() override
    {
        // Set before installDriver(), which asks the system for its root and writes the items
        // there.
        system.folder = own.get();
        system.installDriver();
        system.codesign =
            answered({"/usr/bin/codesign", "--display", "--verbose", "x"},
                     "Executable=/Library/Extensions/Avid00Family.kext\nTeamIdentifier=Q7X2M4K9PZ\n");
        system.kexts = answered({"/usr/sbin/kextstat", "-l", "-b", kextId}, kextRow(kextId) + "\n");
        system.firewire = answered({"/usr/sbin/system_profiler", "SPFireWireDataType", "-xml"},
                                   fireWireReport(busWithDevice));
        system.integrity =
            answered({"/usr/bin/csrutil", "status"}, "System Integrity Protection status: enabled.\n");
    }

    // A default argument is evaluated at each call, so the limit is the one in force when
    // collect() is called and not when the fixture was built. The default Privacy replaces
    // nothing.
    DiagnosticReport collect(const DiagnosticReport::Privacy& privacy = {},
                             int limit = ToolTimeLimit::getMs())
    {
        return Reporting::collect(nullptr, limit, privacy);
    }

    // The order of these three matters: members are built from top to bottom and destroyed in
    // reverse. The platform is therefore in place only while system exists, and the folder goes
    // last, after whatever works in it.
    OwnTemporaryFolder own;
    AnsweringSystem system;
    ScopedPlatform scope{system};
};

/** Whether two blocks hold the same bytes (JUCE's own comparison reads a null pointer for an empty one). */
bool sameBytes(const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    // The sizes are compared first, so memcmp() never reads past the shorter block. It is not
    // called for two empty blocks, whose data may be null, which memcmp() does not allow even for
    // a length of zero.
    return a.getSize() == b.getSize() &&
           (a.isEmpty() || std::memcmp(a.getData(), b.getData(), a.getSize()) == 0);
}

/** JSON nested depth deep. */
juce::String nested(int depth, const juce::String& inside = "1")
{
    // For example, nested(3) gives [[[1]]], three levels. The text passed as inside is not counted
    // in depth, so nested(2, "{}") has three levels in all.
    return juce::String::repeatedString("[", depth) + inside + juce::String::repeatedString("]", depth);
}

/** A zip holding the named entries, as another program could have made it. */
juce::File writeZip(const juce::File& file,
                    const std::vector<std::pair<juce::String, juce::MemoryBlock>>& entries)
{
    // The names go in as they are given, neither checked nor made unique, so a test can write
    // "../../etc/x" or the same name twice. The builder owns the streams handed to it, and they
    // read the entries' bytes only when the zip is written.
    juce::ZipFile::Builder builder;

    // Read in place (JUCE's copy of an empty block reads a null pointer): the entries outlive the builder.
    for (auto& [name, data] : entries)
        builder.addEntry(new juce::MemoryInputStream(data.getData(), data.getSize(), false), 9, name,
                         juce::Time::getCurrentTime());

    // A FileOutputStream opens an existing file at its end, so without this a second zip would be
    // appended to the first.
    file.deleteFile();
    juce::FileOutputStream out(file);
    builder.writeToStream(out, nullptr);
    return file;
}
} // namespace

// One rule set is applied to a table of texts. The home is replaced as a whole path part:
// "/Users/alice2/x" begins with the same letters but stays. A name is replaced only after words
// that make it the user, such as "owner" or "owned by"; the word "user" before it counts in a log
// but not in a tool's answer.
TEST(ReportPrivacy, TheHomeAndTheUsersNamesBecomePlaceholdersOnlyWhereTheyStandForTheUser)
{
    DiagnosticReport::Privacy privacy;
    privacy.home = "/Users/alice";
    privacy.names = {"alice", "Alice Smith"};
    using Source = DiagnosticReport::Privacy::Source;

    const struct
    {
        const char* text;
        // Decides how much counts as naming the user. "the user alice asked" becomes "the user
        // <user> asked" as a line of a log and stays as it is in a tool's answer.
        Source source;
        const char* kept;
    } rows[] = {
        {"/Users/alice/Library/Logs/Vantrel/install.log", Source::answer,
         "~/Library/Logs/Vantrel/install.log"},
        {"file:///Users/alice/Desktop", Source::answer, "file://~/Desktop"},
        {"home=/Users/alice", Source::answer, "home=~"},
        {"/Users/alice2/x", Source::answer, "/Users/alice2/x"}, // another user's home
        {"/System/Volumes/Data/Users/alice/x", Source::answer, "/System/Volumes/Data/Users/<user>/x"},
        {"owner: alice", Source::answer, "owner: <user>"},
        {"owned by Alice Smith", Source::answer, "owned by <user>"}, // the full name first, whole
        {R"("owner": "alice")", Source::answer, R"("owner": "<user>")"},
        {"Console user: alice", Source::answer, "Console user: <user>"},
        {"the user alice asked", Source::log, "the user <user> asked"},
        {"user=alice", Source::log, "user=<user>"},
        {"the user alice asked", Source::answer, "the user alice asked"}, // a tool's own words
        {"Alice Smith's Mac", Source::answer, "Alice Smith's Mac"},
        {"Signed by alice", Source::log, "Signed by alice"},
        {"user malice and alicewood", Source::log, "user malice and alicewood"},
        {"owner ALICE", Source::answer, "owner ALICE"}, // names are matched as written
        {"", Source::log, ""},
    };

    for (auto& row : rows)
        EXPECT_EQ(privacy.apply(row.text, row.source), juce::String(row.kept)) << row.text;

    // Nothing to replace: the text as it was.
    EXPECT_EQ(DiagnosticReport::Privacy{}.apply("/Users/alice"), "/Users/alice");

    // A home that holds the driver's items is the driver's as much as the user's: it stays.
    for (auto* home : {"/", "/Library", "/Library/Audio/"})
    {
        // If a home of /Library were replaced like another, the driver's path would read
        // "~/Audio/MIDI Drivers/…" and no longer say where the item lies. The third home ends with
        // a slash, so that spelling has to be recognised too.
        DiagnosticReport::Privacy odd;
        odd.home = home;
        EXPECT_EQ(odd.apply("/Library/Audio/MIDI Drivers/Avid 003 Family.plugin"),
                  "/Library/Audio/MIDI Drivers/Avid 003 Family.plugin")
            << home;
    }

    // As JSON writes them (JUCE escapes every character beyond ASCII).
    DiagnosticReport::Privacy unicode;
    unicode.home = juce::String::fromUTF8("/Users/jos\xc3\xa9");
    unicode.names = {juce::String::fromUTF8("Jos\xc3\xa9")};
    EXPECT_EQ(unicode.apply(R"({"path": "/Users/jos\u00e9/x", "owner": "Jos\u00e9"})"),
              R"({"path": "~/x", "owner": "<user>"})");
}

namespace
{
/** The texts of the driver's own that a report holds, each of which must come through the privacy rule
    unchanged. */
juce::StringArray driversOwnTexts()
{
    // Relative paths are listed beside the installed ones, so a replacement within the kext's own
    // contents is noticed as well.
    juce::StringArray texts{"com.avid.driver.Avid00Family", "Avid00Family.kext/Contents/MacOS/Avid00Family",
                            "Avid00Family.kext/Contents/Info.plist"};

    for (auto& item : DriverFiles::getItems())
        texts.add(item.getInstalledPath());

    return texts;
}

// Counts overlapping places too, because each search starts one character after the last hit: "aa"
// is found twice in "aaa". The test compares two counts made in the same way, so this does not
// disturb it.
int countOf(const juce::String& text, const juce::String& part)
{
    int count = 0;

    for (int at = text.indexOf(part); at >= 0; at = text.indexOf(at + 1, part))
        ++count;

    return count;
}
} // namespace

// Each name is chosen to clash with a word of the driver's paths or to be hard to match. The
// report is collected twice from the same Mac, with and without the privacy rule, and the two are
// compared entry by entry: the driver's texts must occur equally often, the home and the owner's
// name not at all.
TEST_F(ReportTest, TheDriversPathsSurviveEveryUsersNameAndTheNameDoesNotWhereItStandsForTheUser)
{
    const struct
    {
        const char* name; // the user's full name (and the home folder's last part)
        bool inLogLines;  // replaced in the logs' lines that name the user ("user NAME")
    } rows[] = {
        {"Audio", false},  // a studio account: a word of /Library/Audio/MIDI Drivers
        {"Family", false}, // a shared account: a word of "Avid 003 Family.plugin"
        {"Avid", false},
        {"Library", false},
        {"admin", true},
        {"a", false}, // fewer than three characters
        {"Alice Smith", true},
        {"Jos\xc3\xa9 \xc3\x85ngstr\xc3\xb6m", true}, // beyond ASCII: JSON writes it escaped
        {"driver", true}, // a part of the kext's bundle identifier, com.avid.driver.Avid00Family
    };

    for (auto& row : rows)
    {
        auto name = juce::String::fromUTF8(row.name);
        SCOPED_TRACE(name);
        // Brings back the tools' plain answers, as the row before left its own name in two of
        // them.
        SetUp();
        auto home = "/Users/" + name;

        // Where the user stands in what the Mac says: paths under the home (also in a tool's command line,
        // which the report keeps as JSON), an owner, and the install log's and the record's own lines.
        system.codesign.commandLine = {"/usr/bin/codesign", "--display", "--verbose",
                                       home + "/Library/Caches/Vantrel/Avid00Family.kext"};
        // Names the driver by path, by bundle identifier and by executable in one answer, so a
        // user called "Avid", "Family" or "driver" meets the name in each of these forms.
        system.codesign.output =
            "Executable=/Library/Extensions/Avid00Family.kext/Contents/MacOS/Avid00Family\n"
            "Identifier=com.avid.driver.Avid00Family\nTeamIdentifier=Q7X2M4K9PZ\n";
        // The owner line is made up; it puts the name where it stands for the user in an answer
        // that is otherwise ordinary.
        system.integrity.output = "System Integrity Protection status: enabled.\nowner: " + name + "\n";
        auto log = system.getLogFolder().getChildFile("install.log");
        ASSERT_TRUE(log.getParentDirectory().createDirectory());
        // The second line holds both kinds of path at once: the source under the home has to be
        // replaced and the quoted target kept, although the target may contain the very same word
        // as the name.
        ASSERT_TRUE(log.replaceWithText("Started by user " + name + "\n$ /bin/cp -R " + home +
                                        "/Library/Caches/Vantrel/003/x '/Library/Audio/MIDI Drivers/Avid 003 "
                                        "Family.plugin'\n"));

        DiagnosticReport::Privacy privacy;
        privacy.home = home;
        privacy.names = {name};
        auto kept = collect(privacy);
        // Without names or a home nothing is replaced, so this is what the report says before
        // privacy and the measure for the counts below.
        auto plain = collect();
        // Guards the loop below: a report that lost or gained an entry through the privacy rule
        // could not be compared one to one.
        ASSERT_EQ(kept.entries.size(), plain.entries.size());

        for (size_t i = 0; i < kept.entries.size(); ++i)
        {
            auto& entry = kept.entries[i].name;
            auto text = kept.text(entry).value_or("");
            auto before = plain.text(entry).value_or("");
            SCOPED_TRACE(entry);

            // Counts are compared and not mere presence: if one of three mentions of a path were
            // changed, a search for the path would still succeed.
            for (auto& own : driversOwnTexts())
                EXPECT_EQ(countOf(text, own), countOf(before, own)) << own << " in:\n" << text;

            // The home is looked for as written and as JSON escapes it; toString() puts quotes
            // around the text and unquoted() takes them off again. Without the second form, a home
            // beyond ASCII could stay in a tool's command line unnoticed.
            for (auto& form : {home, juce::JSON::toString(home).unquoted(), "owner: " + name})
                EXPECT_FALSE(text.contains(form)) << form << " in:\n" << text;

            if (entry == "install.log")
            {
                // Goes by the row: "user admin" has to be gone, while "user Audio" stays because
                // the word also belongs to the driver's paths.
                EXPECT_EQ(text.contains("user " + name), !row.inLogLines) << text;
            }
        }

        EXPECT_TRUE(kept.text("install.log").value_or("").contains("~/Library/Caches/Vantrel/003/x"));
        EXPECT_TRUE(kept.text("tools/csrutil.stdout").value_or("").contains("owner: <user>"));
        // The list holds the driver's items, not the user's, so the rule must leave it the same to
        // the last byte.
        EXPECT_EQ(kept.text("files/items.txt"), plain.text("files/items.txt"));
        // Parsing it shows that the replacements left valid JSON behind, and that the state does
        // not depend on whether privacy was applied.
        EXPECT_EQ(juce::JSON::parse(kept.text("status.json").value_or(""))["state"].toString(), "working");
    }
}

// The healthy Mac of SetUp() as the report tells it: the raw answers, the status made from them,
// the summary and the list of items each have to agree with what was put in.
TEST_F(ReportTest, EveryToolsAnswerIsKeptAsItCameAndTheSummarySaysTheState)
{
    auto report = collect();

    for (auto* tool : {"codesign", "loaded-kexts", "firewire", "csrutil"})
    {
        SCOPED_TRACE(tool);
        auto run = report.toolAnswer(tool);
        ASSERT_TRUE(run.has_value());
        EXPECT_TRUE(run->succeeded());
    }

    // The whole output is compared, since the report is meant to be read back later: a trimmed or
    // reformatted answer could lead to another finding.
    EXPECT_EQ(report.text("tools/firewire.stdout"), system.firewire.output);
    EXPECT_EQ(report.text("tools/loaded-kexts.stdout"), system.kexts.output);
    EXPECT_EQ(report.toolAnswer("csrutil")->commandLine, system.integrity.commandLine);
    // The base for the tests of strange answers: as a healthy Mac gives no oddity, one found there
    // comes from the change that was made.
    EXPECT_TRUE(report.findOddities().isEmpty()) << report.findOddities().joinIntoString("\n");

    auto json = juce::JSON::parse(report.text("status.json").value_or(""));
    EXPECT_EQ(json["state"].toString(), "working");

    auto summary = report.text("summary.txt").value_or("");
    EXPECT_TRUE(summary.contains("Driver: ")) << summary;
    EXPECT_TRUE(summary.contains("(working)")) << summary;
    EXPECT_TRUE(summary.contains("Mac: MacPro6,1")) << summary;
    EXPECT_TRUE(summary.contains("build 19H15, Darwin 19.6.0")) << summary;

    // Each item is a line of its kind, a space and its path. The kext's own contents are listed
    // too, not just the five items.
    auto items = report.text("files/items.txt").value_or("");
    EXPECT_TRUE(items.contains("folder /Library/Extensions/Avid00Family.kext\n")) << items;
    EXPECT_TRUE(items.contains("file /Library/Extensions/Avid00Family.kext/Contents/MacOS/Avid00Family"))
        << items;
    EXPECT_TRUE(items.contains("file /Library/LaunchAgents/com.avid.00family.helper.plist\n")) << items;

    // The listing names every entry, the summary first.
    ASSERT_EQ(report.listing().size(), (int)report.entries.size());
    EXPECT_TRUE(report.listing()[0].startsWith("summary.txt ("));
}

// Collected once before the volume exists and once after, with the same canned signature, so the
// mounted volume alone makes the difference.
TEST_F(ReportTest, TheInstallersSignatureIsKeptOnlyWhileItsVolumeIsMounted)
{
    system.signature = answered({"/usr/sbin/pkgutil", "--check-signature", "x"},
                                "Package \"x\":\n   Status: no signature\n", 1);
    EXPECT_FALSE(collect().toolAnswer("pkgutil").has_value()) << "no volume: nothing to ask about";

    auto volume = system.getVolumesFolder().getChildFile("Avid 003 Family");
    ASSERT_TRUE(volume.createDirectory());
    // The contents need not be a package: the file has to be there under the expected name, and
    // the signature is the canned one.
    ASSERT_TRUE(volume.getChildFile(InstallerImage::packageName).replaceWithText("xar!"));
    auto report = collect();
    auto run = report.toolAnswer("pkgutil");
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(run->output, system.signature.output);
    // The status is kept as the tool gave it. For this tool 1 is an answer, "no signature", so it
    // must not be listed with the runs that failed.
    EXPECT_EQ(run->status, 1);
    EXPECT_TRUE(report.findOddities().isEmpty()) << "an unsigned package's exit status is no oddity";
}

// The home is the very folder the test's Mac lies in, so paths the engine makes itself would give
// it away as much as the tools' words do. That is why all entries are searched and not just the
// two answers altered here.
TEST_F(ReportTest, TheHomeFolderAndTheUsersNameAppearNowhereInIt)
{
    auto home = system.folder.getFullPathName();
    system.codesign.output = "Executable=" + home + "/Library/Extensions/x\nowned by alice\n";
    // Put in the error output, which is kept apart from the output and needs the same treatment.
    system.firewire.errorOutput = "note: preferences in " + home + "/Library/Preferences, owner alice\n";

    DiagnosticReport::Privacy privacy;
    privacy.home = home;
    privacy.names = {"alice"};
    auto report = collect(privacy);

    for (auto& entry : report.entries)
    {
        auto text = report.text(entry.name).value_or("");
        EXPECT_FALSE(text.contains(home)) << entry.name << ":\n" << text;
        EXPECT_FALSE(text.contains("alice")) << entry.name << ":\n" << text;
    }

    // Read back through toolAnswer(), so the placeholders are also what a later reader of the
    // report works with.
    EXPECT_EQ(report.toolAnswer("codesign")->output, "Executable=~/Library/Extensions/x\nowned by <user>\n");
}

// Each row spoils one tool's answer. The report must name the oddity in findOddities() and in the
// summary, and must still say it in the same words after being saved and opened, because the
// oddities then come from the saved entries alone.
TEST_F(ReportTest, StrangeAnswersAreKeptAndSaidAndTheReportStillSavesAndOpens)
{
    const struct
    {
        // Also the name of the zip the row is saved to, so it has to be different in each row and
        // fit for a file name.
        const char* name;
        std::function<void(AnsweringSystem&)> make;
        const char* says;
    } rows[] = {
        {"empty", [](AnsweringSystem& s) { s.firewire.output = {}; }, "answered nothing"},
        {"binary",
         [](AnsweringSystem& s)
         {
             // The size is given less one to leave out the terminator the compiler adds; with it
             // the answer would end in a NUL that the tool did not write.
             const char raw[] = "\x89PNG\r\n\x1a\n\xff\xfe";
             s.kexts.output = textFromBytes(raw, sizeof(raw) - 1);
         },
         "bytes that are not text"},
        {"huge",
         [](AnsweringSystem& s)
         {
             // Run through a real OutputCapture, so the text is cut and marked the way a tool's
             // output would be. A line has 26 bytes, which makes 40,000 of them 1,040,000 bytes,
             // more than is kept.
             OutputCapture capture;
             juce::String line = "<string>Digi 003</string>\n";

             for (int i = 0; i < 40000; ++i)
                 capture.append(line.toRawUTF8(), line.getNumBytesAsUTF8());

             s.firewire.output = capture.getText();
         },
         "more than is kept"},
        {"missing",
         [](AnsweringSystem& s)
         {
             // A run as constructed, with no outcome set, stands for a tool that never started;
             // only the command line and the reason are filled in, and both show up in the oddity.
             s.integrity = {};
             s.integrity.commandLine = {"/usr/bin/csrutil", "status"};
             s.integrity.reason = "No such file or directory";
         },
         "could not be started (No such file or directory)"},
        {"failing", [](AnsweringSystem& s) { s.codesign.status = 1; }, "ended with exit status 1"},
    };

    for (auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        SetUp();
        row.make(system);
        auto report = collect();
        auto odd = report.findOddities().joinIntoString("\n");
        EXPECT_TRUE(odd.contains(row.says)) << odd;
        EXPECT_TRUE(report.text("summary.txt").value_or("").contains(row.says));

        auto file = own.get().getChildFile(juce::String(row.name) + ".zip");
        ASSERT_TRUE(report.save(file).wasOk());
        juce::String problem;
        auto opened = DiagnosticReport::open(file, problem);
        ASSERT_TRUE(opened.has_value()) << problem;
        EXPECT_EQ(opened->findOddities().joinIntoString("\n"), odd) << "the replay says the same";
    }
}

// A real process is used, not a canned run, so that the time limit itself is at work: the tool has
// to be ended, marked as timed out and gone afterwards, and the rest of the report collected all
// the same.
TEST_F(ReportTest, AToolThatNeverAnswersIsEndedAtItsTimeLimitAndNamed)
{
    pid_t sleeper = 0;
    system.onFireWire = [&sleeper]
    {
        // A process that answers nothing until something ends it.
        auto run = runTool({"/bin/sh", "-c", "echo $$ >&2; exec /bin/sleep 3600"});
        // exec puts sleep in the place of the shell under the same process id, so the number
        // printed is that of the process that hangs. It is written to the errors and read from
        // output, since runTool() keeps the two together.
        sleeper = (pid_t)run.output.getIntValue();
        run.commandLine = {"/usr/sbin/system_profiler", "SPFireWireDataType", "-xml"};
        return run;
    };

    auto report = collect({}, 300);
    auto run = report.toolAnswer("firewire");
    ASSERT_TRUE(run.has_value());
    EXPECT_TRUE(run->timedOut);
    // Timed out and signalled go together: the flag says why the tool was ended, the outcome says
    // how.
    EXPECT_EQ(run->outcome, ToolRun::Outcome::signalled);
    EXPECT_TRUE(report.findOddities().joinIntoString("\n").contains(
        "firewire (/usr/sbin/system_profiler SPFireWireDataType -xml) did not answer within its time limit "
        "and was ended"));
    // Has to come before kill(): a process id of 0 means the caller's own group, and the check
    // below would then answer for the test itself.
    ASSERT_GT(sleeper, 0);
    // Signal 0 sends nothing and only asks whether the process exists. A child that ended but was
    // not waited for still exists, so this also shows that it was collected.
    EXPECT_NE(kill(sleeper, 0), 0) << "the tool was ended, not left behind";

    // The others were read all the same, and the findings say why the bus is not known.
    EXPECT_TRUE(report.toolAnswer("csrutil").has_value());
    auto findings = report.text("status.txt").value_or("");
    EXPECT_TRUE(findings.contains("did not end within its time limit")) << findings;
}

// Lets each of three tools hang in turn and asks for the status itself, not for a report. The
// state has to become unknown, the tool has to be named in the problem, the text and the JSON, and
// the processes have to be gone.
TEST_F(ReportTest, AStatusWhoseToolDoesNotAnswerIsUnknownNamingItAndEndsWithinTheLimit)
{
    struct Case
    {
        // One name for three uses: it goes into hanging, comes back in unanswered and is written
        // to the JSON. The longer form in named is for people.
        const char* tool;
        const char* named; // what the status says of it
    };

    const Case cases[] = {{"codesign", "codesign (the driver's signature)"},
                          {"loaded-kexts", "kextstat (whether macOS has loaded the driver)"},
                          {"firewire", "system_profiler (the FireWire bus)"}};

    // Set through a static function, so it holds for DriverStatus::check(), which takes no limit
    // here, until the last line of the test.
    ToolTimeLimit::setMs(500);

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.tool);
        system.hanging = c.tool;
        juce::StringArray heard;
        juce::String printed;
        const auto start = juce::Time::getMillisecondCounterHiRes();
        // The callback hears of each tool's run as it comes in, the hung one included, which is
        // how the process ids the shell printed get to the test.
        auto status = DriverStatus::check(
            [&](AppleTool tool, const ToolRun& run)
            {
                heard.add(nameOf(tool));
                printed << run.output;
            });

        // One limit of 500 milliseconds plus a second of slack for a busy machine. A second wait
        // for the child that still holds the output would show up here.
        EXPECT_LT(juce::Time::getMillisecondCounterHiRes() - start, 500 + 1000) << "one limit, then on";
        EXPECT_EQ(decide(status).state, DriverStatus::State::unknown);
        EXPECT_EQ(status.unanswered, juce::StringArray(c.tool));
        EXPECT_TRUE(decide(status).problem.contains(juce::String(c.named) +
                                                    " did not answer within 500 milliseconds"))
            << decide(status).problem;
        EXPECT_TRUE(StatusWords::toText(status).contains("Unanswered: " + juce::String(c.named)))
            << StatusWords::toText(status);
        EXPECT_TRUE(heard.contains("firewire")) << "the other tools were asked all the same";

        auto json = juce::JSON::parse(StatusWords::toJson(status));
        ASSERT_TRUE(json["unanswered"].isArray());
        EXPECT_EQ(json["unanswered"].size(), 1);
        EXPECT_EQ(json["unanswered"][0].toString(), c.tool);
        EXPECT_EQ(json["state"].toString(), "unknown");

        // The text also holds the canned answers of the other tools; the lines "pid N" of the
        // shell are what is looked for. An empty list would make the check after it pass without
        // having checked anything.
        auto pids = printedPids(printed);
        EXPECT_FALSE(pids.isEmpty()) << printed;
        EXPECT_TRUE(allProcessesGone(pids)) << "the hung tool and its child are gone: " << printed;
    }

    // Where the state rests on the files alone, it stays what they say, and the tool is named all the same.
    system.hanging = "firewire";
    // With the kext gone and the other items still there, the files alone prove a partial
    // installation. The bus could not change that, so its missing answer must not turn the state
    // into unknown.
    system.getSystemRoot().getChildFile(DriverFiles::getKext().path).deleteRecursively();
    auto partly = DriverStatus::check();
    EXPECT_EQ(decide(partly).state, DriverStatus::State::partlyInstalled);
    EXPECT_EQ(partly.unanswered, juce::StringArray("firewire"));

    // All answering: nothing unanswered, and the JSON says so.
    system.hanging = {};
    // Puts the deleted kext back; hanging was cleared just before, as installDriver() does not
    // touch it.
    system.installDriver();
    auto answered = DriverStatus::check();
    EXPECT_NE(decide(answered).state, DriverStatus::State::unknown);
    EXPECT_TRUE(answered.unanswered.isEmpty());
    EXPECT_EQ(juce::JSON::parse(StatusWords::toJson(answered))["unanswered"].size(), 0);
    // The setting outlives the fixture, so it is put back to 0 for the tests that run afterwards.
    ToolTimeLimit::setMs(0);
}

// The entries go out as a zip and as a folder and come back through the same open(). The second
// half is about the destination: who may read it, what happens to a link there, and what a failed
// save leaves.
TEST_F(ReportTest, SavedAndOpenedAgainEntryForEntryByteForByteAsAZipOrAFolder)
{
    DiagnosticReport report;
    report.add("summary.txt", "Vantrel diagnostic report\n");
    report.add("system.json", "{\"osName\": \"Mac OSX 11.7.10\"}");
    report.add("tools/firewire.stdout", juce::String::fromUTF8("Digi 003 \xe2\x80\x94 \xc3\xa9t\xc3\xa9\n"));
    // An empty entry has to come back as an entry with no bytes, not vanish: a tool that wrote no
    // errors is something else than errors that were not kept.
    report.add("tools/firewire.stderr", juce::String());

    auto file = own.get().getChildFile("Report.zip");
    // The destination already exists, so this also covers that save() replaces an older file; were
    // it appended to or refused, the comparison below would fail.
    file.replaceWithText("an older report");
    ASSERT_TRUE(report.save(file).wasOk());

    juce::String problem;
    auto opened = DiagnosticReport::open(file, problem);
    ASSERT_TRUE(opened.has_value()) << problem;
    ASSERT_EQ(opened->entries.size(), report.entries.size());

    // Compared by position, so the order of the entries has to survive as well as their names and
    // bytes.
    for (size_t i = 0; i < report.entries.size(); ++i)
    {
        EXPECT_EQ(opened->entries[i].name, report.entries[i].name);
        EXPECT_TRUE(sameBytes(opened->entries[i].data, report.entries[i].data)) << report.entries[i].name;
    }

    EXPECT_EQ(opened->listing(), report.listing()) << "the listing shown is what the file holds";

    // The same entries in a folder (a report unpacked, as the tests keep them).
    auto folder = own.get().getChildFile("unpacked");

    for (auto& entry : report.entries)
    {
        auto target = folder.getChildFile(entry.name);
        target.getParentDirectory().createDirectory();
        target.replaceWithData(entry.data.getData(), entry.data.getSize());
    }

    auto fromFolder = DiagnosticReport::open(folder, problem);
    ASSERT_TRUE(fromFolder.has_value()) << problem;
    EXPECT_EQ(fromFolder->text("tools/firewire.stdout"), report.text("tools/firewire.stdout"));

    // Readable by its owner alone: it holds the user's logs.
    struct stat info
    {
    };
    ASSERT_EQ(stat(file.getFullPathName().toRawUTF8(), &info), 0);
    // 077 picks the permission bits of the group and of others. A mode of 0600 gives 0, whereas
    // the common 0644 would give 044 and fail.
    EXPECT_EQ(info.st_mode & 077, 0u);

    // A link at the destination (planted by someone who can write the folder) is replaced, never followed.
    auto elsewhere = own.get().getChildFile("elsewhere.txt");
    elsewhere.replaceWithText("not to be overwritten");
    auto linked = own.get().getChildFile("linked.zip");
    // Called on the target with the link to create as its argument, so linked points to
    // elsewhere.txt.
    ASSERT_TRUE(elsewhere.createSymbolicLink(linked, true));
    ASSERT_TRUE(report.save(linked).wasOk());
    // Both checks are needed: the link has become a plain file, and the file it pointed to still
    // holds its old text.
    EXPECT_FALSE(linked.isSymbolicLink());
    EXPECT_EQ(elsewhere.loadFileAsString(), "not to be overwritten");
    EXPECT_TRUE(DiagnosticReport::open(linked, problem).has_value()) << problem;
    // The pattern finds names that begin with a dot, which is where a temporary file of save()
    // would show up.
    EXPECT_EQ(own.get().findChildFiles(juce::File::findFiles, false, ".*").size(), 0)
        << "no file left behind";

    // Where nothing can be written, it fails, and says where.
    auto nowhere = own.get().getChildFile("no such folder/Report.zip");
    // The parent folder is missing. save() must neither create it nor report success, and its
    // message has to hold the full path so that the user can see which place was meant.
    auto failed = report.save(nowhere);
    EXPECT_TRUE(failed.failed());
    EXPECT_TRUE(failed.getErrorMessage().contains(nowhere.getFullPathName())) << failed.getErrorMessage();
    EXPECT_FALSE(nowhere.exists());
}

TEST(DiagnosticReportFile, WhatIsNoReportIsRefusedAndSaysWhy)
{
    OwnTemporaryFolder own;
    auto folder = own.get();
    // A valid entry that makes a zip a report. The bad zips below include it, so their refusal has
    // to come from the entry beside it and not from a missing summary.
    auto summary = std::make_pair(juce::String("summary.txt"), utf8Bytes("a report\n"));

    const struct
    {
        const char* name;
        std::function<juce::File()> make;
        // A part of the message and not all of it, so the wording around it may change without
        // breaking the row.
        const char* says;
    } rows[] = {
        {"no file", [&] { return folder.getChildFile("absent.zip"); }, "there is no such file"},
        {"empty", [&] { return folder.getChildFile("empty.zip").create(), folder.getChildFile("empty.zip"); },
         "it is no report"},
        {"text",
         [&]
         {
             folder.getChildFile("text.zip").replaceWithText("not a zip at all");
             return folder.getChildFile("text.zip");
         },
         "it is no report"},
        {"another zip",
         [&] {
             return writeZip(folder.getChildFile("other.zip"), {{"README", utf8Bytes("hi")}});
         },
         "neither summary.txt nor system.json"},
        {"a name outside",
         [&] {
             return writeZip(folder.getChildFile("outside.zip"), {summary, {"../../etc/x", utf8Bytes("x")}});
         },
         "a file whose name no report has"},
        {"an absolute name",
         [&] {
             return writeZip(folder.getChildFile("absolute.zip"), {summary, {"/etc/x", utf8Bytes("x")}});
         },
         "a file whose name no report has"},
        // Found by the fuzz target: a name whose bytes are no UTF-8, which JUCE's strings read past.
        {"a name that is no UTF-8",
         [&]
         {
             // The name ends in a Z, which is swapped for another byte in the finished file. A zip
             // stores a name twice, before the data and in the directory at its end, so the loop
             // goes through the whole file and does not stop at the first hit.
             auto zip =
                 writeZip(folder.getChildFile("bytes.zip"), {summary, {"tools/kexts.jQGZ", utf8Bytes("x")}});
             juce::MemoryBlock data;
             zip.loadFileAsData(data);

             for (size_t i = 0; i < data.getSize(); ++i)
                 if (data[i] == 'Z')
                     data[i] = (char)0xaf;

             zip.replaceWithData(data.getData(), data.getSize());
             return zip;
         },
         "a file whose name no report has"},
        {"too large an entry",
         [&]
         {
             // One byte over the bound. Zeros compress to very little, so the zip itself is small
             // and the refusal has to come from the size of the entry once unpacked.
             juce::MemoryBlock zeros((size_t)DiagnosticReport::maxEntrySize + 1, true);
             return writeZip(folder.getChildFile("large.zip"), {summary, {"install.log", zeros}});
         },
         "install.log is larger than a report's files are"},
    };

    for (auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        juce::String problem;
        EXPECT_FALSE(DiagnosticReport::open(row.make(), problem).has_value());
        EXPECT_TRUE(problem.contains(row.says)) << problem;
    }
}

TEST(DiagnosticReportFile, JsonDeeperThanItsBoundOrWithNumbersNoReportHoldsIsNoAnswerAndNeverACrash)
{
    // Found by a hostile run: JUCE's reader recursed once a level and crashed on JSON nested 200,000 deep.
    const struct
    {
        const char* name;
        // The bound is 16 levels, counted over arrays and objects together: {"a": …} around
        // nested(15) makes 16 and is read, nested(17) is not. Brackets within a string do not
        // count, whichever quotes it has. Closing brackets that come first must not be credited:
        // 100 of them before nested(17) would otherwise bring the depth to -83 and let it through.
        juce::String json;
        bool readable;
    } depths[] = {
        {"16 levels", "{\"a\": " + nested(15) + "}", true},
        {"17 levels", nested(17), false},
        {"200,000 levels", nested(200000), false},
        {"200,000 objects",
         juce::String::repeatedString("{\"a\": ", 200000) + "1" + juce::String::repeatedString("}", 200000),
         false},
        {"brackets in a string", "[\"" + juce::String::repeatedString("[", 1000) + "\"]", true},
        {"brackets in a string of single quotes", "['" + juce::String::repeatedString("[", 1000) + "']",
         true},
        {"a double quote in a string of single quotes", "['\"', " + nested(100) + "]", false},
        {"an escaped quote", "[\"\\\"" + juce::String::repeatedString("[", 100) + "\"]", true},
        {"closing brackets first", juce::String::repeatedString("]", 100) + nested(17), false},
        {"an exponent of 18 digits (found by fuzzing: JUCE adds them into an int)",
         R"({"osType": 2e744444444444444444})", false},
        {"an exponent of four digits", R"({"osType": 2e-0300})", true},
        {"an exponent of five digits, signed", R"({"osType": 1.E+12345})", false},
        {"an e that is no exponent", R"({"osType": true, "e12345678": "e123456789"})", true},
    };

    for (auto& row : depths)
    {
        SCOPED_TRACE(row.name);
        // The two functions have to agree on each text: read() gives nothing exactly when
        // whyUnreadable() gives a reason.
        EXPECT_EQ(JsonText::read(row.json).isVoid(), !row.readable);
        EXPECT_EQ(JsonText::whyUnreadable(row.json).isEmpty(), row.readable);
    }

    // The first row was found by the fuzz target: JUCE's JSON reader overflows on a long run of digits.
    const struct
    {
        const char* json;
        bool readable;
        // Empty where the value is no whole number that fits an int, even if the JSON is read:
        // 2147483648 is one too many, -2147483648 is the smallest that fits, and 271.5 is not
        // rounded.
        std::optional<int> osType;
    } rows[] = {
        {R"({"osType": 271})", true, 271},
        {R"({"osType": 1234567890123456789012345})", false, {}},
        {R"({"osType": "1234567890123456789012345"})", true, {}}, // digits in a string are text
        {R"({"osType": 2147483648})", true, {}},                  // beyond int
        {R"({"osType": -2147483648})", true, std::numeric_limits<int>::min()},
        {R"({"osType": 1e300})", true, {}},
        {R"({"osType": 271.5})", true, {}},
        {R"({"osType": "a \"quoted\" 12345678901234567890 text"})", true, {}},
    };

    for (auto& row : rows)
    {
        SCOPED_TRACE(row.json);
        auto json = JsonText::read(row.json);
        EXPECT_EQ(json.isObject(), row.readable);
        // Also run for the text that was refused: looking up a property in a void value gives a
        // void value, and intValue() makes no number of it.
        EXPECT_EQ(JsonText::intValue(json["osType"]), row.osType);
    }

    // A tool's description whose status is no whole number: the run is read, its status unknown.
    DiagnosticReport report;
    report.add("tools/csrutil.json",
               R"({"outcome": "exited", "status": 1e300, "command": ["/usr/bin/csrutil"]})");
    auto run = report.toolAnswer("csrutil");
    ASSERT_TRUE(run.has_value());
    // The description says "exited", but 1e300 is no exit status. It becomes -1 and not 0, since
    // with 0 the run would count as a success.
    EXPECT_EQ(run->status, -1);
    EXPECT_FALSE(run->succeeded());
}

// Saves with one fixed time throughout, so each save asks for the same file name and the numbering
// has to keep them apart, first one after the other and then from several threads at once.
TEST(DiagnosticReportFile, AReportIsNeverLostOrOverwrittenAndAnyNameThatFitsIsSaved)
{
    OwnTemporaryFolder own;
    DiagnosticReport report;
    report.add("summary.txt", "Vantrel diagnostic report\n");
    // JUCE counts months from 0, so this is the 2nd of January 2027 at 21:46:20, and the name
    // holds "2027-01-02 214620".
    auto when = juce::Time(2027, 0, 2, 21, 46, 20);
    auto first = own.get().getChildFile(DiagnosticReport::defaultFileName(when));

    // Two reports of the same second into one folder: two files, the first left as it was.
    auto saved = report.saveInFolder(own.get(), when);
    ASSERT_TRUE(saved.wasSaved()) << saved.problem;
    EXPECT_EQ(saved.file, first);
    auto firstBytes = first.loadFileAsString();
    auto again = report.saveInFolder(own.get(), when);
    ASSERT_TRUE(again.wasSaved()) << again.problem;
    // The number goes before the extension, so the second file is still a zip by its name.
    EXPECT_EQ(again.file.getFileName(), "Vantrel Report 2027-01-02 214620 2.zip");
    EXPECT_EQ(first.loadFileAsString(), firstBytes);

    // Many at once, from as many threads: each its own file, none lost.
    constexpr int together = 8;
    // Sized before the threads start, so that each one writes its own element and none causes the
    // vector to move.
    std::vector<DiagnosticReport::Saved> results(together);
    {
        std::vector<std::thread> threads;

        // i is captured by value because the loop changes it while the threads are already
        // running; by reference two of them could write to the same element.
        for (int i = 0; i < together; ++i)
            threads.emplace_back([&, i] { results[(size_t)i] = report.saveInFolder(own.get(), when); });

        // All have to be joined before the results are read, and before the vector of threads is
        // destroyed: destroying a thread that can still be joined ends the program.
        for (auto& thread : threads)
            thread.join();
    }

    std::set<juce::String> names;

    for (auto& result : results)
    {
        EXPECT_TRUE(result.wasSaved()) << result.problem;
        names.insert(result.file.getFileName());
    }

    // A set drops duplicates, so eight names for eight threads means that no two were told the
    // same file.
    EXPECT_EQ((int)names.size(), together);
    // The eight and the two saved before them, ten in all. If one thread had overwritten another's
    // file, fewer would be found even though each reported success.
    EXPECT_EQ(own.get().findChildFiles(juce::File::findFiles, false, "*.zip").size(), together + 2);
    EXPECT_EQ(own.get().findChildFiles(juce::File::findFiles, false, ".*").size(), 0) << "nothing left over";

    // A name of 250 characters (255 is the most a file name may have): its temporary name fits too.
    auto longName = own.get().getChildFile(juce::String::repeatedString("r", 246) + ".zip");
    ASSERT_EQ(longName.getFileName().length(), 250);
    auto result = report.save(longName);
    EXPECT_TRUE(result.wasOk()) << result.getErrorMessage();
    juce::String problem;
    EXPECT_TRUE(DiagnosticReport::open(longName, problem).has_value()) << problem;

    // A name that fits no file system is said to be so.
    auto tooLong = own.get().getChildFile(juce::String::repeatedString("r", 256) + ".zip");
    result = report.save(tooLong);
    EXPECT_TRUE(result.getErrorMessage().contains("File name too long")) << result.getErrorMessage();

    // A folder that is not there: nothing is written, and it says where.
    auto nowhere = report.saveInFolder(own.get().getChildFile("newdir"), when);
    EXPECT_FALSE(nowhere.wasSaved());
    EXPECT_TRUE(nowhere.problem.contains("newdir")) << nowhere.problem;
    EXPECT_FALSE(own.get().getChildFile("newdir").exists());
}

TEST_F(ReportTest, TheLogsEndsAreThereWhateverTheirSizeAndWhatCannotBeReadIsSaid)
{
    // A 10 MB install log and administrator record, each ending with its latest run.
    auto fill = [](const juce::File& file, const juce::String& last)
    {
        // An ASSERT within a lambda leaves the lambda and not the test, and needs it to return
        // void. The failure is recorded all the same.
        ASSERT_TRUE(file.getParentDirectory().createDirectory());
        juce::FileOutputStream out(file);
        ASSERT_TRUE(out.openedOk());
        auto line = juce::String::repeatedString("an earlier run's line ", 4) + "\n";

        // Lines of 89 bytes are written until 10 MiB are reached, so the cut for the report falls
        // in the middle of the older lines, and the text given as last is the very end of the
        // file.
        while (out.getPosition() < 10 * 1024 * 1024)
            out << line;

        out << last;
    };

    auto log = system.getLogFolder().getChildFile("install.log");
    auto record = AdministratorRecord::getFile();
    fill(log, "the latest installation ended\n");
    fill(record, "@vantrel run R9 installation 2027-01-02 21:46:20 +0000\n@vantrel result installed\n"
                 "@vantrel end R9\n");

    auto report = collect();

    for (auto* entry : {"install.log", "administrator-record.log"})
    {
        SCOPED_TRACE(entry);
        auto text = report.text(entry);
        ASSERT_TRUE(text.has_value()) << "left out";
        auto* data = report.find(entry);
        // The 100 bytes are room for the line that says how much was left out. The lower bound
        // below makes sure that looking for the start of a line costs less than 1 KiB of what
        // could be kept.
        EXPECT_LE(data->data.getSize(), 256 * 1024 + 100) << "the latest 256 KiB and a line that says so";
        EXPECT_GE(data->data.getSize(), 255 * 1024);
        EXPECT_TRUE(text->startsWith("[... its first ")) << text->substring(0, 80);
        // Skips the notice and looks at what follows it: had the cut been made in the middle of a
        // line, the text would begin with some other part of it.
        EXPECT_TRUE(text->fromFirstOccurrenceOf("...]\n", false, false).startsWith("an earlier run's line"))
            << "from a whole line";
    }

    // The end is what matters in a log, as the latest run stands there; keeping the first 256 KiB
    // would lose it.
    EXPECT_TRUE(report.text("install.log")->endsWith("the latest installation ended\n"));
    EXPECT_TRUE(report.text("administrator-record.log")->endsWith("@vantrel end R9\n"));
    EXPECT_TRUE(report.text("status.txt").value_or("").contains("Last administrator run: The installation"))
        << report.text("status.txt").value_or("");

    // What is there but cannot be read: said in the report, never taken for no file.
    ASSERT_TRUE(log.deleteFile());
    // Opening a FIFO for reading normally waits for a writer, and there is none here. The
    // collection has to notice the type of the file and go on; if it did not, this test would
    // hang.
    ASSERT_EQ(mkfifo(log.getFullPathName().toRawUTF8(), 0644), 0);
    auto kextInfo =
        system.getSystemRoot().getChildFile(DriverFiles::getKext().path).getChildFile("Contents/Info.plist");
    // Makes the file 300 MiB long without writing the data: 300 × 1024 × 1024 = 314572800, the
    // number expected in unread.txt below.
    ASSERT_EQ(truncate(kextInfo.getFullPathName().toRawUTF8(), 300 * 1024 * 1024), 0);

    auto unreadable = collect();
    // There must be no entry at all: an empty one would read like a log in which nothing was
    // written.
    EXPECT_EQ(unreadable.find("install.log"), nullptr);
    auto unread = unreadable.text("unread.txt").value_or("");
    EXPECT_TRUE(unread.contains("install.log: it is a FIFO, not a file")) << unread;
    EXPECT_TRUE(unread.contains("files/Info.plist: it holds 314572800 bytes")) << unread;
    auto odd = unreadable.findOddities().joinIntoString("\n");
    EXPECT_TRUE(odd.contains("the Mac's install.log could not be read (it is a FIFO, not a file)")) << odd;
    EXPECT_TRUE(
        unreadable.text("summary.txt").value_or("").contains("the Mac's files/Info.plist could not be read"));
}

// The opposite of a silent tool: there is always something to read, so a limit that is checked
// only when the output pauses would never take effect. Both ways of reading are covered, with
// errors joined and apart.
TEST_F(ReportTest, AToolThatWritesWithoutEndIsEndedWithinItsLimitPlusASecondAndTheReportSaysTheLimit)
{
    const struct
    {
        const char* name;
        const char* script;
        bool separateErrors; // read apart, as system_profiler's are
    } rows[] = {
        {"yes on its output", "exec /usr/bin/yes", false},
        {"zeros on its output", "exec /bin/cat /dev/zero", false},
        {"yes on its errors, read apart", "exec /usr/bin/yes >&2", true},
    };

    constexpr int limitMs = 500;

    for (auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Keeps a reference to the row, which is fine as it is called only by the collect() below,
        // and the next row sets a new one.
        system.onFireWire = [&row]
        {
            auto run = row.separateErrors ? runToolSeparately({"/bin/sh", "-c", row.script})
                                          : runTool({"/bin/sh", "-c", row.script});
            run.commandLine = {"/usr/sbin/system_profiler", "SPFireWireDataType", "-xml"};
            return run;
        };

        const auto start = juce::Time::getMillisecondCounterHiRes();
        auto report = collect({}, limitMs);
        EXPECT_LT(juce::Time::getMillisecondCounterHiRes() - start, limitMs + 1000)
            << "the limit holds while it writes";

        auto run = report.toolAnswer("firewire");
        ASSERT_TRUE(run.has_value());
        EXPECT_TRUE(run->timedOut) << run->describe();
        auto odd = report.findOddities().joinIntoString("\n");
        EXPECT_TRUE(odd.contains("did not answer within its time limit and was ended")) << odd;
        // Both hold at once: more than the kept amount arrived, and the tool still went on until
        // the limit. Reaching the bound on size does not by itself end the run.
        EXPECT_TRUE(odd.contains("answered more than is kept")) << odd;
        EXPECT_TRUE(
            report.text("summary.txt").value_or("").contains("Each tool's time limit: 500 milliseconds"));
    }
}

// The limit handed to collect() has to show up in both places, as a plain number of milliseconds
// in system.json and in words in the summary. Whole seconds are said as seconds, so 3000 becomes
// "3 seconds", while the 500 of the test before stays "500 milliseconds".
TEST_F(ReportTest, TheReportSaysTheTimeLimitOfItsTools)
{
    auto report = collect({}, 3000);
    EXPECT_EQ((int)juce::JSON::parse(report.text("system.json").value_or(""))["toolTimeLimitMs"], 3000);
    EXPECT_TRUE(report.text("summary.txt").value_or("").contains("Each tool's time limit: 3 seconds\n"))
        << report.text("summary.txt").value_or("");
}

// A report can be refused as a whole, or opened with parts that cannot be read. The rows cover
// both: in the second case the parts are named as oddities, the rest stays usable, and no answer
// is made up from what was not read.
TEST(DiagnosticReportFile, AReportIsReadOnlyFromItselfBoundedAndWhatItCannotReadIsNoAnswer)
{
    OwnTemporaryFolder own;
    auto folder = own.get();
    auto summary = std::make_pair(juce::String("summary.txt"), utf8Bytes("a report\n"));
    auto items = std::make_pair(juce::String("files/items.txt"),
                                utf8Bytes("folder /Library/Extensions/Avid00Family.kext\n"));
    // A proper description of a successful run. In the row with UTF-16 output it is the output
    // alone that keeps the run from counting as an answer.
    auto description = utf8Bytes(R"({"outcome": "exited", "status": 0, "command": ["/usr/bin/csrutil"]})");

    // A report in a folder, with what others can plant in it.
    auto reportFolder = [&](const juce::String& name)
    {
        // The smallest folder that opens as a report: a summary and an empty files folder. Each
        // row adds its own trouble to it and uses a name of its own, as the folders share one
        // parent.
        auto top = folder.getChildFile(name);
        top.getChildFile("files").createDirectory();
        top.getChildFile("summary.txt").replaceWithText("a report\n");
        return top;
    };

    // Outside the report: what a link could lead to.
    auto outside = folder.getChildFile("outside");
    outside.getChildFile("files").createDirectory();
    // Says "absent" where the items within a report say "folder". If a link were followed, this
    // word would turn up in the report, which the last check of the loop looks for.
    outside.getChildFile("files/items.txt").replaceWithText("absent /Library/Extensions/Avid00Family.kext\n");
    mkfifo(outside.getChildFile("fifo").getFullPathName().toRawUTF8(), 0644);

    const struct
    {
        const char* name;
        std::function<juce::File()> make;
        // Either this or unreadable is filled in, since a report that was not opened has no parts
        // to name.
        const char* refused;    // why it is no report; empty: it is one
        const char* unreadable; // what of it cannot be read (and why); empty: all of it can
        bool hasItems;          // whether files/items.txt is an answer
    } rows[] = {
        {"a FIFO",
         [&]
         {
             auto fifo = folder.getChildFile("report.fifo");
             mkfifo(fifo.getFullPathName().toRawUTF8(), 0644);
             return fifo;
         },
         "it is a FIFO, not a file", "", false},
        {"/dev/zero", [] { return juce::File("/dev/zero"); }, "it is a device, not a file", "", false},
        {"/dev/urandom", [] { return juce::File("/dev/urandom"); }, "it is a device, not a file", "", false},
        {"larger than a report can be",
         [&]
         {
             auto large = folder.getChildFile("large.zip");
             large.create();
             // Sets the length without writing the data. It is one byte over the total of
             // 33554432, which is 32 MiB, so the file is refused for its size, whatever it holds.
             truncate(large.getFullPathName().toRawUTF8(), DiagnosticReport::maxTotalSize + 1);
             return large;
         },
         "more than the 33554432 it may hold", "", false},
        {"a zip with two entries of one name",
         [&]
         {
             // The two entries contradict each other about what is installed. Taking the first or
             // the last would be a guess, so the whole report is refused.
             return writeZip(
                 folder.getChildFile("twice.zip"),
                 {summary, items, {"files/items.txt", utf8Bytes("absent /Library/Extensions/x\n")}});
         },
         "it holds files/items.txt twice", "", false},
        {"a zip whose items are UTF-16",
         [&]
         {
             // One entry that is no UTF-8 does not spoil the report: it is opened without an items
             // list, and the oddity says why.
             return writeZip(
                 folder.getChildFile("utf16.zip"),
                 {summary,
                  {"files/items.txt", utf16Bytes("folder /Library/Extensions/Avid00Family.kext\n")}});
         },
         "", "files/items.txt cannot be read (it is no UTF-8 text", false},
        {"a zip whose items hold NULs",
         [&]
         {
             // The length is given because the text would otherwise end at the NUL. The 27 bytes
             // run to the end of "/Extensions", so there is text on both sides of it.
             juce::MemoryBlock nul("folder /Library\0/Extensions\n", 27);
             return writeZip(folder.getChildFile("nul.zip"), {summary, {"files/items.txt", nul}});
         },
         "", "files/items.txt cannot be read (it is no UTF-8 text: it holds a NUL byte", false},
        {"a folder whose files are a link outside",
         [&]
         {
             auto top = reportFolder("linked-files");
             // The real folder has to go first to make room for the link of the same name. The
             // link is refused at the folder, so the files behind it are not looked at.
             top.getChildFile("files").deleteRecursively();
             outside.getChildFile("files").createSymbolicLink(top.getChildFile("files"), true);
             return top;
         },
         "", "files cannot be read (it is a symbolic link, not a file)", false},
        {"a folder whose items are a link outside",
         [&]
         {
             auto top = reportFolder("linked-items");
             outside.getChildFile("files/items.txt")
                 .createSymbolicLink(top.getChildFile("files/items.txt"), true);
             return top;
         },
         "", "files/items.txt cannot be read (it is a symbolic link, not a file)", false},
        {"a folder holding a link to /",
         [&]
         {
             // Following this link would lead through the whole disk. It is named and passed over,
             // and the report's own items list is still read, hence true in the last column.
             auto top = reportFolder("linked-root");
             top.getChildFile("files/items.txt")
                 .replaceWithText("folder /Library/Extensions/Avid00Family.kext\n");
             juce::File("/").createSymbolicLink(top.getChildFile("tools"), true);
             return top;
         },
         "", "tools cannot be read (it is a symbolic link, not a file)", true},
        {"a folder holding a FIFO",
         [&]
         {
             auto top = reportFolder("fifo-inside");
             mkfifo(top.getChildFile("files/items.txt").getFullPathName().toRawUTF8(), 0644);
             return top;
         },
         "", "files/items.txt cannot be read (it is a FIFO, not a file)", false},
        {"a folder whose system.json is nested 200,000 deep",
         [&]
         {
             auto top = reportFolder("deep");
             top.getChildFile("files/items.txt")
                 .replaceWithText("folder /Library/Extensions/Avid00Family.kext\n");
             // The items list lies beside it and has to remain an answer: a file that cannot be
             // parsed costs only itself.
             top.getChildFile("system.json").replaceWithText(nested(200000));
             return top;
         },
         "", "system.json cannot be read (it is nested deeper than 16 levels)", true},
        {"a zip whose tool's description is nested 200,000 deep",
         [&]
         {
             // The innermost value is an object and not a number, so both kinds of nesting occur
             // in one text. The message names the tool's description and not just a file.
             return writeZip(folder.getChildFile("deep.zip"),
                             {summary, items, {"tools/csrutil.json", utf8Bytes(nested(200000, "{}"))}});
         },
         "",
         "csrutil: the report's description of the run cannot be read (it is nested deeper than 16 levels)",
         true},
        {"a zip whose tool's output is UTF-16",
         [&]
         {
             return writeZip(
                 folder.getChildFile("output.zip"),
                 {summary,
                  items,
                  {"tools/csrutil.json", description},
                  {"tools/csrutil.stdout", utf16Bytes("System Integrity Protection status: enabled.\n")}});
         },
         "", "tools/csrutil.stdout cannot be read (it is no UTF-8 text", true},
    };

    for (auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        juce::String problem;
        auto report = DiagnosticReport::open(row.make(), problem);
        // An empty reason means that the report has to open, so a row fails both when a bad report
        // is accepted and when a usable one is refused.
        ASSERT_EQ(report.has_value(), juce::String(row.refused).isEmpty()) << problem;

        if (!report.has_value())
        {
            EXPECT_TRUE(problem.contains(row.refused)) << problem;
            continue;
        }

        // find() tells whether the entry exists at all. An unreadable list must be missing and not
        // empty, as an empty one could be taken for a Mac without the driver.
        EXPECT_EQ(report->find("files/items.txt") != nullptr, row.hasItems);
        auto odd = report->findOddities().joinIntoString("\n");
        EXPECT_TRUE(odd.contains(row.unreadable)) << odd;
        EXPECT_FALSE(odd.contains("outside")) << "nothing outside the report is named";

        // No answer is made of what cannot be read.
        EXPECT_FALSE(report->toolAnswer("csrutil").has_value());
        // The word stands only in the file outside and in the zip that is refused before this
        // point, so finding it here would mean that a link was followed.
        EXPECT_FALSE(report->text("files/items.txt").value_or("").contains("absent"))
            << "nothing read outside the report";
    }
}
