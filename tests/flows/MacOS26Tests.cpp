// The real program (vantrel-demo's command line, as a process) on a simulated macOS 26 in each form the
// program may see it (26.0, 26.2, and 16.0 under the compatibility setting, with the matching kernel
// release): it installs nothing unless told to, says why, reads the new state, and removes what an
// installation all the same left. On 15 nothing changes; 10.16, what 11 and later show under that setting,
// is 11.

#include "simulation/Sandbox.h"
#include "support/DemoRun.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
// Runs the demo program as a chain of commands in one Demo and judges each by its exit status and
// by phrases in its output. Commands after the first leave out --fresh, so they work on what the
// earlier ones left: refusal, forced installation, status, removal, status again. Their order
// therefore matters. The second test takes the install and status steps on 15.1 as the contrast.
const char* const noFireWire = "macOS 26 (Tahoe) and later no longer support FireWire, so the Avid 003 / 002 "
                               "cannot be used on this Mac with any driver. macOS 15 (Sequoia) is the last "
                               "macOS on which it works.";
} // namespace

TEST(DemoOnMacOS26, RefusesUnlessToldInstallsAllTheSameReadsItsStateAndRemoves)
{
    for (auto* version : {"26.0", "26.2", "16.0"})
    {
        SCOPED_TRACE(version);
        Demo demo;

        auto refused =
            demo.run({"--fresh", "--macos", version, "--install", "--image", demo.image(), "--yes"});
        EXPECT_EQ(refused.status, 10) << refused.output;
        EXPECT_TRUE(refused.output.contains(noFireWire)) << refused.output;
        EXPECT_TRUE(refused.output.contains("To install all the same, give --allow-unsupported-macos."))
            << refused.output;
        EXPECT_FALSE(refused.output.contains("Opening the disk image")) << "nothing is done";

        auto status = demo.run({"--macos", version, "--status", "--json"});
        EXPECT_EQ(status.status, 6) << status.output;
        auto json = juce::JSON::parse(status.output.fromFirstOccurrenceOf("{", true, false));
        EXPECT_EQ(json["state"].toString(), "unsupported-macos") << status.output;
        EXPECT_FALSE((bool)json["macOSHasFireWire"]);

        // All the same: installed, and macOS finds its FireWire family missing.
        auto anyway = demo.run(
            {"--macos", version, "--install", "--image", demo.image(), "--yes", "--allow-unsupported-macos"});
        EXPECT_EQ(anyway.status, 17) << anyway.output;
        EXPECT_TRUE(anyway.output.contains("Installing all the same (--allow-unsupported-macos)."))
            << anyway.output;
        EXPECT_TRUE(
            anyway.output.contains("it needs Apple's FireWire support (com.apple.iokit.IOFireWireFamily)"))
            << anyway.output;
        EXPECT_FALSE(anyway.output.containsIgnoreCase("adapter")) << anyway.output;

        auto text = demo.run({"--macos", version, "--status"});
        EXPECT_EQ(text.status, 6) << text.output;
        EXPECT_TRUE(text.output.contains("State: unsupported-macos")) << text.output;
        EXPECT_TRUE(text.output.contains("remove it (Vantrel --remove).")) << text.output;
        EXPECT_TRUE(
            text.output.contains("Last load request: missing dependency (com.apple.iokit.IOFireWireFamily "
                                 "was not found)"))
            << text.output;
        EXPECT_FALSE(text.output.containsIgnoreCase("adapter")) << text.output;

        auto removed = demo.run({"--macos", version, "--remove", "--yes"});
        EXPECT_EQ(removed.status, 0) << removed.output;
        auto after = demo.run({"--macos", version, "--status", "--json"});
        EXPECT_EQ(after.status, 6) << after.output;
        EXPECT_TRUE(after.output.contains("\"present\": false")) << after.output;
        EXPECT_FALSE(after.output.contains("\"present\": true")) << after.output;
    }
}

TEST(DemoOnMacOS26, On15NothingChanges)
{
    Demo demo;
    auto installed = demo.run({"--fresh", "--macos", "15.1", "--install", "--image", demo.image(), "--yes"});
    EXPECT_EQ(installed.status, 16) << "installed, macOS waits for the approval\n" << installed.output;
    EXPECT_FALSE(installed.output.contains("FireWire")) << installed.output;

    auto status = demo.run({"--macos", "15.1", "--status", "--json"});
    // The same state has a different number for each command: 16 from --install, 1 from --status.
    EXPECT_EQ(status.status, 1) << status.output;
    auto json = juce::JSON::parse(status.output.fromFirstOccurrenceOf("{", true, false));
    EXPECT_EQ(json["state"].toString(), "waiting-for-approval") << status.output;
    EXPECT_TRUE((bool)json["macOSHasFireWire"]);
}

TEST(DemoUnderTheCompatibilitySetting, TenSixteenIsMacOS11AndUsesKmutil)
{
    // macOS 11 shows a program built with an older SDK (or run under SYSTEM_VERSION_COMPAT=1) the version
    // 10.16; the simulated Mac's kernel says Darwin 20, as 11's does.
    Demo demo;
    auto installed = demo.run({"--fresh", "--macos", "10.16", "--install", "--image", demo.image(), "--yes"});
    EXPECT_EQ(installed.status, 16) << "installed, macOS waits for the approval\n" << installed.output;
    EXPECT_TRUE(installed.output.contains(
        juce::String::fromUTF8("System Preferences \xe2\x86\x92 Security & Privacy")))
        << installed.output;

    auto commands = getSandboxCommandLog(demo.root()).loadFileAsString();
    EXPECT_TRUE(commands.contains("kmutil load -p ")) << commands;
    EXPECT_FALSE(commands.contains("kextload ")) << "10.16 is no 10.x:\n" << commands;

    auto log = demo.root().getSiblingFile("Logs/Vantrel/install.log").loadFileAsString();
    EXPECT_TRUE(log.contains("macOS version: 11 (shown as 10.16)")) << log;
}
