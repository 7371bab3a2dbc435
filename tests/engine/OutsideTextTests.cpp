// What the program reads that someone else could have made, and what it writes for others' programs to
// read: files planted at each place it reads (FIFOs, links, folders, huge files, answers from the
// future, records that are not the administrator's), the disk image's trailer, and JSON and XML built
// from texts that hold control characters.

#include "cli/CommandLine.h"
#include "engine/InertSystem.h"
#include "engine/administrator/AdministratorLock.h"
#include "engine/administrator/AdministratorRecord.h"
#include "engine/administrator/LoadAnswer.h"
#include "engine/image/InstallerImage.h"
#include "engine/produced/AfterRestart.h"
#include "engine/produced/KextPolicyProfile.h"
#include "engine/status/CodeSignature.h"
#include "engine/status/StatusWords.h"
#include "engine/text/VisibleText.h"
#include "engine/text/XmlText.h"
#include "platform/PosixProcess.h"
#include "platform/ToolRun.h"
#include "support/UdifTrailer.h"

#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "EngineGuard.h" // last: stops the build when a window header came before

namespace
{
/** A system in a folder of its own, whose administrator scripts run as this user (so that their record is
    this user's, as it is root's on a Mac). */
class OwnSystem : public InertSystem
{
public:
    // The base class is built before own, so its folder can only be set here in the body, once own
    // has made the new folder.
    OwnSystem() { folder = own.get(); }

    // Files a test plants belong to the effective user, so this answer lets them pass as the
    // administrator's. The parts that run as root break that by giving a file to user 12345.
    uid_t getAdministratorUserId() override { return geteuid(); }
    // An hour before the moment of the call, so an answer dated one minute ago, as goodAnswer()
    // writes by default, falls after the start of the system.
    std::optional<juce::Time> getBootTime() override
    {
        return juce::Time::getCurrentTime() - juce::RelativeTime::hours(1);
    }

private:
    // Owns the folder on disk: it is deleted with all that the tests planted when the system goes.
    OwnTemporaryFolder own;
};

// GoogleTest makes a new fixture for each test, so tests share no files. Rounds of a loop inside
// one test do share the folder, which is why such loops delete it first.
struct OutsideTextTest : ::testing::Test
{
    OwnSystem system;
    // Declared after system, which it refers to: members go in reverse order, so the scope ends
    // while the system still exists.
    ScopedPlatform scope{system};

    juce::File record() { return AdministratorRecord::getFile(); }
    juce::File lastAnswer() { return system.getSupportFolder().getChildFile("last-load-answer"); }
    // The path from DriverFiles has to be relative. Given an absolute one, getChildFile drops the
    // parent, and the test would work outside its own folder.
    juce::File kextInfo()
    {
        return system.getSystemRoot()
            .getChildFile(DriverFiles::getKext().path)
            .getChildFile("Contents/Info.plist");
    }
};

// The id R1 stands in the first and the last line, and tests ask readRun for it by that id. A
// change to one of the lines needs the same change in the other and in those calls.
const char* const goodRecord = "@vantrel run R1 installation 2026-12-16 10:00:00 +0000\n"
                               "@vantrel user 0 real 0 process 77\n"
                               "@vantrel result installed\n"
                               "@vantrel end R1\n";

// The identifier is what shows that this file was read: the read-place test takes a
// bundleIdentifier that is not empty as proof.
const char* const goodInfo =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
    "\t<key>CFBundleIdentifier</key>\n\t<string>com.avid.driver.Avid00Family</string>\n"
    "\t<key>CFBundleShortVersionString</key>\n\t<string>11.1.5</string>\n</dict>\n</plist>\n";

// Three lines: the answer, the time in milliseconds since 1970, and an empty one. A time of 1000
// ms gives "approval needed\n1000\n\n". The default time is worked out anew at each call, so it is
// a minute old whenever the test runs.
juce::String goodAnswer(juce::Time time = juce::Time::getCurrentTime() - juce::RelativeTime::minutes(1))
{
    return "approval needed\n" + juce::String(time.toMilliseconds()) + "\n\n";
}

/** What is planted at a read place, in place of the good file. */
enum class Plant
{
    goodFile,
    // Opening a FIFO for reading in the ordinary way blocks until a writer comes, and no test
    // opens one for writing. A reader that waits would therefore hang the test instead of failing
    // it.
    fifo,
    // What the link leads to is good, so a refusal can only come from the link itself.
    linkToGoodFile,
    folder,
    huge // a sparse file of 300 MB
};

const char* describe(Plant plant)
{
    switch (plant)
    {
    case Plant::goodFile:
        return "the good file";
    case Plant::fifo:
        return "a FIFO";
    case Plant::linkToGoodFile:
        return "a link to a good file";
    case Plant::folder:
        return "a folder";
    case Plant::huge:
        return "a 300 MB file";
    }

    // Reached only by a value that is none of the enumerators, since each of them returns above.
    return "";
}

// Expects the place to be free: mkfifo fails on a name that exists. The argument elsewhere is used
// for the link alone, so other callers pass an empty File. An ASSERT that fails here leaves only
// this function, and the calling test goes on with its next line.
void plant(Plant what, const juce::File& place, const juce::String& goodText, const juce::File& elsewhere)
{
    ASSERT_TRUE(place.getParentDirectory().createDirectory());

    switch (what)
    {
    case Plant::goodFile:
        // The line ending is given because replaceWithText writes "\r\n" by default, and the
        // records would then differ from what the scripts write.
        ASSERT_TRUE(place.replaceWithText(goodText, false, false, "\n"));
        break;
    case Plant::fifo:
        ASSERT_EQ(mkfifo(place.getFullPathName().toRawUTF8(), 0644), 0);
        break;
    case Plant::linkToGoodFile:
        ASSERT_TRUE(elsewhere.replaceWithText(goodText, false, false, "\n"));
        // Called on the target, with the place of the link as the argument; the true lets it
        // replace a file that is already there.
        ASSERT_TRUE(elsewhere.createSymbolicLink(place, true));
        break;
    case Plant::folder:
        ASSERT_TRUE(place.createDirectory());
        break;
    case Plant::huge:
    {
        ASSERT_TRUE(place.replaceWithText(goodText, false, false, "\n"));
        // Truncating to more than the present size extends the file with zeros that take up next
        // to no disk space. The good text still stands at the start, so the size is the thing that
        // speaks against the file.
        ASSERT_EQ(truncate(place.getFullPathName().toRawUTF8(), 300 * 1024 * 1024), 0);
        break;
    }
    }
}
} // namespace

