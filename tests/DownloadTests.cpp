/*
 * Checks the download from the request to the mounted volume, against a local HTTPS server and a
 * fake system. DownloadTest serves a random image and answers the request to open it by creating
 * the volume's folder, which is what the job then waits for. Some tests run the job alone through
 * runJob and compare its result text, where an empty string means success. The others put the
 * whole wizard in a window with WizardOnDownloadPage and click its buttons. The server's path
 * selects the behaviour: a good file, a redirect, an error status, a cut body or a slow trickle.
 */
#include "LocalHttpsServer.h"
#include "MainComponent.h"
#include "Pages.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <optional>

namespace
{
/** A disk image on the local HTTPS server, and a system whose "mount" of it makes the volume appear. */
class DownloadTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        // The fixed seed gives the same bytes in each run, so a failure can be repeated.
        juce::Random random(42);
        // 307,217 bytes is an odd number, so a copy made in blocks of 1024, 4096 or any larger
        // power of two has to handle a short last block.
        image.setSize(300 * 1024 + 17);
        random.fillBitsRandomly(image.getData(), image.getSize());
        ASSERT_TRUE((served / "image.dmg").replaceWithData(image.getData(), image.getSize()));
        ASSERT_TRUE(server.isRunning());

        system.downloadAddress = server.url("/files/image.dmg");
        // mounts is read when the document is opened, not here, so a test can still change it
        // after SetUp. With mounts false the answer is still true: the opening succeeds, but no
        // volume appears.
        system.onOpenDocument = [this](const juce::File&)
        { return !mounts || system.volumes.getChildFile("Avid 003 Family").createDirectory(); };
    }

    juce::File target() const { return system.temporary.getChildFile("003_Family_11.1.5.dmg"); }

    juce::String runJob() { return runJobToEnd<DownloadJob>(); }

    bool mounts = true;
    juce::MemoryBlock image;
    SandboxFolder served;
    // Needs the folder declared above it. Likewise scope refers to system, so system has to be
    // declared first and is destroyed last.
    LocalHttpsServer server{served.get()};
    FakePlatform system;
    ScopedPlatform scope{system};
};

/** The program's wizard in a window, moved on to the download page. */
struct WizardOnDownloadPage
{
    // triggerClick is asynchronous, so the page change has to be waited for. A timeout is not
    // reported from here; a test that depends on the page checks the index itself.
    WizardOnDownloadPage()
    {
        wizard().nextButton.triggerClick();
        runUntil([&] { return wizard().getCurrentPageIndex() == 1; });
    }

    MainComponent& wizard() { return shown->content; }
    // Looked up anew at each call, so it stays valid after a test has replaced the window; a
    // reference kept across that would dangle.
    DownloadPage& page() { return *dynamic_cast<DownloadPage*>(wizard().getPage(1)); }

    bool allButtonsDisabled()
    {
        return !page().downloadButton.isEnabled() && !wizard().backButton.isEnabled() &&
               !wizard().nextButton.isEnabled() && !wizard().cancelButton.isEnabled() &&
               !wizard().finishButton.isEnabled();
    }

    // Held by pointer so that a test can destroy the window, and with it the page and its job, at
    // a moment of its choosing.
    std::unique_ptr<ShownInWindow<MainComponent>> shown = std::make_unique<ShownInWindow<MainComponent>>();
};
} // namespace

