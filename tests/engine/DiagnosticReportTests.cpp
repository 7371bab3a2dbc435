// The diagnostic report: what it keeps of the user, how it is written and read back, what it refuses to
// read, and what it makes of tools that answered strangely or never.

#include "engine/InertSystem.h"
#include "engine/administrator/DriverFiles.h"
#include "engine/image/InstallerImage.h"
#include "engine/report/DiagnosticReport.h"
#include "platform/PosixProcess.h"
#include "support/MacOutputs.h"
#include "support/Processes.h"

#include <cstring>
#include <gtest/gtest.h>
#include <signal.h>

#include "EngineGuard.h" // last: stops the build when a window header came before

namespace
{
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
    ToolRun codesign, kexts, firewire, integrity, signature;
    std::function<ToolRun()> onFireWire;

    /** The tool that never answers ("codesign", "loaded-kexts" or "firewire"): a process that waits, with
        a child that holds its output, until something ends them; each prints its process id. */
    juce::String hanging;

    ToolRun answer(const char* tool, const ToolRun& run)
    {
        if (hanging != tool)
            return run;

        auto hung = runTool({"/bin/sh", "-c", "/bin/sleep 3600 & echo pid $!; echo pid $$; wait"});
        hung.commandLine = run.commandLine;
        return hung;
    }

    ToolRun readCodeSignature(const juce::File&) override { return answer("codesign", codesign); }
    ToolRun queryLoadedKext(const juce::String&, KextTool) override { return answer("loaded-kexts", kexts); }
    ToolRun queryFireWire() override
    {
        return onFireWire != nullptr ? onFireWire() : answer("firewire", firewire);
    }
    ToolRun querySystemIntegrity() override { return integrity; }
    ToolRun checkPackageSignature(const juce::File&) override { return signature; }
    bool readSystemValue(const char* name, int32_t& value) override
    {
        return juce::String(name) == "hw.cputype" && ((value = 0x01000007), true);
    }
    bool readSystemText(const char* name, juce::String& value) override
    {
        const juce::String asked(name);
        value = asked == "kern.osrelease" ? "19.6.0" : asked == "kern.osversion" ? "19H15" : "MacPro6,1";
        return true;
    }