TEST_F(OutsideTextTest, EachReadPlaceReadsOnlyAPlainFileOfASaneSizeAndNeverWaits)
{
    // Each place, with what its reader makes of it; a refused file must read as no file at all.
    struct Place
    {
        const char* name;
        std::function<juce::File(OutsideTextTest&)> file;
        juce::String goodText;
        std::function<bool()> wasRead;
    };

    const Place places[] = {
        {"the administrator record", [](OutsideTextTest& t) { return t.record(); }, goodRecord,
         [] { return AdministratorRecord::findLastRun().has_value(); }},
        {"the last load answer", [](OutsideTextTest& t) { return t.lastAnswer(); }, goodAnswer(),
         [] { return LastLoadAnswer::read().has_value(); }},
        {"the installed kext's Info.plist", [](OutsideTextTest& t) { return t.kextInfo(); }, goodInfo,
         [] { return DriverStatus::checkFiles().bundleIdentifier.isNotEmpty(); }},
    };

    for (auto& place : places)
    {
        for (auto what : {Plant::goodFile, Plant::fifo, Plant::linkToGoodFile, Plant::folder, Plant::huge})
        {
            SCOPED_TRACE(juce::String(place.name) + ", " + describe(what));
            system.folder.deleteRecursively();
            auto file = place.file(*this);
            plant(what, file, place.goodText, system.folder.getChildFile("elsewhere"));

            EXPECT_EQ(place.wasRead(), what == Plant::goodFile);

            if (what == Plant::huge && place.file(*this) == record())
            {
                // The record is read from its end whatever its size (here: zeros, no run), and the status
                // says that only its end was.
                EXPECT_TRUE(StatusWords::toText(DriverStatus::check())
                                .contains("Administrator record: only its last 4.0 MB of 300.0 MB were read"))
                    << StatusWords::toText(DriverStatus::check());
            }
            else if (what != Plant::goodFile)
            {
                if (place.file(*this) == record())
                {
                    EXPECT_TRUE(StatusWords::toText(DriverStatus::check())
                                    .contains("Administrator record: not read: it is "))
                        << "the status says why it tells no run";
                }

                EXPECT_TRUE(system.getLogFolder()
                                .getChildFile("install.log")
                                .loadFileAsString()
                                .contains("Not read: " + file.getFullPathName()))
                    << "the log says why";
            }
        }
    }
}

TEST_F(OutsideTextTest, AHugeRecordIsReadFromItsEndSoTheLastRunAndTheInstallationAreStillFound)
{
    // The driver installed, so that the status looks for the installation too.
    for (auto& item : DriverFiles::getItems())
    {
        auto file = system.getSystemRoot().getChildFile(item.path);
        ASSERT_TRUE(file.getParentDirectory().createDirectory());
        ASSERT_TRUE(item.isFolder ? file.createDirectory().wasOk() : file.replaceWithText("<plist/>"));
    }

    const auto installation = juce::String("@vantrel run I installation 2027-01-02 21:00:00 +0000\n"
                                           "@vantrel image-sha256 ") +
                              juce::String::repeatedString("ab", 32) +
                              "\n@vantrel result installed\n@vantrel end I\n";
    const auto loadRequest = juce::String("@vantrel run L load-request 2027-01-02 21:30:00 +0000\n"
                                          "@vantrel result asked\n@vantrel end L\n");

    // 60 MB (its beginning sparse), the runs at its end; or the installation 5 MB before the end.
    const struct
    {
        const char* name;
        juce::String end;
        bool installationFound;
    } rows[] = {
        {"both runs at the end", installation + loadRequest, true},
        {"the installation beyond what is read",
         installation + juce::String::repeatedString(juce::String::repeatedString("x", 99) + "\n", 50000) +
             loadRequest,
         false},
    };

    for (auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        record().deleteFile();
        plant(Plant::goodFile, record(), {}, {});
        ASSERT_EQ(truncate(record().getFullPathName().toRawUTF8(), 60 * 1024 * 1024), 0);
        {
            juce::FileOutputStream out(record());
            ASSERT_TRUE(out.openedOk());
            out << "\n" << row.end;
        }

        auto last = AdministratorRecord::findLastRun();
        ASSERT_TRUE(last.has_value()) << "the last run";
        EXPECT_EQ(last->id, "L");

        auto status = DriverStatus::check();
        ASSERT_TRUE(status.lastRun.has_value());
        EXPECT_EQ(status.installation.has_value(), row.installationFound);
        auto text = StatusWords::toText(status);
        EXPECT_TRUE(text.contains("Last administrator run: The request to load the driver")) << text;
        EXPECT_EQ(text.contains("Installed from: the disk image with SHA-256 abab"), row.installationFound)
            << text;
        EXPECT_EQ(text.contains("Administrator record: only its last 4.0 MB of 64.8 MB were read"),
                  !row.installationFound)
            << text;
    }
}

