// vantrel-demo's simulated Mac between runs: what a second copy in the same home keeps, and what --fresh
// and a (simulated) restart clear.

#include "simulation/SimulatedPlatform.h"
#include "support/DemoRun.h"

#include <gtest/gtest.h>

TEST(DemoSandbox, AnotherCopyKeepsTheFirstsDiskImageOpenAndOnlyFreshClearsIt)
{
    Demo demo;
    ASSERT_EQ(demo.run({"--fresh", "--status"}).status, 3) << "nothing installed yet";

    // The first copy has opened the disk image (its volume stands in the sandbox's volumes folder).
    auto volume = demo.root().getSiblingFile("Volumes").getChildFile("Avid 003 Family");
    ASSERT_TRUE(volume.getChildFile("Avid 003 Family Installer.pkg").create());

    auto second = demo.run({"--status"});
    EXPECT_EQ(second.status, 3) << second.output;
    EXPECT_TRUE(volume.isDirectory()) << "a second copy left the first one's volume alone";

    auto fresh = demo.run({"--fresh", "--status"});
    EXPECT_EQ(fresh.status, 3) << fresh.output;
    EXPECT_FALSE(volume.exists()) << "--fresh clears the sandbox";
}

TEST(DemoSandbox, ARestartEjectsTheDiskImageAndTheMacStartsAgain)
{
    SandboxFolder sandbox;
    SimulatedPlatform mac{sandbox.get(), juce::URL("https://127.0.0.1:9/none.dmg")};
    auto volume = mac.getVolumesFolder().getChildFile("Avid 003 Family");
    ASSERT_TRUE(volume.createDirectory());
    auto before = mac.getBootTime();

    ASSERT_TRUE(mac.requestRestart().wasOk());
    EXPECT_FALSE(volume.exists());
    EXPECT_TRUE(mac.getVolumesFolder().isDirectory());
    ASSERT_TRUE(mac.getBootTime().has_value() && before.has_value());
    EXPECT_GE(*mac.getBootTime(), *before);
}
