// The real program (vantrel-demo's command line, as a process): what --install does with each answer
// pkgutil may give of the installer package's signature, with and without --allow-untrusted, and the
// fleet's pin (--sha256), which --status --json then names.

#include "platform/OutsideFile.h"
#include "simulation/SimulatedSignatures.h"
#include "support/DemoRun.h"

#include <gtest/gtest.h>

// Runs the demo program as a process through whole installations and judges each by its exit
// status, by fragments of its output and by what a later --status says. The tests cover a table of
// signature answers, a pinned image hash, and a package too large to be accepted. A Demo carries
// its simulated Mac from one run to the next, so the order of runs within a test matters: --fresh
// comes with the first, and later ones build on what it left.
TEST(PackageTrust, EachSignatureEndsTheCommandLineInstallationAsDocumented)
{
    struct Row
    {
        const char* signature; // vantrel-demo --check-signature
        int status;            // without --allow-untrusted
        int allowed;           // with it
        // A fragment the output must hold both with and without --allow-untrusted, so the option
        // never silences the finding.
        const char* says;
    };

    // 16: installed, waiting for the user's approval (the simulated Mac's default answer).
    const Row rows[] = {
        {"signed", 16, 16, "a signer macOS trusts"},
        {"expired-timestamped", 16, 16, "but the signature was timestamped on 2021-03-03"},
        {"expired", 25, 16, "the signature has no timestamp"},
        {"unsigned", 25, 16, "The installer package is not signed"},
        {"untrusted", 25, 16, "macOS does not trust that certificate"},
        {"broken", 26, 26, "was changed after it was signed"},
    };

    for (auto& row : rows)
    {
        for (auto allow : {false, true})
        {
            SCOPED_TRACE(juce::String(row.signature) + (allow ? ", --allow-untrusted" : ""));
            // Made anew for each combination: an installation left by an earlier one would make
            // the --status check of a refused run fail.
            Demo demo;
            juce::StringArray args{"--fresh", "--check-signature", row.signature, "--install",
                                   "--image", demo.image(),        "--yes"};

            if (allow)
                args.add("--allow-untrusted");

            auto ran = demo.run(args);
            // For "expired" this gives 25 without the option and 16 with it; for "broken" it is 26
            // both times, as the option does not excuse a changed package.
            auto expected = allow ? row.allowed : row.status;
            EXPECT_EQ(ran.status, expected) << ran.output;
            EXPECT_TRUE(ran.output.contains(row.says)) << ran.output;

            // The signer is said before the administrator is asked.
            auto asked = ran.output.indexOf("Waiting for administrator");

            // indexOf gives -1 when the administrator was never asked, which is right for a
            // refused run; otherwise the finding must come first.
            EXPECT_TRUE(asked < 0 || ran.output.indexOf(row.says) < asked) << ran.output;

            auto status = demo.run({"--status"});

            // --status exits with 3 when no driver is installed, so any other status is enough
            // here; the exact state is not this test's concern.
            if (expected == 16)
            {
                EXPECT_NE(status.status, 3) << "installed\n" << status.output;
            }
            else
            {
                EXPECT_EQ(status.status, 3) << "nothing installed\n" << status.output;
                EXPECT_FALSE(ran.output.contains("Waiting for administrator")) << "never asked";
                EXPECT_TRUE(ran.output.contains("Nothing was installed.")) << ran.output;
            }

            // The hint belongs only to refusals the option can lift: "unsigned" without it gets
            // the hint, "broken" (26) never does.
            EXPECT_EQ(ran.output.contains("To install it all the same, give --allow-untrusted."),
                      expected == 25);
            // A "signed" package given the option installs without this line, since there was
            // nothing to override.
            EXPECT_EQ(ran.output.contains("Installing it all the same (--allow-untrusted)."),
                      allow && row.status == 25);
        }
    }
}

