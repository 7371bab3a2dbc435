// What pkgutil --check-signature says of the installer package, as the program reads it: the outputs
// published from real Macs (rewritten here with this package's names), and the forms others quote.

#include "engine/InertSystem.h"
#include "engine/image/PackageSignature.h"
#include "engine/text/TimeText.h"
#include "platform/OutsideFile.h"
#include "platform/PosixProcess.h"
#include "support/SignerAnswers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "EngineGuard.h" // last: stops the build when a window header came before

namespace
{
// Makes the result of a pkgutil run that ended by itself, so PackageSignature::read() can be given
// any exit status and text without a package or a Mac. The fields not set here keep their
// defaults.
ToolRun answered(int status, const juce::String& output)
{
    ToolRun run;
    run.outcome = ToolRun::Outcome::exited;
    run.status = status;
    run.output = output;
    return run;
}

// The line pkgutil prints between two certificates. Where a case joins it in, the text before it
// has to be a juce::String, because two C string pointers cannot be added.
const char* const rule = "       ------------------------------------------------------------------------\n";
} // namespace

// Each row goes through read(), and then describe(), isRefused() and needsChoice() are asked about
// the result. The kind rests on the status line and the exit status together: the words "signed by
// a developer certificate" give trusted with status 0 but unreadable with status 1.
TEST(PackageSignature, EachAnswerOfPkgutilIsReadAsWhatItSays)
{
    using Kind = PackageSignature::Kind;
    // juce::Time counts months from 0, so 11 is December, and the last argument, false, takes the
    // fields as UTC. The fixed moment lies after the first case's expiry (2026-07-27) and before
    // the Apple case's (2030-10-24), so describe() gives the same words on whatever day the tests
    // run.
    const auto now = juce::Time(2026, 11, 16, 12, 0, 0, 0, false); // 16 December 2026, UTC

    // The status and output are the input; the fields after them are what read() must give. An
    // empty string there means that the field has to stay empty, not that it goes unchecked.
    struct Case
    {
        const char* name;
        int status;
        juce::String output;
        Kind kind;
        const char* signer;
        const char* team;
        // Expected as 64 hex digits without spaces. In the first case pkgutil breaks it over two
        // lines, 22 bytes and then 10, which must be joined into 32. The SHA-1 value of the older
        // form and the malformed "78 2F ZZ" both give an empty string.
        const char* fingerprint; // the first certificate's
        const char* says;        // a part of describe()
    };

    // The signer, team and fingerprint come from certificate 1, so the authority certificates
    // further down the chain must not overwrite them. A malformed team or fingerprint is dropped
    // without changing the kind: those rows stay trusted. A trusted status that names no
    // certificate does not, and becomes unreadable.
    const Case cases[] = {
        // The layout of Gravitational's published answer for their Developer ID package (Teleport's
        // installation notes), whose certificate has expired since while its timestamp holds.
        {"signed, the certificate expired since, timestamped", 0,
         juce::String("Package \"Avid 003 Family Installer.pkg\":\n"
                      "   Status: signed by a developer certificate issued by Apple for distribution\n"
                      "   Notarization: trusted by the Apple notary service\n"
                      "   Signed with a trusted timestamp on: 2024-02-16 21:42:52 +0000\n"
                      "   Certificate Chain:\n"
                      "    1. Developer ID Installer: Some Maker Inc. (QH8AA5B8UP)\n"
                      "       Expires: 2026-07-27 18:27:29 +0000\n"
                      "       SHA256 Fingerprint:\n"
                      "           78 2F E1 18 5F A1 AD 68 AD 25 0B A9 4D 21 DC BB 0D 8E 47 C6 E4 1D\n"
                      "           FE FB AB 05 41 33 4C 33 1D 43\n") +
             rule +
             "    2. Developer ID Certification Authority\n"
             "       Expires: 2027-02-01 22:12:15 +0000\n"
             "       SHA256 Fingerprint:\n"
             "           7A FC 9D 01 A6 2F 03 A2 DE 96 37 93 6D 4A FE 68 09 0D 2D E1 8D 03\n"
             "           F2 9C 88 CF B0 B1 BA 63 58 7F\n" +
             rule + "    3. Apple Root CA\n",
         Kind::trusted, "Developer ID Installer: Some Maker Inc. (QH8AA5B8UP)", "QH8AA5B8UP",
         "782FE1185FA1AD68AD250BA94D21DCBB0D8E47C6E41DFEFBAB0541334C331D43",
         "The certificate expired on 2026-07-27, but the signature was timestamped on 2024-02-16"},
        // An Xcode archive's answer as published on GitHub (older macOS: SHA-1 on one line, no expiry).
        {"expired, no timestamp, the older form", 1,
         juce::String(
             "Package \"Avid 003 Family Installer.pkg\":\n"
             "   Status: signed by a certificate that has since expired\n"
             "   Certificate Chain:\n"
             "    1. Software Update\n"
             "       SHA1 fingerprint: 1C 34 E3 91 C6 44 32 D7 DD 24 BE 59 B1 66 7B 2F DA 09 76 E1\n") +
             rule + "    2. Apple Software Update Certification Authority\n",
         Kind::expired, "Software Update", "", "", "the signature has no timestamp"},
        // Ask Different: a package whose signature was taken off.
        {"no signature", 1, "Package \"Avid 003 Family Installer.pkg\":\n   Status: no signature\n",
         Kind::notSigned, "", "", "", "is not signed"},
        // The two forms below are quoted by other projects' tests; not confirmed from a real Mac here.
        {"changed after signing", 1,
         "Package \"Avid 003 Family Installer.pkg\":\n   Status: package is invalid (checksum did not "
         "verify)\n",
         Kind::broken, "", "", "", "was changed after it was signed"},
        {"a chain macOS does not trust", 1,
         "Package \"Avid 003 Family Installer.pkg\":\n   Status: signed by untrusted certificate\n"
         "   Certificate Chain:\n    1. Developer ID Installer: Some Maker Inc. (QH8AA5B8UP)\n",
         Kind::untrusted, "Developer ID Installer: Some Maker Inc. (QH8AA5B8UP)", "QH8AA5B8UP", "",
         "macOS does not trust that certificate"},
        {"signed by Apple", 0,
         "Package \"Avid 003 Family Installer.pkg\":\n   Status: signed Apple Software\n   Certificate "
         "Chain:\n"
         "    1. Software Signing\n       Expires: 2030-10-24 17:39:41 +0000\n",
         Kind::trusted, "Software Signing", "", "", "valid until 2030-10-24"},
        {"trusted words, but pkgutil failed", 1,
         "   Status: signed by a developer certificate issued by Apple for distribution\n"
         "   Certificate Chain:\n    1. Developer ID Installer: Some Maker Inc. (QH8AA5B8UP)\n",
         Kind::unreadable, "Developer ID Installer: Some Maker Inc. (QH8AA5B8UP)", "QH8AA5B8UP", "",
         "could not be checked"},
        {"signed, but no certificate named", 0,
         "   Status: signed by a developer certificate issued by Apple for distribution\n", Kind::unreadable,
         "", "", "", "could not be checked"},
        {"pkgutil could not read the file", 1, "Error: No such file or directory\n", Kind::unreadable, "", "",
         "", "could not be checked (pkgutil said: Error: No such file or directory)"},
        {"a fingerprint that is not one", 0,
         juce::String("   Status: signed by a developer certificate issued by Apple for distribution\n"
                      "   Certificate Chain:\n    1. Developer ID Installer: Some Maker Inc. (QH8AA5B8UP)\n"
                      "       SHA256 Fingerprint:\n           78 2F ZZ\n") +
             rule,
         Kind::trusted, "Developer ID Installer: Some Maker Inc. (QH8AA5B8UP)", "QH8AA5B8UP", "", "trusts"},
        // pkgutil's answer for a package whose signature does not verify, in the form reported from macOS
        // 26 (not seen from a real Mac here): no certificate is named.
        {"a signature that does not verify", 1,
         "Package \"Avid 003 Family Installer.pkg\":\n   Status: invalid signature\n", Kind::broken, "", "",
         "", "was changed after it was signed"},
        {"a team that is not one", 0,
         "   Status: signed by a developer certificate issued by Apple for distribution\n"
         "   Certificate Chain:\n    1. Developer ID Installer: Some Maker Inc. (not a team)\n",
         Kind::trusted, "Developer ID Installer: Some Maker Inc. (not a team)", "", "", "trusts"},
    };

    for (auto& c : cases)
    {
        // Adds the row's name to a failure message; without it, a failure in the loop would not
        // tell which answer was misread.
        SCOPED_TRACE(c.name);
        auto signature = PackageSignature::read(answered(c.status, c.output));
        EXPECT_EQ(PackageSignature::getName(signature.kind), PackageSignature::getName(c.kind));
        EXPECT_EQ(signature.signer, juce::String(c.signer));
        EXPECT_EQ(signature.teamIdentifier, juce::String(c.team));
        EXPECT_EQ(signature.fingerprint, juce::String(c.fingerprint));
        // The whole description is printed on failure, since EXPECT_TRUE by itself would show no
        // more than false.
        EXPECT_TRUE(signature.describe(now).contains(c.says)) << signature.describe(now);
        // Together with the next check this sorts the kinds into three groups: refused (broken,
        // unreadable), left to a choice (expired, untrusted, notSigned) and neither (trusted). No
        // kind in the table may be in two groups, so a kind added later needs a place in these
        // conditions.
        EXPECT_EQ(signature.isRefused(), c.kind == Kind::broken || c.kind == Kind::unreadable);
        EXPECT_EQ(signature.needsChoice(),
                  c.kind == Kind::expired || c.kind == Kind::untrusted || c.kind == Kind::notSigned);
    }
}