// Both the file's mode and its folder's count: whoever may write to the folder can put another
// file in the record's place, however strict the record's own mode is.
TEST_F(OutsideTextTest, TheRecordIsTrustedOnlyWhenItAndItsFolderAreTheAdministratorsAlone)
{
    struct Case
    {
        const char* name;
        mode_t fileMode, folderMode;
        bool trusted;
    };

    // Each row that is refused differs from the first in one mode alone, so a failure points at
    // the check that is missing. In 0664 against 0644, for instance, just the group's write bit is
    // added.
    const Case cases[] = {
        {"root's 644 in root's 755", 0644, 0755, true},      {"a record others may write", 0666, 0755, false},
        {"a record the group may write", 0664, 0755, false}, {"a folder others may write", 0644, 0777, false},
        {"a folder the group may write", 0644, 0775, false},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        system.folder.deleteRecursively();
        plant(Plant::goodFile, record(), goodRecord, {});
        // The modes are set with chmod after the file exists, because the umask would take bits
        // away from a mode given at creation: 0666 under a umask of 022 becomes 0644.
        ASSERT_EQ(chmod(record().getFullPathName().toRawUTF8(), c.fileMode), 0);
        ASSERT_EQ(chmod(record().getParentDirectory().getFullPathName().toRawUTF8(), c.folderMode), 0);
        EXPECT_EQ(AdministratorRecord::findLastRun().has_value(), c.trusted);
        // The record has two ways in, and both have to refuse it; checking one would leave the
        // other free to hand out a forged run.
        EXPECT_EQ(AdministratorRecord::readRun("R1").isNotEmpty(), c.trusted);
    }

    // Giving a file to another user takes root's rights, so this part runs only for root. The
    // administrator's id is then 0, which 12345 does not match.
    if (geteuid() == 0)
    {
        // Owned by another user: a forged record, whatever its modes.
        system.folder.deleteRecursively();
        plant(Plant::goodFile, record(), goodRecord, {});
        ASSERT_EQ(chown(record().getFullPathName().toRawUTF8(), 12345, 12345), 0);
        EXPECT_FALSE(AdministratorRecord::findLastRun().has_value());
    }
}

