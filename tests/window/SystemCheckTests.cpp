/*
 * Runs the wizard's first-page system check and the search for the mounted installer volume
 * against a FakePlatform, with one test left on the real system. A test fills the fake with its OS
 * name, system values, folders or list of attached images, puts it in force with a ScopedPlatform,
 * and then calls a function or clicks a button. Clicks are posted to the message loop, so the
 * window tests run the loop with runUntil or waitForAlert before they look at the page index or
 * the box. Where cases differ just in their data they are rows of a table, and each row gets a new
 * fake so that nothing carries over.
 */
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
// Follows the form of GoogleTest's PrintTo hook for printing a value, and writes just the case's
// name.
void PrintTo(const SystemCase& c, std::ostream* os)
{
    *os << c.name;
}

class IntroductionPageTest : public ::testing::TestWithParam<SystemCase>
{
protected:
    // The members exist before SetUp runs, so the window is already showing when the case's values
    // are filled in. The test therefore rests on the check reading the platform when "Next >" is
    // clicked, not when the page is built.
    void SetUp() override
    {
        auto& c = GetParam();
        system.osType = c.osType;
        system.osName = c.osName;
        // A value the case leaves out becomes a pair of false and a fallback number. A missing
        // cpuType is stored as {false, 0x7777}; a cpuType of 0x0100000C is stored as {true,
        // 0x0100000C}.
        system.systemValues["hw.cputype"] = {c.cpuType.has_value(), c.cpuType.value_or(0x7777)};
        system.systemValues["sysctl.proc_translated"] = {c.translated.has_value(), c.translated.value_or(1)};
    }

    // Keep this order. Members are destroyed in reverse, so the window goes first, then the scope
    // that refers to the fake, and the fake last.
    FakePlatform system;
    ScopedPlatform scope{system};
    ShownInWindow<MainComponent> shown;
};
} // namespace

TEST_P(IntroductionPageTest, DecidesAndExplains)
{
    auto& c = GetParam();
    auto& wizard = shown.content;

    // This posts the click; the check runs when the loop is pumped in either branch below.
    wizard.nextButton.triggerClick();

    if (c.message == nullptr)
    {
        EXPECT_TRUE(runUntil([&] { return wizard.getCurrentPageIndex() == 1; }));
        // One more turn of the loop gives a late box the chance to open. Without it the check for
        // no alerts could pass too early.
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

    // A refusal that begins with "macOS" is about the system version. That is judged first, so the
    // count of processor reads must still be zero.
    if (juce::String(c.message).startsWith("macOS"))
    {
        EXPECT_EQ(system.systemValueReads["hw.cputype"], 0) << "the processor is not looked at";
    }

    // The box changes nothing; a second click checks again and opens a second box.
    answerAlert(alert, "OK");
    EXPECT_EQ(wizard.getCurrentPageIndex(), 0);
    EXPECT_FALSE(wizard.backButton.isEnabled());
    EXPECT_TRUE(wizard.nextButton.isEnabled());

    // Both clicks are posted before the loop runs again, and each is handled by itself. An open
    // box does not swallow the second click, so two boxes stand side by side; the first box was
    // answered above and is not counted.
    wizard.nextButton.triggerClick();
    wizard.nextButton.triggerClick();
    EXPECT_TRUE(runUntil([] { return findAlerts().size() == 2; }));
    EXPECT_EQ(findAlerts().size(), 2);
    EXPECT_EQ(wizard.getCurrentPageIndex(), 0);
}

INSTANTIATE_TEST_SUITE_P(Systems, IntroductionPageTest, ::testing::ValuesIn(systemCases),
                         [](const auto& info)
                         {
                             // GoogleTest takes only letters, digits and underscores in a
                             // parameter's name, so the rest is dropped: "a b-1" would become
                             // "ab1". Names must also be unique, so two cases may not differ in
                             // spaces or punctuation alone.
                             std::string name;
                             // The cast to unsigned char matters in the loop below, because
                             // std::isalnum is undefined for a negative char.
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
            // The counter goes up only for hw.cputype, since && stops at another name. The first
            // read sees 0 and falls through to the fake; the second sees 1 and fails.
            if (juce::String(name) == "hw.cputype" && cpuReads++ > 0)
                return false;
            return FakePlatform::readSystemValue(name, value);
        }
        int cpuReads = 0;
    } system;
    // The first read gets this value, and the decision is made on it.
    system.systemValues["hw.cputype"] = {true, 0x0100000C};
    ScopedPlatform scope(system);

    IntroductionPage page;
    EXPECT_FALSE(page.willNext());
    auto* alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    // The text shows zero and not 0x0100000C, which proves that the description does not reuse the
    // number from the decision.
    EXPECT_EQ(alertMessage(alert), cpuRefused + "unknown CPU (hw.cputype=0x00000000).");
    EXPECT_EQ(system.cpuReads, 2);
}