TEST(PackageSignature, EachSignerLineIsReadAsRootReadsItAndShownWithoutBeingActedOn)
{
    // The same table is read by root's script (AdministratorScriptTests: SignerLineInRootsScript).
    const auto now = juce::Time(2026, 11, 16, 12, 0, 0, 0, false);

    // A row added or changed for one reader is therefore also a demand on the other: both have to
    // agree on the status, the signer, the fingerprint and whether the answer can be read at all.
    for (auto& row : signerAnswers)
    {
        SCOPED_TRACE(row.name);
        OutputCapture capture; // as every tool's answer reaches the program
        // The size is passed along with the bytes, so the length of the answer does not depend on
        // where a zero byte stands.
        capture.append(row.answer.data(), row.answer.size());
        // The exit status is 0 for each row, so an unreadable result here comes from the text and
        // not from a failed run.
        auto signature = PackageSignature::read(answered(0, capture.getText()));

        // The expected texts may hold characters beyond ASCII, which juce::String's plain char
        // pointer constructor is not meant for; fromUTF8 decodes them.
        EXPECT_EQ(signature.status, juce::String::fromUTF8(row.status));
        EXPECT_EQ(signature.signer, juce::String::fromUTF8(row.signer));
        EXPECT_EQ(signature.fingerprint, juce::String(row.fingerprint));
        // Checked in both directions: what root's script rejects must be unreadable here, and what
        // it accepts must not be.
        EXPECT_EQ(signature.kind == PackageSignature::Kind::unreadable, !row.readByRoot)
            << PackageSignature::getName(signature.kind);

        auto shown = signature.describe(now);
        EXPECT_TRUE(shown.contains(juce::String::fromUTF8(row.shown))) << shown;

        // Walks the text by code point, not by byte, so the ranges below are compared with whole
        // characters. getAndAdvance() moves the pointer, which is why the loop has no step of its
        // own.
        for (auto p = shown.getCharPointer(); !p.isEmpty();)
        {
            auto c = p.getAndAdvance();
            // Refuses the control characters below 0x20 except the newline, DEL and the controls
            // up to 0x9f, and the right-to-left override (U+202E) and mark (U+200F). An escape
            // character (0x1b), for instance, could start a terminal sequence, and the override
            // could make a name read in another order.
            EXPECT_FALSE((c < 0x20 && c != '\n') || (c >= 0x7f && c <= 0x9f) || c == 0x202e || c == 0x200f)
                << "acted on: U+" << juce::String::toHexString((int)c) << " in " << shown;
        }
    }
}

