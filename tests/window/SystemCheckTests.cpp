#include "engine/image/Download.h"
#include "engine/image/InstallerImage.h"
#include "support/SystemCases.h"
#include "support/TestSupport.h"
#include "window/MainComponent.h"
#include "window/pages/Pages.h"

#include <gtest/gtest.h>
#include <optional>

namespace
{
void PrintTo(const SystemCase& c, std::ostream* os)
{
    *os << c.name;
}

class IntroductionPageTest : public ::testing::TestWithParam<SystemCase>
{
protected:
    void SetUp() override
    {
        auto& c = GetParam();
        system.osType = c.osType;
        system.osName = c.osName;
        system.systemValues["hw.cputype"] = {c.cpuType.has_value(), c.cpuType.value_or(0x7777)};
        system.systemValues["sysctl.proc_translated"] = {c.translated.has_value(), c.translated.value_or(1)};
    }

    FakePlatform system;
    ScopedPlatform scope{system};
    ShownInWindow<MainComponent> shown;
};
} // namespace

TEST_P(IntroductionPageTest, DecidesAndExplains)
{
    auto& c = GetParam();
    auto& wizard = shown.content;

    wizard.nextButton.triggerClick();

    if (c.message == nullptr)
    {
        EXPECT_TRUE(runUntil([&] { return wizard.getCurrentPageIndex() == 1; }));
        pump();
        EXPECT_TRUE(findAlerts().isEmpty());
        return;
    }

    auto* alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->getName(), "Error");
    EXPECT_EQ(alertMessage(alert), c.message);
    EXPECT_EQ(alertButtons(alert), juce::StringArray("OK"));
    EXPECT_EQ(alert->getAlertType(), juce::MessageBoxIconType::QuestionIcon);
    EXPECT_EQ(wizard.getCurrentPageIndex(), 0);
    EXPECT_EQ(wizard.getCurrentPage()->title, "Introduction");

    if (juce::String(c.message).startsWith("macOS"))
    {
        EXPECT_EQ(system.systemValueReads["hw.cputype"], 0) << "the processor is not looked at";
    }

    // The box changes nothing; a second click checks again and opens a second box.
    answerAlert(alert, "OK");
    EXPECT_EQ(wizard.getCurrentPageIndex(), 0);
    EXPECT_FALSE(wizard.backButton.isEnabled());
    EXPECT_TRUE(wizard.nextButton.isEnabled());

    wizard.nextButton.triggerClick();
    wizard.nextButton.triggerClick();
    EXPECT_TRUE(runUntil([] { return findAlerts().size() == 2; }));
    EXPECT_EQ(findAlerts().size(), 2);
    EXPECT_EQ(wizard.getCurrentPageIndex(), 0);
}

INSTANTIATE_TEST_SUITE_P(Systems, IntroductionPageTest, ::testing::ValuesIn(systemCases),
                         [](const auto& info)
                         {
                             std::string name;
                             for (auto ch : std::string(info.param.name))
                                 if (std::isalnum((unsigned char)ch))
                                     name += ch;
                             return name;
                         });

TEST(IntroductionPageReads, TheProcessorDescriptionReadsAfresh)
{
    // The decision reads an ARM processor; the description's own read fails.
    struct ChangingPlatform : FakePlatform
    {
        bool readSystemValue(const char* name, int32_t& value) override
        {
            if (juce::String(name) == "hw.cputype" && cpuReads++ > 0)
                return false;
            return FakePlatform::readSystemValue(name, value);
        }
        int cpuReads = 0;
    } system;
    system.systemValues["hw.cputype"] = {true, 0x0100000C};
    ScopedPlatform scope(system);

    IntroductionPage page;
    EXPECT_FALSE(page.willNext());
    auto* alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alertMessage(alert), cpuRefused + "unknown CPU (hw.cputype=0x00000000).");
    EXPECT_EQ(system.cpuReads, 2);
}

namespace
{
struct VolumeCase
{
    const char* name;
    std::vector<const char*> folders, files;
    bool mounted;
};

const VolumeCase volumeCases[] = {
    {"exact", {"Avid 003 Family"}, {}, true},
    {"numbered copy", {"Avid 003 Family 1"}, {}, true},
    {"other case", {"AVID 003 FAMILY"}, {}, true},
    {"words around it", {"The Avid 003 Family Installer"}, {}, true},
    {"hidden folder", {".Avid 003 Family"}, {}, true},
    {"first two words only", {"Avid 003"}, {}, false},
    {"one letter changed", {"Avid 003 Famly"}, {}, false},
    {"plain file", {}, {"Avid 003 Family"}, false},
    {"one level deeper", {"Macintosh HD/Avid 003 Family"}, {}, false},
    {"among others", {"Macintosh HD", "Avid 003 Family", "Backup"}, {}, true},
    {"empty", {}, {}, false},
};
} // namespace

TEST(InstallerVolume, IsFoundByNameInTheVolumesFolder)
{
    for (auto& c : volumeCases)
    {
        SCOPED_TRACE(c.name);
        FakePlatform system;
        ScopedPlatform scope(system);

        for (auto* folder : c.folders)
            ASSERT_TRUE(system.volumes.getChildFile(folder).createDirectory());
        for (auto* file : c.files)
            ASSERT_TRUE(system.volumes.getChildFile(file).replaceWithText("not a volume"));

        EXPECT_EQ(isDMGMounted(), c.mounted);
        EXPECT_EQ(findInstallerVolume().exists(), c.mounted);
    }
}