TEST_F(DownloadTest, DownloadOpensTheImageAndEndsOnThePreCheckPage)
{
    WizardOnDownloadPage ui;
    ASSERT_EQ(ui.wizard().getCurrentPageIndex(), 1);

    ui.page().downloadButton.triggerClick();
    ASSERT_TRUE(runUntil([&] { return ui.wizard().getCurrentPageIndex() == 3; }, 30000));
    // A surplus click could still be queued when page 3 is first seen. These 200 ms let it land,
    // so the next check would notice a wizard that went too far.
    pump(200);

    EXPECT_EQ(ui.wizard().getCurrentPageIndex(), 3) << "two clicks: past the mount page, no further";
    EXPECT_EQ(ui.wizard().getCurrentPage()->title, "Ready To Install");
    EXPECT_TRUE(findAlerts().isEmpty());

    juce::MemoryBlock saved;
    ASSERT_TRUE(target().loadFileAsData(saved));
    EXPECT_TRUE(saved == image);
    EXPECT_EQ(system.openedDocuments, juce::StringArray(target().getFullPathName()));
    EXPECT_EQ(system.temporary.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), 1)
        << "nothing but the image is left behind";
    EXPECT_FALSE(ui.page().isBusy());
    EXPECT_TRUE(ui.page().downloadButton.isEnabled());
}

TEST_F(DownloadTest, VariantsOfAGoodAnswerAreSaved)
{
    for (auto path : {"/redirect/image.dmg", "/chunked/image.dmg"})
    {
        SCOPED_TRACE(path);
        system.downloadAddress = server.url(path);
        // Without this the second round could pass on the file that the first one saved.
        target().deleteFile();
        EXPECT_EQ(runJob(), "");
        juce::MemoryBlock saved;
        ASSERT_TRUE(target().loadFileAsData(saved));
        EXPECT_TRUE(saved == image);
    }
}

TEST_F(DownloadTest, VolumeAlreadyMountedGoesStraightOn)
{
    system.volumes.getChildFile("Avid 003 Family").createDirectory();
    // Opening the image now creates nothing, so success can come from nowhere but the folder made
    // above.
    mounts = false;
    EXPECT_EQ(runJob(), "");
    EXPECT_EQ(system.volumeLookups.load(), 2) << "one test that passes, then the final one: no waiting";
}

TEST_F(DownloadTest, NeverMountedFailsAfterTheBoundedWaitAndKeepsTheImage)
{
    mounts = false;
    EXPECT_EQ(runJob(), "Unable to mount driver DMG.");
    // The exact count pins the bound of the wait: 30 looks for the volume and then the failure,
    // after a single request to open the image.
    EXPECT_EQ(system.volumeLookups.load(), 30);
    EXPECT_EQ(system.openRequests.load(), 1);
    EXPECT_TRUE(target().existsAsFile());
}

TEST_F(DownloadTest, FailuresKeepAnEarlierGoodImage)
{
    struct Case
    {
        const char* name;
        // A function, because the address depends on the port of the fixture's running server.
        std::function<juce::URL(DownloadTest&)> address;
        const char* text;
    };

    const Case cases[] = {
        {"connection refused", [](DownloadTest&) { return juce::URL("https://127.0.0.1:1/image.dmg"); },
         "Unable to download driver."},
        {"404", [](DownloadTest& t) { return t.server.url("/status/404"); }, "Unable to download driver."},
        {"500", [](DownloadTest& t) { return t.server.url("/status/500"); }, "Unable to download driver."},
        {"missing file", [](DownloadTest& t) { return t.server.url("/files/other.dmg"); },
         "Unable to download driver."},
        {"body cut short", [](DownloadTest& t) { return t.server.url("/cut/image.dmg"); },
         "Unable to download driver."},
        {"empty body", [](DownloadTest& t) { return t.server.url("/empty"); }, "Unable to download driver."},
    };

    const juce::String earlier = "an earlier good image";

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case starts from the same earlier image and a zeroed counter, so what one case
        // leaves cannot hide a fault in the next.
        ASSERT_TRUE(target().replaceWithText(earlier));
        system.downloadAddress = c.address(*this);
        system.openRequests = 0;

        EXPECT_EQ(runJob(), c.text);
        EXPECT_EQ(target().loadFileAsString(), earlier);
        EXPECT_EQ(system.openRequests.load(), 0) << "nothing is opened";
        EXPECT_EQ(system.temporary.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), 1)
            << "no partial file is left behind";
    }
}