namespace
{
struct VolumeCase
{
    const char* name;
    // Paths below the fake's volumes folder. One with a slash creates its parent folder too.
    std::vector<const char*> folders, files;
    // The expected answer, not something to set up.
    bool mounted;
};

// Together the rows fix the rule for a match by name: a directory lying directly in the volumes
// folder, whose name contains all three words in any letter case, with or without text around
// them. The search does not go down into a folder that does not match.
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

TEST(InstallerVolume, WithNoImageKnownIsAVolumeOfTheUsersOwnImageFoundByItsName)
{
    // The fake lists each folder in the volumes folder as the mount point of an image of this user's.
    for (auto& c : volumeCases)
    {
        SCOPED_TRACE(c.name);
        FakePlatform system;
        ScopedPlatform scope(system);

        for (auto* folder : c.folders)
            ASSERT_TRUE(system.volumes.getChildFile(folder).createDirectory());
        for (auto* file : c.files)
            ASSERT_TRUE(system.volumes.getChildFile(file).replaceWithText("not a volume"));

        // Both functions must agree for each row, as one answers yes or no and the other gives the
        // folder.
        EXPECT_EQ(isDMGMounted(), c.mounted);
        EXPECT_EQ(findInstallerVolume().exists(), c.mounted);
    }
}

TEST(InstallerVolume, IsTheOpenedImagesOwnMountPointAndNeverAnotherUsers)
{
    // What hdiutil info lists, and which volume is the installer's: the image this program opened, found
    // by its file; with none known, one of this user's own images.
    enum class Image
    {
        opened,             // the image this program had the system open
        openedThroughALink, // the same file, listed under another spelling of its path
        usersOwn,           // another image file of this user's
        anotherUsers,       // in a folder of another user's, which this user cannot look into
        notAFile            // a folder where hdiutil says the image is
    };

    struct Attached
    {
        Image image;
        const char* volume;  // its mount point, in the volumes folder
        bool mounted = true; // false: the folder has gone (detached meanwhile)
    };

    struct Case
    {
        const char* name;
        bool imageKnown;
        std::vector<Attached> attached;
        const char* found; // nullptr: none
    };

    // In the rows with a known image, an image that is not listed or whose folder has gone must
    // give nothing. Falling back to the search by name there would return the volume of a
    // different image.
    const Case cases[] = {
        {"the opened image's own volume, though another user's of that name came first",
         true,
         {{Image::anotherUsers, "Avid 003 Family"}, {Image::opened, "Avid 003 Family 1"}},
         "Avid 003 Family 1"},
        {"the opened image, listed under another spelling of its path",
         true,
         {{Image::openedThroughALink, "Avid 003 Family"}},
         "Avid 003 Family"},
        {"the opened image, whatever its volume is called", true, {{Image::opened, "Untitled"}}, "Untitled"},
        {"the opened image not mounted yet: another user's volume is not it",
         true,
         {{Image::anotherUsers, "Avid 003 Family"}},
         nullptr},
        {"the opened image not mounted yet: the user's other image is not it either",
         true,
         {{Image::usersOwn, "Avid 003 Family"}},
         nullptr},
        {"the opened image's volume gone", true, {{Image::opened, "Avid 003 Family", false}}, nullptr},
        {"no image known: the user's own image's volume",
         false,
         {{Image::anotherUsers, "Avid 003 Family"}, {Image::usersOwn, "Avid 003 Family 1"}},
         "Avid 003 Family 1"},
        {"no image known: only another user's volume",
         false,
         {{Image::anotherUsers, "Avid 003 Family"}},
         nullptr},
        {"no image known: the user's image of another name", false, {{Image::usersOwn, "Backup"}}, nullptr},
        {"no image known: a folder listed as the image",
         false,
         {{Image::notAFile, "Avid 003 Family"}},
         nullptr},
        {"nothing attached", false, {}, nullptr},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        FakePlatform system;
        ScopedPlatform scope(system);
        SandboxFolder images;
        auto opened = images / "003_Family_11.1.5.dmg";
        ASSERT_TRUE(opened.create());
        // The link points back to its own folder, so link/003_Family_11.1.5.dmg and the file
        // beside the link are one file under two paths. Comparing the paths as text would miss
        // that.
        ASSERT_TRUE(images.get().createSymbolicLink(images / "link", true));
        ASSERT_TRUE((images / "Other.dmg").create());
        std::vector<SimulatedDiskImages::Attached> listed;

        for (auto& attached : c.attached)
        {
            auto volume = system.volumes.getChildFile(attached.volume);

            // A volume that is not mounted is still listed below, but its folder does not exist.
            if (attached.mounted)
            {
                ASSERT_TRUE(volume.createDirectory());
            }

            // The last branch takes whatever is not named before it, so a new Image value needs
            // its own branch here or it will count as another user's.
            auto image = attached.image == Image::opened               ? opened
                         : attached.image == Image::openedThroughALink ? images / "link/003_Family_11.1.5.dmg"
                         : attached.image == Image::usersOwn           ? images / "Other.dmg"
                         : attached.image == Image::notAFile           ? images.get()
                                                             : juce::File("/Users/someone-else/x.dmg");
            listed.push_back({image, volume});
        }

        system.attachedImages = listed;
        // An empty juce::File means that no image is known, which switches the search to the
        // user's own images.
        auto found = findInstallerVolume(c.imageKnown ? opened : juce::File());
        EXPECT_EQ(found, c.found == nullptr ? juce::File() : system.volumes.getChildFile(c.found));
    }

    // An answer that cannot be read, or none: no volume.
    FakePlatform system;
    ScopedPlatform scope(system);
    // The folder has a matching name, so a search that looked at folder names alone would find it
    // and fail the test.
    ASSERT_TRUE(system.volumes.getChildFile("Avid 003 Family").createDirectory());

    // The first answer has a status of 0 but text that is no list, so the status alone must not be
    // trusted. The second is a ToolRun with nothing set.
    for (auto& answer : {ranWithStatus(0, "hdiutil: info failed - no such thing"), ToolRun()})
    {
        system.attachedImagesAnswer = answer;
        EXPECT_EQ(findInstallerVolume(), juce::File());
    }
}

TEST(InstallerVolume, MissingVolumesFolderIsNotMounted)
{
    FakePlatform system;
    ScopedPlatform scope(system);
    // The folder itself is removed, not just emptied, so listing it has nothing to work on.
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

    // Both folders match, and the order in which a file system lists them is not fixed. The
    // expected volume is therefore taken from the same kind of listing and not written down.
    auto listed = system.volumes.findChildFiles(juce::File::findDirectories, false, "*");
    EXPECT_EQ(findInstallerVolume(), listed.getFirst());
}

TEST(LinuxPlatform, RealSystemIsRefusedOnTheFirstPage)
{
    // No ScopedPlatform is set here, so the page asks the system the test runs on. That has to be
    // one which is not macOS.
    IntroductionPage page;
    EXPECT_FALSE(page.willNext());
    auto* alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    // The comparison stops at "(0x" because the number that follows depends on the system.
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
        // Two posted clicks lead from page 0 over the download page to index 2.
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

    // Checked on a page made by itself, as the wizard reaches this page only after a successful
    // installation.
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
        // Kernel release 25 belongs to macOS 26. It stays the same in each round, so the round
        // named 16.0 still describes a macOS 26 system.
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
        EXPECT_EQ(alertButtons(alert), juce::StringArray({IntroductionPage::installAnywayText, "OK"}));

        // Return answers OK, the default: the wizard stays, and nothing is logged.
        EXPECT_TRUE(
            static_cast<juce::Component*>(alert)->keyPressed(juce::KeyPress(juce::KeyPress::returnKey)));
        ASSERT_TRUE(runUntil([] { return findAlerts().isEmpty(); }));
        // The box may be gone before its answer has been acted on, so the loop runs once more
        // before the page and the log are checked.
        pump();
        EXPECT_EQ(wizard.getCurrentPageIndex(), 0);
        EXPECT_FALSE(system.logs.getChildFile("install.log").exists());

        // Escape stays too.
        wizard.nextButton.triggerClick();
        // Each click opens a new box. The earlier pointer must not be used again once its box has
        // closed.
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
        // The log is read as soon as the page has changed, so the entry has to be written by then.
        auto log = system.logs.getChildFile("install.log").loadFileAsString();
        EXPECT_TRUE(log.contains("system check started")) << log;
        EXPECT_TRUE(log.contains("Result: Going on all the same: the user chose Install Anyway.")) << log;
    }
}