// Lines belong to the run that is open where they stand. Here A opens and copies, B opens, reports
// the held lock and ends, and the lines after "end B" go to A again, up to its own result and end.
TEST_F(OutsideTextTest, EachRunOfTheRecordIsReadAsItsOwnWhateverFellBetweenItsLines)
{
    // A run that met the lock held wrote its lines among those of the run that held it.
    plant(Plant::goodFile, record(),
          "@vantrel run A installation 2026-12-16 10:00:00 +0000\n"
          "@vantrel user 0 real 0 process 10\n"
          "copying\n"
          "@vantrel run B removal 2026-12-16 10:00:05 +0000\n"
          "@vantrel user 0 real 0 process 11\n"
          "Another installation or removal of the driver is running (process 10); nothing was changed.\n"
          "@vantrel result lock-held 10\n"
          "@vantrel end B\n"
          "@vantrel load-begin\n"
          "@vantrel load-end 0\n"
          "@vantrel result installed\n"
          "@vantrel end A\n",
          {});

    auto a = AdministratorRecord::readRun("A");
    EXPECT_EQ(ScriptResult::read(a).kind, ScriptResult::Kind::installed);
    // B's message stands between A's first and last line, so cutting out that whole stretch as A
    // would wrongly include it.
    EXPECT_FALSE(a.contains("Another installation")) << a;
    EXPECT_TRUE(a.contains("copying")) << a;
    EXPECT_EQ(ScriptResult::read(AdministratorRecord::readRun("B")).kind, ScriptResult::Kind::lockHeld);

    // B began five seconds after A, but its result is lock-held, so the search passes over it and
    // gives A.
    auto last = AdministratorRecord::findLastRun();
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->id, "A") << "a run that changed nothing is not the last run that did something";
    EXPECT_EQ(last->kind, "installation");

    // A record of an earlier version has no end lines: a run ends where the next begins.
    system.folder.deleteRecursively();
    plant(Plant::goodFile, record(),
          "@vantrel run A installation 2026-12-16 10:00:00 +0000\n@vantrel result installed\n"
          "@vantrel run B removal 2026-12-16 11:00:00 +0000\n@vantrel result removed\n",
          {});
    // The run line of B closes A, so A keeps its own result, installed, and does not pick up the
    // "removed" that follows. B did change something, so this time it is the last run.
    EXPECT_EQ(ScriptResult::read(AdministratorRecord::readRun("A")).kind, ScriptResult::Kind::installed);
    ASSERT_TRUE(AdministratorRecord::findLastRun().has_value());
    EXPECT_EQ(AdministratorRecord::findLastRun()->id, "B");

    // Found by fuzzing: a run line with no id (or one no run of the scripts has) was a run to one reader
    // and none to the other. It is no run line at all, and the last run is always one that can be read.
    const std::pair<const char*, const char*> odd[] = {
        {"no id", "@vantrel run  Ainstallation 2021-12-16 10:00:00 +0000\n@vantrel result removed\n"},
        {"an id with other characters",
         "@vantrel run A/B installation 2021-12-16\n@vantrel result removed\n"},
    };

    for (auto& [name, text] : odd)
    {
        SCOPED_TRACE(name);
        // Takes the text itself instead of the file, so no record has to be planted for these
        // cases.
        EXPECT_FALSE(AdministratorRecord::findLastRunIn(text).has_value());
    }

    // Shows how a run line is split: after "run" comes the id, here with a digit, letters of both
    // cases and a hyphen, then the kind in one word, and all the rest, spaces included, is the
    // start time.
    auto run = AdministratorRecord::findLastRunIn("@vantrel run 1f2E-9 removal 2026-12-16 10:00:00 +0000\n"
                                                  "@vantrel result removed\n@vantrel end 1f2E-9\n");
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(run->id, "1f2E-9");
    EXPECT_EQ(run->kind, "removal");
    EXPECT_EQ(run->started, "2026-12-16 10:00:00 +0000");
}

// A time later than now cannot be that of an answer already given. Believing it would keep the
// answer fresh for as long as the clock has not caught up, for a whole year in the third case.
TEST_F(OutsideTextTest, ALoadAnswerFromTheFutureOrWithoutATimeIsNoAnswer)
{
    struct Case
    {
        const char* name;
        juce::String text;
        bool read;
    };

    // Taken once, so that all the cases are measured from the same moment.
    auto now = juce::Time::getCurrentTime();
    // "12ab" is there because a lenient conversion stops at the first letter and would take it as
    // 12. The number has to be checked as a whole before it is converted.
    const Case cases[] = {
        {"a minute ago", goodAnswer(now - juce::RelativeTime::minutes(1)), true},
        {"a day from now", goodAnswer(now + juce::RelativeTime::days(1)), false},
        {"a year from now", goodAnswer(now + juce::RelativeTime::days(365)), false},
        {"a time that is no number", "approval needed\n12ab\n\n", false},
        {"a negative time", "approval needed\n-5\n\n", false},
        {"no such answer", "approval maybe\n1\n\n", false},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        system.folder.deleteRecursively();
        plant(Plant::goodFile, lastAnswer(), c.text, {});
        EXPECT_EQ(LastLoadAnswer::read().has_value(), c.read);
    }
}

TEST(DiskImageTrailer, OnlyATrailerWhoseFieldsFitTheFileMakesAnImage)
{
    // The last 512 bytes are the trailer, which leaves 65536 - 512 = 65024 bytes for the data. A
    // length equal to size is thus too long whatever the offset.
    constexpr juce::uint64 size = 64 * 1024;
    // Writes a number with its highest byte first, as the trailer stores them, by filling in the
    // lowest byte from the end backwards. put(t, 4, 3, 4) leaves 00 00 00 03 in bytes 4 to 7.
    auto put = [](unsigned char* t, int offset, juce::uint64 value, int bytes)
    {
        for (int i = bytes; --i >= 0; value >>= 8)
            t[offset + i] = (unsigned char)(value & 0xff);
    };

    struct Case
    {
        const char* name;
        // Spoils a good trailer in one respect, so that a wrong result can be put down to that
        // field.
        std::function<void(unsigned char*)> change;
        bool image;
    };

    // Offsets and lengths come from the file and can be any 64-bit number, so the end of a part
    // cannot be had by simply adding them. A data fork at 2^64 - 1 with a length of 100 would seem
    // to end at 99, well inside the file.
    const Case cases[] = {
        {"a trailer as hdiutil writes it", [](unsigned char*) {}, true},
        {"a page that merely ends in koly", [](unsigned char* t) { std::memset(t + 4, 0, 508); }, false},
        {"another signature", [](unsigned char* t) { t[0] = 'K'; }, false},
        {"version 3", [&](unsigned char* t) { put(t, 4, 3, 4); }, false},
        {"a header size other than 512", [&](unsigned char* t) { put(t, 8, 500, 4); }, false},
        {"no data fork", [&](unsigned char* t) { put(t, 32, 0, 8); }, false},
        {"a data fork past the end", [&](unsigned char* t) { put(t, 32, size, 8); }, false},
        {"a data fork whose end overflows", [&](unsigned char* t) { put(t, 24, ~0ull, 8); }, false},
        {"a property list past the end", [&](unsigned char* t) { put(t, 224, size, 8); }, false},
        {"a property list whose end overflows",
         [&](unsigned char* t)
         {
             // The offset is 2^64 - 11, and adding the length of 100 wraps round to 89, which
             // would look like an end that fits.
             put(t, 216, ~0ull - 10, 8);
             put(t, 224, 100, 8);
         },
         false},
        {"a property list into the trailer", [&](unsigned char* t) { put(t, 224, 257, 8); }, false},
        {"no property list but a resource fork",
         [&](unsigned char* t)
         {
             // With the property list emptied, a resource fork of 200 bytes at offset 100 ends at
             // 300 and is enough to make an image. The next case leaves it out and is refused.
             put(t, 216, 0, 8);
             put(t, 224, 0, 8);
             put(t, 40, 100, 8);
             put(t, 48, 200, 8);
         },
         true},
        {"neither a property list nor a resource fork",
         [&](unsigned char* t)
         {
             put(t, 216, 0, 8);
             put(t, 224, 0, 8);
         },
         false},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        unsigned char trailer[512];
        // Built anew in each round, so that the changes of the cases do not pile up.
        writeUdifTrailer(trailer, size);
        c.change(trailer);
        EXPECT_EQ(InstallerImage::isTrailer(trailer, (juce::int64)size), c.image);
    }

    unsigned char trailer[512];
    // A small file of 812 bytes: 300 of content and then the trailer.
    writeUdifTrailer(trailer, 512 + 300, 100);
    EXPECT_TRUE(InstallerImage::isTrailer(trailer, 512 + 300));
    // 511 - 512 is negative, and as an unsigned number it would be a huge limit that any field
    // fits under.
    EXPECT_FALSE(InstallerImage::isTrailer(trailer, 511)) << "a file shorter than a trailer";
}