    /** The driver's five items, the kext whole. */
    void installDriver()
    {
        for (auto& item : DriverFiles::getItems())
        {
            auto file = getSystemRoot().getChildFile(item.path);
            file.getParentDirectory().createDirectory();

            if (item.isFolder)
                file.createDirectory();
            else
                file.replaceWithText("<plist/>");
        }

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

class ReportTest : public ::testing::Test
{
public:
    void SetUp() override
    {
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

    DiagnosticReport collect(const DiagnosticReport::Privacy& privacy = {},
                             int limit = ToolTimeLimit::getMs())
    {
        return DiagnosticReport::collect(nullptr, limit, privacy);
    }

    OwnTemporaryFolder own;
    AnsweringSystem system;
    ScopedPlatform scope{system};
};

/** Whether two blocks hold the same bytes (JUCE's own comparison reads a null pointer for an empty one). */
bool sameBytes(const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    return a.getSize() == b.getSize() &&
           (a.isEmpty() || std::memcmp(a.getData(), b.getData(), a.getSize()) == 0);
}

juce::MemoryBlock bytes(const juce::String& text)
{
    return juce::MemoryBlock(text.toRawUTF8(), text.getNumBytesAsUTF8());
}

/** A zip holding the named entries, as another program could have made it. */
juce::File writeZip(const juce::File& file,
                    const std::vector<std::pair<juce::String, juce::MemoryBlock>>& entries)
{
    juce::ZipFile::Builder builder;

    for (auto& [name, data] : entries)
        builder.addEntry(new juce::MemoryInputStream(data, true), 9, name, juce::Time::getCurrentTime());

    file.deleteFile();
    juce::FileOutputStream out(file);
    builder.writeToStream(out, nullptr);
    return file;
}
} // namespace

TEST(ReportPrivacy, TheHomeAndTheUsersNamesBecomePlaceholdersOnlyAsWholeWords)
{
    DiagnosticReport::Privacy privacy;
    privacy.home = "/Users/alice";
    privacy.names = {"alice", "Alice Smith"};

    const struct
    {
        const char* text;
        const char* kept;
    } rows[] = {
        {"/Users/alice/Library/Logs/Vantrel/install.log", "~/Library/Logs/Vantrel/install.log"},
        {"file:///Users/alice/Desktop", "file://~/Desktop"},
        {"home=/Users/alice", "home=~"},
        {"/Users/alice2/x", "/Users/alice2/x"}, // another user's home
        {"the user alice asked", "the user <user> asked"},
        {"Alice Smith's Mac", "<user>'s Mac"}, // the full name first, whole
        {"malice and alicewood", "malice and alicewood"},
        {"ALICE", "ALICE"}, // names are matched as written
        {"", ""},
    };

    for (auto& row : rows)
        EXPECT_EQ(privacy.apply(row.text), juce::String(row.kept)) << row.text;

    // Nothing to replace: the text as it was.
    EXPECT_EQ(DiagnosticReport::Privacy{}.apply("/Users/alice"), "/Users/alice");
}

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

    EXPECT_EQ(report.text("tools/firewire.stdout"), system.firewire.output);
    EXPECT_EQ(report.text("tools/loaded-kexts.stdout"), system.kexts.output);
    EXPECT_EQ(report.toolAnswer("csrutil")->commandLine, system.integrity.commandLine);
    EXPECT_TRUE(report.findOddities().isEmpty()) << report.findOddities().joinIntoString("\n");

    auto json = juce::JSON::parse(report.text("status.json").value_or(""));
    EXPECT_EQ(json["state"].toString(), "working");

    auto summary = report.text("summary.txt").value_or("");
    EXPECT_TRUE(summary.contains("Driver: ")) << summary;
    EXPECT_TRUE(summary.contains("(working)")) << summary;
    EXPECT_TRUE(summary.contains("Mac: MacPro6,1")) << summary;
    EXPECT_TRUE(summary.contains("build 19H15, Darwin 19.6.0")) << summary;

    auto items = report.text("files/items.txt").value_or("");
    EXPECT_TRUE(items.contains("folder /Library/Extensions/Avid00Family.kext\n")) << items;
    EXPECT_TRUE(items.contains("file /Library/Extensions/Avid00Family.kext/Contents/MacOS/Avid00Family"))
        << items;
    EXPECT_TRUE(items.contains("file /Library/LaunchAgents/com.avid.00family.helper.plist\n")) << items;

    // The listing names every entry, the summary first.
    ASSERT_EQ(report.listing().size(), (int)report.entries.size());
    EXPECT_TRUE(report.listing()[0].startsWith("summary.txt ("));
}

TEST_F(ReportTest, TheInstallersSignatureIsKeptOnlyWhileItsVolumeIsMounted)
{
    system.signature = answered({"/usr/sbin/pkgutil", "--check-signature", "x"},
                                "Package \"x\":\n   Status: no signature\n", 1);
    EXPECT_FALSE(collect().toolAnswer("pkgutil").has_value()) << "no volume: nothing to ask about";

    auto volume = system.getVolumesFolder().getChildFile("Avid 003 Family");
    ASSERT_TRUE(volume.createDirectory());
    ASSERT_TRUE(volume.getChildFile(InstallerImage::packageName).replaceWithText("xar!"));
    auto report = collect();
    auto run = report.toolAnswer("pkgutil");
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(run->output, system.signature.output);
    EXPECT_EQ(run->status, 1);
    EXPECT_TRUE(report.findOddities().isEmpty()) << "an unsigned package's exit status is no oddity";
}

TEST_F(ReportTest, TheHomeFolderAndTheUsersNameAppearNowhereInIt)
{
    auto home = system.folder.getFullPathName();
    system.codesign.output = "Executable=" + home + "/Library/Extensions/x\nSigned by alice\n";
    system.firewire.errorOutput = "note: alice's preferences in " + home + "/Library/Preferences\n";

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

    EXPECT_EQ(report.toolAnswer("codesign")->output, "Executable=~/Library/Extensions/x\nSigned by <user>\n");
}

TEST_F(ReportTest, StrangeAnswersAreKeptAndSaidAndTheReportStillSavesAndOpens)
{
    const struct
    {
        const char* name;
        std::function<void(AnsweringSystem&)> make;
        const char* says;
    } rows[] = {
        {"empty", [](AnsweringSystem& s) { s.firewire.output = {}; }, "answered nothing"},
        {"binary",
         [](AnsweringSystem& s)
         {
             const char raw[] = "\x89PNG\r\n\x1a\n\xff\xfe";
             s.kexts.output = textFromBytes(raw, sizeof(raw) - 1);
         },
         "bytes that are not text"},
        {"huge",
         [](AnsweringSystem& s)
         {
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

TEST_F(ReportTest, AToolThatNeverAnswersIsEndedAtItsTimeLimitAndNamed)
{
    pid_t sleeper = 0;
    system.onFireWire = [&sleeper]
    {
        // A process that answers nothing until something ends it.
        auto run = runTool({"/bin/sh", "-c", "echo $$ >&2; exec /bin/sleep 3600"});
        sleeper = (pid_t)run.output.getIntValue();
        run.commandLine = {"/usr/sbin/system_profiler", "SPFireWireDataType", "-xml"};
        return run;
    };

    auto report = collect({}, 300);
    auto run = report.toolAnswer("firewire");
    ASSERT_TRUE(run.has_value());
    EXPECT_TRUE(run->timedOut);
    EXPECT_EQ(run->outcome, ToolRun::Outcome::signalled);
    EXPECT_TRUE(report.findOddities().joinIntoString("\n").contains(
        "firewire (/usr/sbin/system_profiler SPFireWireDataType -xml) did not answer within its time limit "
        "and was ended"));
    ASSERT_GT(sleeper, 0);
    EXPECT_NE(kill(sleeper, 0), 0) << "the tool was ended, not left behind";

    // The others were read all the same, and the findings say why the bus is not known.
    EXPECT_TRUE(report.toolAnswer("csrutil").has_value());
    auto findings = report.text("status.txt").value_or("");
    EXPECT_TRUE(findings.contains("did not end within its time limit")) << findings;
}

TEST_F(ReportTest, AStatusWhoseToolDoesNotAnswerIsUnknownNamingItAndEndsWithinTheLimit)
{
    struct Case
    {
        const char* tool;
        const char* named; // what the status says of it
    };

    const Case cases[] = {{"codesign", "codesign (the driver's signature)"},
                          {"loaded-kexts", "kextstat (whether macOS has loaded the driver)"},
                          {"firewire", "system_profiler (the FireWire bus)"}};

    ToolTimeLimit::setMs(500);

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.tool);
        system.hanging = c.tool;
        juce::StringArray heard;
        juce::String printed;
        const auto start = juce::Time::getMillisecondCounterHiRes();
        auto status = DriverStatus::check(
            [&](const juce::String& tool, const ToolRun& run)
            {
                heard.add(tool);
                printed << run.output;
            });

        EXPECT_LT(juce::Time::getMillisecondCounterHiRes() - start, 500 + 1000) << "one limit, then on";
        EXPECT_EQ(status.state, DriverStatus::State::unknown);
        EXPECT_EQ(status.unanswered, juce::StringArray(c.tool));
        EXPECT_TRUE(
            status.problem.contains(juce::String(c.named) + " did not answer within 500 milliseconds"))
            << status.problem;
        EXPECT_TRUE(status.toText().contains("Unanswered: " + juce::String(c.named))) << status.toText();
        EXPECT_TRUE(heard.contains("firewire")) << "the other tools were asked all the same";

        auto json = juce::JSON::parse(status.toJson());
        ASSERT_TRUE(json["unanswered"].isArray());
        EXPECT_EQ(json["unanswered"].size(), 1);
        EXPECT_EQ(json["unanswered"][0].toString(), c.tool);
        EXPECT_EQ(json["state"].toString(), "unknown");

        auto pids = printedPids(printed);
        EXPECT_FALSE(pids.isEmpty()) << printed;
        EXPECT_TRUE(allProcessesGone(pids)) << "the hung tool and its child are gone: " << printed;
    }

    // Where the state rests on the files alone, it stays what they say, and the tool is named all the same.
    system.hanging = "firewire";
    system.getSystemRoot().getChildFile(DriverFiles::getKext().path).deleteRecursively();
    auto partly = DriverStatus::check();
    EXPECT_EQ(partly.state, DriverStatus::State::partlyInstalled);
    EXPECT_EQ(partly.unanswered, juce::StringArray("firewire"));

    // All answering: nothing unanswered, and the JSON says so.
    system.hanging = {};
    system.installDriver();
    auto answered = DriverStatus::check();
    EXPECT_NE(answered.state, DriverStatus::State::unknown);
    EXPECT_TRUE(answered.unanswered.isEmpty());
    EXPECT_EQ(juce::JSON::parse(answered.toJson())["unanswered"].size(), 0);
    ToolTimeLimit::setMs(0);
}

TEST_F(ReportTest, SavedAndOpenedAgainEntryForEntryByteForByteAsAZipOrAFolder)
{
    DiagnosticReport report;
    report.add("summary.txt", "Vantrel diagnostic report\n");
    report.add("system.json", "{\"osName\": \"Mac OSX 11.7.10\"}");
    report.add("tools/firewire.stdout", juce::String::fromUTF8("Digi 003 \xe2\x80\x94 \xc3\xa9t\xc3\xa9\n"));
    report.add("tools/firewire.stderr", juce::String());

    auto file = own.get().getChildFile("Report.zip");
    file.replaceWithText("an older report");
    ASSERT_TRUE(report.save(file).wasOk());

    juce::String problem;
    auto opened = DiagnosticReport::open(file, problem);
    ASSERT_TRUE(opened.has_value()) << problem;
    ASSERT_EQ(opened->entries.size(), report.entries.size());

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
    EXPECT_EQ(info.st_mode & 077, 0u);

    // A link at the destination (planted by someone who can write the folder) is replaced, never followed.
    auto elsewhere = own.get().getChildFile("elsewhere.txt");
    elsewhere.replaceWithText("not to be overwritten");
    auto linked = own.get().getChildFile("linked.zip");
    ASSERT_TRUE(elsewhere.createSymbolicLink(linked, true));
    ASSERT_TRUE(report.save(linked).wasOk());
    EXPECT_FALSE(linked.isSymbolicLink());
    EXPECT_EQ(elsewhere.loadFileAsString(), "not to be overwritten");
    EXPECT_TRUE(DiagnosticReport::open(linked, problem).has_value()) << problem;
    EXPECT_EQ(own.get().findChildFiles(juce::File::findFiles, false, ".*").size(), 0)
        << "no file left behind";

    // Where nothing can be written, it fails, and says where.
    auto nowhere = own.get().getChildFile("no such folder/Report.zip");
    auto failed = report.save(nowhere);
    EXPECT_TRUE(failed.failed());
    EXPECT_TRUE(failed.getErrorMessage().contains(nowhere.getFullPathName())) << failed.getErrorMessage();
    EXPECT_FALSE(nowhere.exists());
}

TEST(DiagnosticReportFile, WhatIsNoReportIsRefusedAndSaysWhy)
{
    OwnTemporaryFolder own;
    auto folder = own.get();
    auto summary = std::make_pair(juce::String("summary.txt"), bytes("a report\n"));

    const struct
    {
        const char* name;
        std::function<juce::File()> make;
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
             return writeZip(folder.getChildFile("other.zip"), {{"README", bytes("hi")}});
         },
         "neither summary.txt nor system.json"},
        {"a name outside",
         [&] {
             return writeZip(folder.getChildFile("outside.zip"), {summary, {"../../etc/x", bytes("x")}});
         },
         "a file whose name no report has"},
        {"an absolute name",
         [&] {
             return writeZip(folder.getChildFile("absolute.zip"), {summary, {"/etc/x", bytes("x")}});
         },
         "a file whose name no report has"},
        // Found by the fuzz target: a name whose bytes are no UTF-8, which JUCE's strings read past.
        {"a name that is no UTF-8",
         [&]
         {
             auto zip =
                 writeZip(folder.getChildFile("bytes.zip"), {summary, {"tools/kexts.jQGZ", bytes("x")}});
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

TEST(DiagnosticReportFile, NumbersNoReportHoldsAreNoAnswerAndNeverOverflow)
{
    // The first row was found by the fuzz target: JUCE's JSON reader overflows on a long run of digits.
    const struct
    {
        const char* json;
        bool readable;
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
        auto json = DiagnosticReport::readJson(row.json);
        EXPECT_EQ(json.isObject(), row.readable);
        EXPECT_EQ(DiagnosticReport::intValue(json["osType"]), row.osType);
    }

    // A tool's description whose status is no whole number: the run is read, its status unknown.
    DiagnosticReport report;
    report.add("tools/csrutil.json",
               R"({"outcome": "exited", "status": 1e300, "command": ["/usr/bin/csrutil"]})");
    auto run = report.toolAnswer("csrutil");
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(run->status, -1);
    EXPECT_FALSE(run->succeeded());
}