TEST(PackageSignature, TheHashOfAFileIsItsSha256AndOnlyAPlainFileIsRead)
{
    auto folder =
        juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("vantrel-hash-XXXXXX");
    // mkdtemp() writes the name it chose over the X's, so it needs a writable buffer; the folder
    // is then set again from that buffer, as the first path still ends in the X's.
    std::string pattern = folder.getFullPathName().toStdString();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder = juce::File(pattern);

    // Known answers (FIPS 180-2's "abc"; the empty file), and a file larger than one read.
    auto abc = folder.getChildFile("abc");
    // With its defaults replaceWithText() adds no byte-order mark, so the file holds just the
    // three bytes the known answer is for.
    ASSERT_TRUE(abc.replaceWithText("abc"));
    EXPECT_EQ(OutsideFile::sha256(abc).hex,
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    auto empty = folder.getChildFile("empty");
    ASSERT_TRUE(empty.create());
    // An empty file is valid input with a hash of its own, unlike the failures below, where the
    // hex text stays empty.
    EXPECT_EQ(OutsideFile::sha256(empty).hex,
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

    // 3145745 bytes, an odd number, so a reader with a buffer of any even size ends on a partly
    // filled one and must hash just the bytes it got.
    juce::MemoryBlock bytes(3 * 1024 * 1024 + 17);
    // i * 7 alone would repeat every 256 bytes; i / 4096 shifts the pattern by one in each further
    // 4096 bytes. Byte 0 is 0 and byte 4096 is 1, so a block that is skipped, repeated or swapped
    // changes the hash.
    for (size_t i = 0; i < bytes.getSize(); ++i)
        bytes[i] = (char)(i * 7 + i / 4096);
    auto large = folder.getChildFile("large");
    ASSERT_TRUE(large.replaceWithData(bytes.getData(), bytes.getSize()));
    auto hash = OutsideFile::sha256(large);
    EXPECT_EQ(hash.size, (juce::int64)bytes.getSize());
    // An independent tool gives the expected hash, as there is no published answer for these
    // bytes. It prints the hash, spaces and the path, so the text before the first space is
    // compared.
    auto sum = runTool({"/usr/bin/sha256sum", large.getFullPathName()});
    EXPECT_EQ(hash.hex, sum.output.upToFirstOccurrenceOf(" ", false, false));

    // Never waits on a FIFO, never follows a link, and says why.
    auto fifo = folder.getChildFile("fifo");
    // Nothing ever writes to this FIFO, so an ordinary blocking open for reading would hang the
    // test instead of failing it.
    ASSERT_EQ(mkfifo(fifo.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_TRUE(OutsideFile::sha256(fifo).hex.isEmpty());
    EXPECT_TRUE(OutsideFile::sha256(fifo).problem.contains("FIFO"));
    auto link = folder.getChildFile("link");
    // The link points to the file that was hashed above, so an empty result comes from refusing
    // the link and not from an unreadable target.
    ASSERT_TRUE(abc.createSymbolicLink(link, true));
    EXPECT_TRUE(OutsideFile::sha256(link).hex.isEmpty());
    EXPECT_TRUE(OutsideFile::sha256(folder.getChildFile("none")).problem.isNotEmpty());

    folder.deleteRecursively();
}

// The record's line of the installed package's signature, and what the program keeps of it.

TEST(PackageSignature, TheRecordsLineIsReadAsItsStatusSaysAndNothingElseIsMadeUp)
{
    using Kind = PackageSignature::Kind;
    const juce::String fingerprint = "3C910E5A77D248B619AF026DC48B53E07F219AD8641CB50F83E62A4D70C916BB";

    // The signer's name is expected without the "Developer ID Installer: " before it and the team
    // in brackets after it; a signer without these, such as "Some Maker", is kept whole and has no
    // team.
    struct Case
    {
        const char* name;
        juce::String noted; // "STATUS | SIGNER | FINGERPRINT"
        Kind kind;
        const char* signerName;
        const char* team;
    };

    // A name may itself hold " | ", so the status ends at the first separator and the fingerprint
    // starts after the last: "A | B Ltd" must come out whole. Empty fields are right for "no
    // signature", but make a trusted status unreadable.
    const Case cases[] = {
        {"Developer ID, trusted",
         "signed by a developer certificate issued by Apple for distribution | Developer ID Installer: Avid "
         "Technology, Inc. (Q7X2M4K9PZ) | " +
             fingerprint,
         Kind::trusted, "Avid Technology, Inc.", "Q7X2M4K9PZ"},
        {"an expired certificate, installed all the same",
         "signed by a certificate that has since expired | Developer ID Installer: Avid Technology, Inc. "
         "(Q7X2M4K9PZ) | " +
             fingerprint,
         Kind::expired, "Avid Technology, Inc.", "Q7X2M4K9PZ"},
        {"an untrusted signer", "signed by untrusted certificate | Some Maker | " + fingerprint,
         Kind::untrusted, "Some Maker", ""},
        {"no signature (the record notes empty fields)", "no signature |  | ", Kind::notSigned, "", ""},
        {"a signer name holding the separator",
         "signed Apple Software | Developer ID Installer: A | B Ltd (AB12CD34EF) | " + fingerprint,
         Kind::trusted, "A | B Ltd", "AB12CD34EF"},
        {"a trusted status without a signer is no answer",
         "signed by a developer certificate issued by Apple for distribution |  | ", Kind::unreadable, "",
         ""},
        {"not the record's form", "signed by a developer certificate issued by Apple for distribution",
         Kind::unreadable, "", ""},
        {"empty", "", Kind::unreadable, "", ""},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto signature = PackageSignature::fromRecord(c.noted);
        EXPECT_EQ(PackageSignature::getName(signature.kind), PackageSignature::getName(c.kind));
        EXPECT_EQ(signature.signerName(), juce::String(c.signerName));
        EXPECT_EQ(signature.teamIdentifier, juce::String(c.team));
        // The expiry and the timestamp must stay empty here rather than be guessed;
        // InstalledSignature::complete() supplies them, as the next test shows.
        EXPECT_FALSE(signature.expires.has_value()) << "the record does not note it";
        EXPECT_TRUE(signature.timestamp.isEmpty());
    }
}

TEST(PackageSignature, WhatIsKeptOfTheInstalledPackageCompletesOnlyThatPackagesSignature)
{
    OwnTemporaryFolder folder;
    InertSystem system;
    system.folder = folder.get();
    // Set before the first save(), because the InstalledSignature calls are given no system to
    // work on. Locals are destroyed in reverse order, so the scope ends before the system and the
    // folder it relies on.
    ScopedPlatform scope(system);

    const juce::String hash(juce::String::repeatedString("ab", 32)),
        other(juce::String::repeatedString("cd", 32));
    // The file that save() writes, named here so that cases can spoil it directly. Its first line
    // is the package's hash, followed by a line for each of the two times.
    auto kept = system.getSupportFolder().getChildFile("installed-signature");

    PackageSignature checked;
    // Month 1 is February, so this is 1 February 2031, 22:12:15 UTC.
    checked.expires = juce::Time(2031, 1, 1, 22, 12, 15, 0, false);
    checked.timestamp = "2024-02-16 21:42:52 +0000";
    InstalledSignature::save(hash, checked);

    struct Case
    {
        const char* name;
        // Runs just before the check, and what it does to the kept file stays for the rows after
        // it, so the order of the rows matters: the first three rely on the save() above. A failed
        // ASSERT inside it leaves the lambda, not the test.
        std::function<void()> arrange;
        juce::String package;
        // Tells whether the kept hash matched, not whether a time was found: a matching file with
        // no usable times still gives true.
        bool completed;
        bool expires, timestamped;
    };

    const Case cases[] = {
        {"the package it was kept for", [] {}, hash, true, true, true},
        {"another package", [] {}, other, false, false, false},
        {"no hash known", [] {}, {}, false, false, false},
        {"no timestamp, no expiry",
         [&]
         {
             PackageSignature bare;
             InstalledSignature::save(hash, bare);
         },
         hash, true, false, false},
        {"what is no time is none", [&] { ASSERT_TRUE(kept.replaceWithText(hash + "\n12ab\nyesterday\n")); },
         hash, true, false, false},
        {"a folder in its place",
         [&]
         {
             // The file from the row before has to go first, as a directory cannot be created
             // where a file stands.
             kept.deleteFile();
             ASSERT_TRUE(kept.createDirectory());
         },
         hash, false, false, false},
        {"forgotten (a removal)",
         [&]
         {
             // Removes the directory the row before left, so that save() can write its file again.
             // The save is for the very hash asked about, so the false result is the work of
             // forget().
             kept.deleteRecursively();
             InstalledSignature::save(hash, checked);
             InstalledSignature::forget();
         },
         hash, false, false, false},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.arrange();
        // Made anew for each row from a record line, which carries no times, so any time found
        // afterwards was put there by complete().
        auto signature = PackageSignature::fromRecord("signed Apple Software | Developer ID Installer: X "
                                                      "(AB12CD34EF) | " +
                                                      juce::String::repeatedString("0", 64));
        EXPECT_EQ(InstalledSignature::complete(c.package, signature), c.completed);
        EXPECT_EQ(signature.expires.has_value(), c.expires);
        EXPECT_EQ(signature.timestamp.isNotEmpty(), c.timestamped);

        if (c.expires)
        {
            EXPECT_EQ(signature.expires->toMilliseconds(), checked.expires->toMilliseconds());
        }
    }
}

// The offset is taken off the local time to reach UTC: 19:31:28 +0100 becomes 18:31:28, and
// 13:01:28 -0530 becomes 18:31:28 as well. Text that is not a full time with an offset gives an
// empty string.
TEST(TimeText, TheScriptsAndPkgutilsTimesBecomeIso8601InUtcThatSortAsTheTimes)
{
    struct Case
    {
        const char* text;
        const char* iso; // empty: no time
    };

    // White space around the text is ignored, but a missing offset, the ISO form itself, month 13
    // and hour 24 are rejected. So is 1969-12-31 23:59:59, one second before the Unix epoch.
    const Case cases[] = {
        {"2026-12-15 18:31:28 +0000", "2026-12-15T18:31:28+00:00"},
        {"2026-12-15 19:31:28 +0100", "2026-12-15T18:31:28+00:00"},
        {"2026-12-15 13:01:28 -0530", "2026-12-15T18:31:28+00:00"},
        {"2026-12-31 23:30:00 -0100", "2027-01-01T00:30:00+00:00"}, // another day, month and year in UTC
        {"2024-02-29 00:00:00 +0000", "2024-02-29T00:00:00+00:00"},
        {"  2026-12-15 18:31:28 +0000\n", "2026-12-15T18:31:28+00:00"},
        {"2026-12-15 18:31:28", ""},
        {"2026-12-15T18:31:28+00:00", ""},
        {"2026-13-15 18:31:28 +0000", ""},
        {"2026-12-15 24:31:28 +0000", ""},
        {"1969-12-31 23:59:59 +0000", ""},
        {"yesterday at noon, roughly", ""},
        {"", ""},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TimeText::isoFromOffsetText(c.text), juce::String(c.iso));
    }

    // Texts of this form, from Macs in different zones, sort as the times they name.
    juce::StringArray sorted{TimeText::isoFromOffsetText("2026-12-15 19:00:00 +0100"),
                             TimeText::isoFromOffsetText("2026-12-15 12:30:00 -0600"),
                             TimeText::isoFromOffsetText("2026-12-15 18:45:00 +0000")};
    // The three become 18:00, 18:30 and 18:45 UTC, already in order, so sorting must leave them as
    // they are. Sorted as first written, they would stand as 12:30, 18:45, 19:00, which is not the
    // order of the times.
    sorted.sort(false);
    EXPECT_EQ(sorted, juce::StringArray({"2026-12-15T18:00:00+00:00", "2026-12-15T18:30:00+00:00",
                                         "2026-12-15T18:45:00+00:00"}));
}