TEST(DiskImageTrailer, AFileThatCannotBeReadIsSaidToBeSoNotToBeNoImage)
{
    OwnTemporaryFolder own;
    auto& folder = own.get();
    auto image = folder.getChildFile("a.dmg");
    juce::MemoryBlock bytes(4096);
    writeUdifTrailer(static_cast<char*>(bytes.getData()) + 4096 - 512, 4096);
    ASSERT_TRUE(image.replaceWithData(bytes.getData(), bytes.getSize()));
    EXPECT_EQ(InstallerImage::checkDiskImage(image).kind, InstallerImage::ImageCheck::Kind::diskImage);

    auto page = folder.getChildFile("page.html");
    ASSERT_TRUE(page.replaceWithText("<html>" + juce::String::repeatedString("x", 1000) + "koly"));
    EXPECT_EQ(InstallerImage::checkDiskImage(page).kind, InstallerImage::ImageCheck::Kind::notADiskImage);

    // Anything but a plain file is said to be what it is, at once: never waited on, never read without end.
    auto fifo = folder.getChildFile("fifo.dmg");
    ASSERT_EQ(mkfifo(fifo.getFullPathName().toRawUTF8(), 0600), 0);
    auto link = folder.getChildFile("link.dmg");
    ASSERT_TRUE(image.createSymbolicLink(link, true));

    for (auto [file, kind] : {std::pair<juce::File, const char*>{fifo, "a FIFO"},
                              {juce::File("/dev/zero"), "a device"},
                              {folder, "a folder"},
                              {link, "a symbolic link"}})
    {
        SCOPED_TRACE(kind);
        auto check = InstallerImage::checkDiskImage(file);
        EXPECT_EQ(check.kind, InstallerImage::ImageCheck::Kind::unreadable);
        EXPECT_EQ(check.problem, "it is " + juce::String(kind) + ", not a file");
    }

    EXPECT_EQ(InstallerImage::checkDiskImage(folder.getChildFile("none.dmg")).kind,
              InstallerImage::ImageCheck::Kind::notADiskImage)
        << "nothing there";

    if (geteuid() != 0) // root reads whatever the modes say
    {
        ASSERT_EQ(chmod(image.getFullPathName().toRawUTF8(), 0), 0);
        auto check = InstallerImage::checkDiskImage(image);
        EXPECT_EQ(check.kind, InstallerImage::ImageCheck::Kind::unreadable);
        EXPECT_TRUE(check.problem.isNotEmpty());
    }
}