TEST(InstallerVolume, MissingVolumesFolderIsNotMounted)
{
    FakePlatform system;
    ScopedPlatform scope(system);
    system.volumes.deleteRecursively();
    EXPECT_FALSE(isDMGMounted());
    EXPECT_EQ(findInstallerVolume(), juce::File());
}

TEST(InstallerVolume, FirstMatchInListingOrderIsTheVolume)
{
    FakePlatform system;
    ScopedPlatform scope(system);
    system.volumes.getChildFile("Avid 003 Family").createDirectory();
    system.volumes.getChildFile("Avid 003 Family 1").createDirectory();

    auto listed = system.volumes.findChildFiles(juce::File::findDirectories, false, "*");
    EXPECT_EQ(findInstallerVolume(), listed.getFirst());
}

TEST(LinuxPlatform, RealSystemIsRefusedOnTheFirstPage)
{
    IntroductionPage page;
    EXPECT_FALSE(page.willNext());
    auto* alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alertMessage(alert).startsWith("macOS Catalina or later is required.\n\nDetected: " +
                                               juce::SystemStats::getOperatingSystemName() + " (0x"));
}

TEST(Pages, RestartPageHasNoWayBackAndMountPageAlwaysLetsTheUserOn)
{
    for (auto mounted : {false, true})
    {
        SCOPED_TRACE(mounted ? "mounted" : "not mounted");
        FakePlatform system;
        ScopedPlatform scope(system);
        if (mounted)
            system.volumes.getChildFile("Avid 003 Family").createDirectory();

        ShownInWindow<MainComponent> shown;
        auto& wizard = shown.content;
        wizard.nextButton.triggerClick();
        wizard.nextButton.triggerClick();
        ASSERT_TRUE(runUntil([&] { return wizard.getCurrentPageIndex() == 2; }));
        EXPECT_TRUE(wizard.nextButton.isEnabled());
        EXPECT_TRUE(wizard.backButton.isEnabled());
        EXPECT_TRUE(wizard.cancelButton.isEnabled());

        // The pre-check page looks at the volume as it appears, but shows and allows the same either way.
        wizard.nextButton.triggerClick();
        ASSERT_TRUE(runUntil([&] { return wizard.getCurrentPageIndex() == 3; }));
        EXPECT_TRUE(wizard.nextButton.isEnabled());
        EXPECT_EQ(wizard.getCurrentPage()->title, "Ready To Install");
    }

    RestartPage restart;
    EXPECT_FALSE(restart.canBack());
}

TEST(IntroductionPageOnMacOS26, SaysTheInterfaceCannotWorkAndGoesOnOnlyWhenAskedTo)
{
    // The forms macOS 26 shows the program: its own version, and 16.0 under the compatibility setting.
    for (auto* version : {"26.0", "26.2", "16.0"})
    {
        SCOPED_TRACE(version);
        FakePlatform system;
        ScopedPlatform scope{system};
        system.osType = 0x100;
        system.osName = juce::String("Mac OSX ") + version;
        system.systemTexts["kern.osrelease"] = "25.2.0";
        ShownInWindow<MainComponent> shown;
        auto& wizard = shown.content;

        wizard.nextButton.triggerClick();
        auto* alert = waitForAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->getName(), "This Mac cannot use the 003 / 002");
        EXPECT_TRUE(alertMessage(alert).contains(
            "macOS 26 (Tahoe) and later no longer support FireWire, so the Avid 003 / 002 cannot be used on "
            "this "
            "Mac with any driver. macOS 15 (Sequoia) is the last macOS on which it works."))
            << alertMessage(alert);
        EXPECT_EQ(alertButtons(alert), juce::StringArray({"OK", IntroductionPage::installAnywayText}));

        // Return answers OK, the default: the wizard stays, and nothing is logged.
        EXPECT_TRUE(
            static_cast<juce::Component*>(alert)->keyPressed(juce::KeyPress(juce::KeyPress::returnKey)));
        ASSERT_TRUE(runUntil([] { return findAlerts().isEmpty(); }));
        pump();
        EXPECT_EQ(wizard.getCurrentPageIndex(), 0);
        EXPECT_FALSE(system.logs.getChildFile("install.log").exists());

        // Escape stays too.
        wizard.nextButton.triggerClick();
        alert = waitForAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_TRUE(
            static_cast<juce::Component*>(alert)->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
        ASSERT_TRUE(runUntil([] { return findAlerts().isEmpty(); }));
        pump();
        EXPECT_EQ(wizard.getCurrentPageIndex(), 0);

        // Only the explicit choice goes on, and the log says so.
        wizard.nextButton.triggerClick();
        alert = waitForAlert();
        ASSERT_NE(alert, nullptr);
        answerAlert(alert, IntroductionPage::installAnywayText);
        ASSERT_TRUE(runUntil([&] { return wizard.getCurrentPageIndex() == 1; }));
        auto log = system.logs.getChildFile("install.log").loadFileAsString();
        EXPECT_TRUE(log.contains("system check started")) << log;
        EXPECT_TRUE(log.contains("Result: Going on all the same: the user chose Install Anyway.")) << log;
    }
}