// One Demo serves the whole sequence: refusal, malformed pins, installation, status, removal. Only
// the first run has --fresh, since a later one would discard the installation that the status
// checks read.
TEST(PackageTrust, APinnedHashInstallsOnlyThatImageAndTheStatusNamesIt)
{
    Demo demo;
    auto hash = OutsideFile::sha256(demo.image()).hex;
    ASSERT_EQ(hash.length(), 64);
    // It has the full 64 digits, so the run gets as far as comparing hashes and ends with 27, not
    // with 64 as the malformed values below do.
    auto wrong = juce::String::repeatedString("0", 64);

    auto refused = demo.run({"--fresh", "--install", "--image", demo.image(), "--sha256", wrong, "--yes"});
    EXPECT_EQ(refused.status, 27) << refused.output;
    EXPECT_TRUE(refused.output.contains("has the SHA-256 " + hash + ", not the " + wrong)) << refused.output;
    EXPECT_TRUE(refused.output.contains("Nothing was installed.")) << refused.output;
    EXPECT_FALSE(refused.output.contains("Opening the disk image")) << "refused before anything is done";
    EXPECT_EQ(demo.run({"--status"}).status, 3);

    // Each is shorter than 64 characters; "0123" shows that being hexadecimal is not enough.
    for (auto* bad : {"xyz", "", "0123"})
    {
        auto usage = demo.run({"--install", "--image", demo.image(), "--sha256", bad, "--yes"});
        EXPECT_EQ(usage.status, 64) << bad << "\n" << usage.output;
        EXPECT_TRUE(usage.output.contains("--sha256 needs the disk image's SHA-256")) << usage.output;
    }

    // Either case is taken, as shasum prints lower case and others upper.
    auto installed =
        demo.run({"--install", "--image", demo.image(), "--sha256", hash.toUpperCase(), "--yes"});
    EXPECT_EQ(installed.status, 16) << installed.output;
    // The pin was given in upper case, yet the output must show the lower-case form, as contains()
    // heeds case.
    EXPECT_TRUE(installed.output.contains("Disk image SHA-256: " + hash)) << installed.output;

    auto status = demo.run({"--status", "--json"});
    // Parsing starts at the first brace, so text printed ahead of the JSON does no harm.
    auto json = juce::JSON::parse(status.output.fromFirstOccurrenceOf("{", true, false));
    EXPECT_EQ(json["installation"]["imageSha256"].toString(), hash) << status.output;
    EXPECT_EQ(json["installation"]["packageSha256"].toString().length(), 64) << status.output;
    auto signer = json["installation"]["signer"];
    EXPECT_EQ(signer["name"].toString(), "Avid Technology, Inc.") << status.output;
    EXPECT_EQ(signer["team"].toString(), "Q7X2M4K9PZ");
    EXPECT_TRUE(signer["expires"].toString().startsWith("2031-02-01T")) << status.output;
    EXPECT_TRUE(signer["expires"].toString().endsWith("+00:00")) << status.output;
    // isBool() comes first because a juce::var holding the text "true" also converts to true; the
    // JSON must hold a real boolean.
    EXPECT_TRUE(signer["timestamped"].isBool() && (bool)signer["timestamped"]) << status.output;
    EXPECT_TRUE(signer["trusted"].isBool() && (bool)signer["trusted"]) << status.output;
    EXPECT_TRUE(
        json["installation"]["signerText"].toString().contains("| Developer ID Installer: Avid Technology"))
        << "the record's line, kept for one release\n"
        << status.output;
    EXPECT_TRUE(
        demo.run({"--status"}).output.contains("Installed from: the disk image with SHA-256 " + hash));

    // Once it is removed, no installation is named.
    EXPECT_EQ(demo.run({"--remove", "--yes"}).status, 0);
    auto after = demo.run({"--status", "--json"});
    // A property that is absent, or null, reads as a void var.
    EXPECT_TRUE(
        juce::JSON::parse(after.output.fromFirstOccurrenceOf("{", true, false))["installation"].isVoid())
        << after.output;
}

TEST(PackageTrust, APackageOf4GiBIsNeverInstalledWhateverItsSignatureSays)
{
    // A sparse 4 GiB package in a stand-in image of a few kilobytes, signed (the simulated Mac's pkgutil
    // would say so): macOS up to 13.0 checks such a package's signature on other bytes than it installs.
    SandboxFolder huge;
    ASSERT_TRUE(makeFixture(huge.get(), {"--package-gib", "4"}));
    auto image = (huge / "003_Family_11.1.5.dmg").getFullPathName();

    // The first round merely repeats --yes, already among the arguments; the second shows that
    // --allow-untrusted does not lift this refusal, which stays 29.
    for (auto* option : {"--yes", "--allow-untrusted"})
    {
        SCOPED_TRACE(option);
        Demo demo;
        auto ran = demo.run({"--fresh", "--install", "--image", image, "--yes", option});
        EXPECT_EQ(ran.status, 29) << ran.output;
        EXPECT_TRUE(ran.output.contains("A package of 4 GiB or more is never installed")) << ran.output;
        EXPECT_TRUE(ran.output.contains("Nothing was installed.")) << ran.output;
        EXPECT_FALSE(ran.output.contains("Waiting for administrator")) << "never asked";
        EXPECT_FALSE(ran.output.contains("signed by")) << "its signature is not even shown";
        EXPECT_EQ(demo.run({"--status"}).status, 3) << "nothing installed";
    }
}