TEST_F(OutsideTextTest, JsonForOthersProgramsStaysJsonWhateverTheTextsHold)
{
    DriverStatus status;
    status.items.push_back({"/Library/Extensions/\x07"
                            "bell\x1b"
                            "esc.kext",
                            true, false});
    status.bundleIdentifier = "com.avid\x01.driver\\a";
    status.shortVersion = "11\x7f.1\t5\r";
    status.firewire.bus = true;
    status.firewire.devices.add(juce::String("Digi\x08 003\x0c"));
    auto json = StatusWords::toJson(status);

    // Every escape is one that JSON has, and no control character stands bare inside a string.
    for (int i = 0; i < json.length(); ++i)
    {
        if (json[i] == '\\')
        {
            EXPECT_TRUE(juce::String("\"\\/bfnrtu").containsChar(json[i + 1])) << json.substring(i, i + 8);
            ++i;
        }
        else
            EXPECT_TRUE(json[i] >= 0x20 || json[i] == '\n' || json[i] == ' ') << "a bare control character";
    }

    EXPECT_TRUE(json.contains("\\u0007")) << json;
    auto parsed = juce::JSON::parse(json);
    EXPECT_EQ(parsed["items"][0]["path"].toString(), status.items[0].path);
    EXPECT_EQ(parsed["bundleIdentifier"].toString(), status.bundleIdentifier);
    EXPECT_EQ(parsed["firewire"]["devices"][0].toString(), status.firewire.devices[0]);

    // The text form, for people on a terminal or in the window, shows the same texts without acting on any.
    auto text = StatusWords::toText(status);
    EXPECT_TRUE(text.contains("/Library/Extensions/\\x07bell\\x1besc.kext")) << text;
    EXPECT_TRUE(text.contains("Digi\\x08 003\\x0c")) << text;

    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        auto c = p.getAndAdvance();
        EXPECT_TRUE(c >= 0x20 || c == '\n' || c == '\t') << "U+" << juce::String::toHexString((int)c);
    }
}

TEST_F(OutsideTextTest, XmlIsWrittenOnlyWhenItCanHoldTheTextAndThenHoldsItExactly)
{
    struct Case
    {
        const char* name;
        juce::String text;
        bool writable;
    };

    // XML 1.0 allows no control character below U+0020 but tab, line feed and carriage return, not
    // even as a character reference, and it rules out U+FFFE. Such a text cannot be escaped, so
    // the only right result is none at all.
    const Case cases[] = {
        {"plain", "/Applications/Vantrel.app/Contents/MacOS/Vantrel", true},
        {"XML's own characters", "/Users/a&b/<x>/\"q\"/'s", true},
        {"a tab, a line feed and a carriage return", "/a\tb\nc\rd", true},
        {"an escape", "/Users/x/\x1b[31mred", false},
        {"a bell", "/Users/x/\x07", false},
        {"U+FFFE", juce::String::charToString(0xfffe), false},
        {"letters from elsewhere", juce::String::fromUTF8("/Users/J\xc3\xb6rg/\xe6\x97\xa5"), true},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto item = system.folder.getChildFile("item.plist");
        // The leading slash is trimmed because getChildFile drops "/x" when it is given an
        // absolute path.
        auto loginItem = AfterRestart::buildLoginItem(
            juce::File("/x").getChildFile(c.text.trimCharactersAtStart("/")), item);
        EXPECT_EQ(loginItem.has_value(), c.writable);

        auto profile = KextPolicyProfile::build("AB12CD34EF", "com.avid." + c.text);
        EXPECT_EQ(profile.has_value(), c.writable);

        // Both results are empty from here on for such a text, and the dereferences below would be
        // undefined.
        if (!c.writable)
            continue;

        for (auto* text : {&*loginItem, &*profile})
        {
            auto xml = juce::parseXML(*text);
            ASSERT_NE(xml, nullptr) << *text;
        }

        // A reader of the file gets the text back exactly.
        auto escaped = xmlEscaped(c.text);
        ASSERT_TRUE(escaped.has_value());
        auto element = juce::parseXML("<string>" + *escaped + "</string>");
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(element->getAllSubText(), c.text);
        EXPECT_TRUE(profile->contains("com.avid." + *escaped));
    }
}

TEST_F(OutsideTextTest, TheLoginItemIsNeverWrittenOverAFolderAndSaysWhyNot)
{
    auto item = AfterRestart::getLoginItem();
    // create() makes the parent folders too, so the login item's own path becomes a folder with a
    // file in it.
    ASSERT_TRUE(item.getChildFile("keep").create());
    auto added = AfterRestart::add(juce::File("/Applications/Vantrel.app/Contents/MacOS/Vantrel"));
    EXPECT_TRUE(added.failed());
    EXPECT_TRUE(added.getErrorMessage().contains("a folder stands where its login item goes"))
        << added.getErrorMessage();
    EXPECT_TRUE(item.getChildFile("keep").exists());

    // An empty folder too: it is not the program's to remove.
    ASSERT_TRUE(item.deleteRecursively());
    // An empty folder is the harder case, since juce::File::deleteFile removes it without
    // complaint, while a folder with something in it would stay.
    ASSERT_TRUE(item.createDirectory());
    EXPECT_TRUE(AfterRestart::add(juce::File("/Applications/Vantrel.app/Contents/MacOS/Vantrel")).failed());
    EXPECT_TRUE(item.isDirectory());

    // Frees the place, so that the check for a file further down speaks of the next call alone.
    ASSERT_TRUE(item.deleteRecursively());
    auto control = AfterRestart::add(juce::File("/Applications/Vant\x1brel"));
    EXPECT_TRUE(control.failed());
    EXPECT_FALSE(item.exists()) << "no broken file is written";
    // The same path as at first now succeeds, which shows that the failures above came from the
    // folder and not from the program's path.
    EXPECT_TRUE(AfterRestart::add(juce::File("/Applications/Vantrel.app/Contents/MacOS/Vantrel")).wasOk());
}