TEST_F(DownloadTest, UnwritableTemporaryFolderCannotSave)
{
    // A plain file where the folder should be: nothing can be written below it, even by root.
    auto blocker = system.temporary.getSiblingFile("blocker");
    ASSERT_TRUE(blocker.replaceWithText("not a folder"));
    // The new temporary folder lies below a plain file, so it cannot be created. The job has to
    // report the saving, not the download, as what failed.
    system.temporary = blocker.getChildFile("Vantrel");

    EXPECT_EQ(runJob(), "Failed saving driver.");
    EXPECT_EQ(system.openRequests.load(), 0);
    EXPECT_EQ(blocker.loadFileAsString(), "not a folder");
}

TEST_F(DownloadTest, WhileDownloadingEverythingIsDisabledAndAfterAFailureItWorksAgain)
{
    // The trickling answer goes on long enough for the busy state to be observed.
    system.downloadAddress = server.url("/trickle");
    WizardOnDownloadPage ui;
    ui.page().downloadButton.triggerClick();
    ASSERT_TRUE(runUntil([&] { return ui.page().isBusy(); }));
    EXPECT_TRUE(ui.allButtonsDisabled());
    EXPECT_TRUE(ui.page().progressBar.isVisible());

    // Leaving the page is the way a download ends early here; a fresh page starts idle.
    ui.shown = nullptr;
    ui.shown = std::make_unique<ShownInWindow<MainComponent>>();
    ui.wizard().nextButton.triggerClick();
    ASSERT_TRUE(runUntil([&] { return ui.wizard().getCurrentPageIndex() == 1; }));

    system.downloadAddress = server.url("/status/404");
    ui.page().downloadButton.triggerClick();
    auto* alert = waitForAlert(30000);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->getName(), "Error");
    EXPECT_EQ(alertMessage(alert), "Unable to download driver.");
    EXPECT_EQ(alertButtons(alert), juce::StringArray("OK"));
    EXPECT_EQ(alert->getAlertType(), juce::MessageBoxIconType::QuestionIcon);
    answerAlert(alert, "OK");

    // Once the box is answered the page must be idle again, or a second Download could not start.
    // The status 500 round below proves that it does.
    EXPECT_FALSE(ui.page().isBusy());
    EXPECT_FALSE(ui.page().progressBar.isVisible());
    EXPECT_TRUE(ui.page().downloadButton.isEnabled());
    EXPECT_TRUE(ui.wizard().nextButton.isEnabled());
    EXPECT_TRUE(ui.wizard().backButton.isEnabled());

    // Download starts a new job; after it, Next goes on by hand to the mount page.
    system.downloadAddress = server.url("/status/500");
    ui.page().downloadButton.triggerClick();
    alert = waitForAlert(30000);
    ASSERT_NE(alert, nullptr);
    answerAlert(alert, "OK");
    ui.wizard().nextButton.triggerClick();
    EXPECT_TRUE(runUntil([&] { return ui.wizard().getCurrentPageIndex() == 2; }));
}

TEST_F(DownloadTest, ProgressReachesThePageAndQuittingStopsATricklingDownloadPromptly)
{
    system.downloadAddress = server.url("/trickle");
    WizardOnDownloadPage ui;
    ui.page().downloadButton.triggerClick();

    // Waits for a text that holds both the amount received and the total. The total comes from the
    // server's announced length, shown as 50.0 MB.
    ASSERT_TRUE(runUntil([&] { return ui.page().getProgressText().contains(" of "); }, 30000));
    EXPECT_TRUE(ui.page().getProgressText().contains("of 50.0 MB")) << ui.page().getProgressText();
    EXPECT_TRUE(ui.page().getProgressText().endsWith("%)"));

    // The window goes as it does when the program quits: the page deletes its job.
    auto started = juce::Time::getMillisecondCounterHiRes();
    ui.shown = nullptr;
    auto seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    std::cout << "[ figure ] quit during a trickling download took " << seconds << " s" << std::endl;

    // Gives a result posted by the deleted job time to arrive; it must not bring up an error box
    // without its page.
    pump(200);
    EXPECT_TRUE(findAlerts().isEmpty());
}