TEST_F(OutsideTextTest, AnItemThatIsALinkIsNamedAndNeverReadsAsWorking)
{
    // Every item there, the kext a link to a whole kext elsewhere.
    auto root = system.getSystemRoot();

    for (auto& item : DriverFiles::getItems())
        ASSERT_TRUE(root.getChildFile(item.path).createDirectory());

    auto kext = root.getChildFile(DriverFiles::getKext().path);
    auto elsewhere = system.folder.getChildFile("elsewhere/Avid00Family.kext");
    ASSERT_TRUE(elsewhere.getChildFile("Contents").createDirectory());
    ASSERT_TRUE(elsewhere.getChildFile("Contents/Info.plist").replaceWithText(goodInfo));
    ASSERT_TRUE(kext.deleteRecursively());
    ASSERT_TRUE(elsewhere.createSymbolicLink(kext, true));

    auto status = DriverStatus::checkFiles();
    status.loaded = true; // even when macOS says it is loaded
    EXPECT_EQ(decide(status).state, DriverStatus::State::damaged);
    EXPECT_EQ(status.findLink(), DriverFiles::getKext().getInstalledPath());
    EXPECT_TRUE(StatusWords::describeState(status).contains(DriverFiles::getKext().getInstalledPath() +
                                                            " is a symbolic link, not the driver's own file"))
        << StatusWords::describeState(status);
    EXPECT_TRUE(StatusWords::toText(status).contains("(a symbolic link)")) << StatusWords::toText(status);
    EXPECT_TRUE((bool)juce::JSON::parse(StatusWords::toJson(status))["items"][3]["link"]);
}

TEST(VisibleText, WhatATerminalOrTheWindowWouldActOnIsWrittenOutAndTheRestStays)
{
    struct Case
    {
        const char* name;
        juce::String text, shown;
    };

    const auto utf8 = [](const char* bytes) { return juce::String::fromUTF8(bytes); };
    const Case cases[] = {
        {"plain text", "Developer ID Installer: Avid Technology, Inc. (Q7X2M4K9PZ)",
         "Developer ID Installer: Avid Technology, Inc. (Q7X2M4K9PZ)"},
        {"lines and tabs stay", "first line\n\tsecond", "first line\n\tsecond"},
        {"letters from elsewhere", utf8("J\xc3\xb6rg \xe6\x97\xa5"), utf8("J\xc3\xb6rg \xe6\x97\xa5")},
        {"an escape that clears the screen", "a\x1b[2J\x1b[Hb", "a\\x1b[2J\\x1b[Hb"},
        {"a bell and a backspace",
         "a\x07\x08"
         "b",
         "a\\x07\\x08b"},
        {"a carriage return", "Mallory\rAvid", "Mallory\\x0dAvid"},
        {"DEL and a C1 control (CSI)",
         utf8("a\x7f\xc2\x9b"
              "31m"),
         "a\\x7f\\x9b"
         "31m"},
        {"a right-to-left override", utf8("(\xe2\x80\xaeZP9K4M2X7Q)"), "(U+202EZP9K4M2X7Q)"},
        {"marks and isolates", utf8("\xe2\x80\x8f\xe2\x81\xa6\xd8\x9c"), "U+200FU+2066U+061C"},
        {"text already made visible", "a\\x1b U+202E", "a\\x1b U+202E"},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(visibleText(c.text), c.shown);
        EXPECT_EQ(visibleText(visibleText(c.text)), c.shown) << "visible text stays as it is";
    }
}

TEST(TextFromBytes, EveryInvalidSequenceBecomesAReplacementCharacterAndTheRestStays)
{
    const juce::String replacement = juce::String::charToString(0xfffd);

    struct Case
    {
        const char* name;
        std::string bytes;
        juce::String text;
    };

    // An invalid sequence gives one replacement for each of its bytes, not one for the whole: the
    // overlong form gives two, the surrogate three and the number past U+10FFFF four. A NUL is
    // replaced as well, because a JUCE string would end there and lose the "b".
    const Case cases[] = {
        {"plain text", "TeamIdentifier=AB12CD34EF\n", "TeamIdentifier=AB12CD34EF\n"},
        {"letters from elsewhere", "J\xc3\xb6rg \xe6\x97\xa5 \xf0\x9f\x8e\xb9",
         juce::String::fromUTF8("J\xc3\xb6rg \xe6\x97\xa5 \xf0\x9f\x8e\xb9")},
        {"a lone continuation byte", "a\x80z", "a" + replacement + "z"},
        {"a lead byte at the end", "ab\xe9", "ab" + replacement},
        {"lead bytes with no continuation", "\xe9\xe9\xe9x", replacement + replacement + replacement + "x"},
        {"an overlong form", "\xc0\x80", replacement + replacement},
        {"a surrogate", "\xed\xa0\x80", replacement + replacement + replacement},
        {"past U+10FFFF", "\xf4\x90\x80\x80", replacement + replacement + replacement + replacement},
        {"a NUL inside", std::string("a\0b", 3), "a" + replacement + "b"},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The length goes along with the bytes, so that a NUL does not cut them short and a lead
        // byte at the end does not send the reading past them.
        auto text = textFromBytes(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(text, c.text);
        EXPECT_TRUE(juce::CharPointer_UTF8::isValidString(text.toRawUTF8(), (int)text.getNumBytesAsUTF8()));
    }
}

TEST(TextFromBytes, AToolsAnswerWithInvalidBytesIsReadWithoutReadingPastItsEnd)
{
    // Found by fuzzing (the codesign reader): lead bytes that announce more than follows made JUCE's
    // string walk past the text's end when it cut out the team identifier.
    const std::string answer = "Ex\xe9\xe9\xe9\xe9\xe9Identifier=\xe9\xe9\xe9\xe9\xe9\xed\xe9"
                               "ecuta\xe9\xe9\xe9\n"
                               "TeamIdentifier=\xe9\xe9\xe9\xe9\xe9\xed\xe9"
                               "ecuta\xe9\xe9";
    OutputCapture capture;
    capture.append(answer.data(), answer.size());
    EXPECT_FALSE(CodeSignature::readTeamIdentifier(capture.getText()).has_value());
    EXPECT_EQ(CodeSignature::readUnteamed(capture.getText()), CodeSignature::Unteamed::unreadable);
}

TEST(TextFromBytes, AnArgumentInAnotherEncodingIsReadAsTextAndRefusedAsAnUnknownOption)
{
    // Found by fuzzing (the command line): JUCE's reading of such an argument wrote past the end of the
    // string it made.
    const char* argv[] = {"Vantrel", "-\xd3\xc0u/\x8b-qtsremoves", "--status"};
    // The program's own name is left out, so three arguments give two and "--status" moves to
    // index 1.
    auto args = CommandLine::readArguments(3, argv);
    ASSERT_EQ(args.size(), 2);
    EXPECT_EQ(args[1], "--status");
    // 0xD3 announces one more byte, but 0xC0 cannot be that byte. Only the broken bytes are
    // replaced, and the plain text after them stays whole.
    EXPECT_TRUE(args[0].endsWith("-qtsremoves"));
    EXPECT_TRUE(CommandLine::checkArguments(args).startsWith("unknown option: -"))
        << CommandLine::checkArguments(args);

    // A path in Latin-1, as an old script may pass it: read, with its letter replaced.
    const char* latin[] = {"Vantrel", "--install", "--image", "/Users/J\xf6rg/003.dmg"};
    auto path = CommandLine::readArguments(4, latin);
    EXPECT_EQ(path[2], "/Users/J" + juce::String::charToString(0xfffd) + "rg/003.dmg");
    // An empty string means that there is nothing to object to: the replaced letter does not make
    // the path a wrong argument.
    EXPECT_EQ(CommandLine::checkArguments(path), "");
}

TEST_F(OutsideTextTest, OnlyAnAdministratorLockOfAProcessThatRunsHoldsOffANewRun)
{
    // The test's own process serves as the holder, being one that surely runs while the check is
    // made.
    auto me = (int)getpid();
    auto started = system.readProcessStart(me);
    ASSERT_TRUE(started.isNotEmpty());
    // The shell prints its own process id and has ended by the time its output is used, which
    // gives the id of a process that has gone.
    auto ended = runTool({"/bin/sh", "-c", "echo $$"}).output.trim().getIntValue();

    struct Case
    {
        const char* name;
        juce::String text;
        std::optional<int> holder;
    };

    // As the scripts write it: "PID START", the start padded as BSD ps pads it.
    const Case cases[] = {
        {"a run that is at work", juce::String(me) + " " + started.paddedRight(' ', 28) + "\n", me},
        {"a run that has gone", juce::String(ended) + " " + started + "\n", std::nullopt},
        {"a process id that another process has now", juce::String(me) + " Thu Jan  1 00:00:00 1970\n",
         std::nullopt},
        {"no start time", juce::String(me) + "\n", std::nullopt},
        {"no process id", "x " + started + "\n", std::nullopt},
        {"a process id too long to be one", "99999999999 " + started + "\n", std::nullopt},
        {"empty", "", std::nullopt},
    };

    auto lock = AdministratorLock::getFile();

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        system.folder.deleteRecursively();
        plant(Plant::goodFile, lock, c.text, {});
        EXPECT_EQ(AdministratorLock::findLiveHolder(), c.holder);
    }

    // Anything but the administrator's plain file there holds nothing.
    for (auto what : {Plant::fifo, Plant::linkToGoodFile, Plant::folder})
    {
        SCOPED_TRACE(describe(what));
        system.folder.deleteRecursively();
        // The text names a live process with its right start time, so what rules it out is the
        // kind of file and not what it says.
        plant(what, lock, juce::String(me) + " " + started + "\n", system.folder.getChildFile("elsewhere"));
        EXPECT_FALSE(AdministratorLock::findLiveHolder().has_value());
    }

    if (geteuid() == 0)
    {
        system.folder.deleteRecursively();
        plant(Plant::goodFile, lock, juce::String(me) + " " + started + "\n", {});
        // Only root can give the file away. The text is good here too, so the owner alone decides.
        ASSERT_EQ(chown(lock.getFullPathName().toRawUTF8(), 12345, 12345), 0);
        EXPECT_FALSE(AdministratorLock::findLiveHolder().has_value()) << "another user's file";
    }
}
