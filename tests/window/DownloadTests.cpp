// Getting the disk image in the wizard: the download page and its job against a local HTTPS server (every
// outcome, stalls at each point, a full disk, cancelling), the image the user chose, and the wait for the
// volume. (One file: every case stands on the same fixture, a server and a system whose "mount" makes
// the volume appear.)

#include "engine/image/InstallerImage.h"
#include "support/LocalHttpsServer.h"
#include "support/TestSupport.h"
#include "support/UdifTrailer.h"
#include "window/MainComponent.h"
#include "window/pages/Pages.h"

#include <csignal>
#include <future>
#include <gtest/gtest.h>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
/** Random bytes that end, as a UDIF disk image does, in its 512-byte trailer. */
juce::MemoryBlock makeDiskImage(size_t size, int seed)
{
    juce::MemoryBlock image(size);
    juce::Random(seed).fillBitsRandomly(image.getData(), image.getSize());
    writeUdifTrailer(static_cast<char*>(image.getData()) + size - 512, size);
    return image;
}

/** A disk image on the local HTTPS server, and a system whose "mount" of it makes the volume appear. */
class DownloadTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        image = makeDiskImage(300 * 1024 + 17, 42);
        ASSERT_TRUE((served / "image.dmg").replaceWithData(image.getData(), image.getSize()));
        ASSERT_TRUE(server.isRunning());

        system.downloadAddress = server.url("/files/image.dmg");
        system.onOpenDocument = [this](const juce::File&)
        { return !mounts || system.volumes.getChildFile("Avid 003 Family").createDirectory(); };
    }

    void TearDown() override
    {
        verified.open();

        if (mounter.joinable())
            mounter.join();
    }

    /** As the system does after verifying the image: the volume appears a while after the open request,
        here once the job has looked for it twice in vain, and the gate, when given, is open. */
    void mountsAfterAWhile(Gate* gate = nullptr)
    {
        system.onOpenDocument = [this, gate](const juce::File&)
        {
            auto lookups = system.volumeLookups.load();
            mounter = std::thread(
                [this, lookups, gate]
                {
                    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);

                    while (system.volumeLookups.load() < lookups + 2 &&
                           std::chrono::steady_clock::now() < end)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));

                    if (gate != nullptr)
                        gate->wait();

                    system.volumes.getChildFile("Avid 003 Family").createDirectory();
                });
            return true;
        };
    }

    juce::File target() const { return system.temporary.getChildFile("003_Family_11.1.5.dmg"); }

    /** Runs a job with these limits to its end and returns its result; progress is collected. */
    /** What the page shows first: empty when the image opened. */
    juce::String runJob(DownloadJob::Limits limits = {}) { return runJobFor(limits).headline(); }

    ImageOutcome runJobFor(DownloadJob::Limits limits = {})
    {
        std::optional<ImageOutcome> result;
        phases.clear();
        DownloadJob job([&](const ImageOutcome& outcome) { result = outcome; },
                        [this](const DownloadJob::Progress& progress)
                        {
                            std::lock_guard<std::mutex> lock(system.mutex);
                            phases.push_back(progress.phase);
                        },
                        limits);
        job.startThread();
        EXPECT_TRUE(runUntil([&] { return result.has_value(); }, 60000)) << "the job ends";
        return result.value_or(ImageOutcome{ImageOutcome::Kind::cancelled, {}, {}, {}});
    }

    /** What the download left in the temporary folder (the lock that keeps other copies out aside). */
    int filesInTemporaryFolder() const
    {
        auto files = system.temporary.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*");
        return files - (system.temporary.getChildFile("vantrel.lock").existsAsFile() ? 1 : 0);
    }

    bool mounts = true;
    Gate verified; // the system has verified the image (mountsAfterAWhile)
    juce::MemoryBlock image;
    SandboxFolder served;
    LocalHttpsServer server{served.get()};
    FakePlatform system;
    ScopedPlatform scope{system};
    std::vector<DownloadJob::Progress::Phase> phases;
    std::thread mounter;
};

/** The program's wizard in a window, moved on to the download page. */
struct WizardOnDownloadPage
{
    WizardOnDownloadPage()
    {
        wizard().nextButton.triggerClick();
        EXPECT_TRUE(runUntil([&] { return wizard().getCurrentPageIndex() == 1; }));
    }

    MainComponent& wizard() { return shown->content; }
    DownloadPage& page() { return *dynamic_cast<DownloadPage*>(wizard().getPage(1)); }

    bool allButCancelDisabled()
    {
        return !page().downloadButton.isEnabled() && !wizard().backButton.isEnabled() &&
               !wizard().nextButton.isEnabled() && !wizard().finishButton.isEnabled();
    }

    std::unique_ptr<ShownInWindow<MainComponent>> shown = std::make_unique<ShownInWindow<MainComponent>>();
};

using Phase = DownloadJob::Progress::Phase;
} // namespace

TEST_F(DownloadTest, DownloadOpensTheImageAndEndsOnThePreCheckPage)
{
    WizardOnDownloadPage ui;
    ASSERT_EQ(ui.wizard().getCurrentPageIndex(), 1);

    ui.page().downloadButton.triggerClick();
    ASSERT_TRUE(runUntil([&] { return ui.wizard().getCurrentPageIndex() == 3; }, 30000));
    pump(200);

    EXPECT_EQ(ui.wizard().getCurrentPageIndex(), 3) << "two clicks: past the mount page, no further";
    EXPECT_EQ(ui.wizard().getCurrentPage()->title, "Ready To Install");
    EXPECT_TRUE(findAlerts().isEmpty());

    juce::MemoryBlock saved;
    ASSERT_TRUE(target().loadFileAsData(saved));
    EXPECT_TRUE(saved == image);
    EXPECT_EQ(system.openedDocuments, juce::StringArray(target().getFullPathName()));
    EXPECT_EQ(filesInTemporaryFolder(), 1) << "nothing but the image is left behind";
    EXPECT_FALSE(ui.page().isBusy());
    EXPECT_TRUE(ui.page().downloadButton.isEnabled());
}

/** The two ways the program makes its requests: this platform's own (libcurl, on Linux) and JUCE's
    stream, which the macOS build uses (there over NSURLSession). Everything a download promises holds for
    both. */
const std::pair<const char*, bool> requestKinds[] = {{"this platform's requests", false},
                                                     {"JUCE's stream", true}};

TEST_F(DownloadTest, VariantsOfAGoodAnswerAreSaved)
{
    for (auto& [kind, juceRequests] : requestKinds)
    {
        system.useJuceRequests = juceRequests;

        for (auto path : {"/redirect/image.dmg", "/redirect-abs/image.dmg", "/chunked/image.dmg",
                          "/identity-only/image.dmg"})
        {
            SCOPED_TRACE(juce::String(kind) + ", " + path);
            system.downloadAddress = server.url(path);
            target().deleteFile();
            EXPECT_EQ(runJob(), "");
            juce::MemoryBlock saved;
            ASSERT_TRUE(target().loadFileAsData(saved));
            EXPECT_TRUE(saved == image);
        }

        EXPECT_EQ(phases.front(), Phase::receiving) << "from the first byte on";
        EXPECT_EQ(phases.back(), Phase::opening);
    }
}

TEST_F(DownloadTest, ASlowButLiveLinkIsNeverCut)
{
    // 2 KiB at about 400 B/s: five seconds, never silent for long, against a silence limit of 1.5 s.
    DownloadJob::Limits limits;
    limits.silence = 1500;
    image = makeDiskImage(2048, 11);
    ASSERT_TRUE((served / "image.dmg").replaceWithData(image.getData(), image.getSize()));
    system.downloadAddress = server.url("/slow/image.dmg");

    for (auto& [kind, juceRequests] : requestKinds)
    {
        SCOPED_TRACE(kind);
        system.useJuceRequests = juceRequests;
        target().deleteFile();

        std::vector<juce::int64> seen;
        std::optional<ImageOutcome> result;
        DownloadJob job([&](const ImageOutcome& outcome) { result = outcome; },
                        [&](const DownloadJob::Progress& progress)
                        {
                            std::lock_guard<std::mutex> lock(system.mutex);

                            if (progress.phase == Phase::receiving)
                                seen.push_back(progress.received);
                        },
                        limits);
        job.startThread();
        ASSERT_TRUE(runUntil([&] { return result.has_value(); }, 60000));
        EXPECT_TRUE(result->succeeded()) << result->download.describe();

        juce::MemoryBlock saved;
        ASSERT_TRUE(target().loadFileAsData(saved));
        EXPECT_TRUE(saved == image);

        std::lock_guard<std::mutex> lock(system.mutex);
        ASSERT_FALSE(seen.empty());
        EXPECT_LE(seen.front(), 256) << "the first bytes are shown as they arrive, not a whole chunk later";
        EXPECT_GE(seen.size(), 4u) << "and the rest as they come";
    }
}

TEST_F(DownloadTest, VolumeAlreadyMountedGoesStraightOn)
{
    system.volumes.getChildFile("Avid 003 Family").createDirectory();
    mounts = false;
    EXPECT_EQ(runJob(), "");
    EXPECT_EQ(system.volumeLookups.load(), 2) << "one test that passes, then the final one: no waiting";
}

TEST_F(DownloadTest, AnotherUsersVolumeOfTheSameNameIsNotTheOpenedImagesAndIsNotWaitedFor)
{
    // Another user has the installer's image open, from a folder of theirs; this program's own image does
    // not mount: its volume is not there, whatever the volumes folder holds.
    auto theirs = system.volumes.getChildFile("Avid 003 Family");
    ASSERT_TRUE(theirs.createDirectory());
    system.attachedImages = std::vector<SimulatedDiskImages::Attached>{
        {juce::File("/Users/someone-else/Downloads/003_Family_11.1.5.dmg"), theirs}};
    mounts = false;
    DownloadJob::Limits limits;
    limits.mount = 500;

    auto outcome = runJobFor(limits);
    EXPECT_EQ(outcome.headline(), "Unable to mount driver DMG.");
    EXPECT_GE(system.attachedImagesLookups.load(), 2) << "looked while it waited";

    // Once its own image is mounted beside it, that one is the volume.
    auto ours = system.volumes.getChildFile("Avid 003 Family 1");
    ASSERT_TRUE(ours.createDirectory());
    system.attachedImages->push_back({target(), ours});
    EXPECT_EQ(runJob(limits), "");
    EXPECT_EQ(findInstallerVolume(target()), ours);
}

TEST_F(DownloadTest, AVolumeThatTakesItsTimeIsWaitedFor)
{
    // The system verifies the image first: the volume appears a while after the open request.
    mountsAfterAWhile();

    EXPECT_EQ(runJob(), "");
    EXPECT_GE(system.volumeLookups.load(), 3) << "looked, waited, looked again";
}

TEST_F(DownloadTest, NeverMountedFailsAfterTheWholeWaitAndKeepsTheImage)
{
    mounts = false;
    DownloadJob::Limits limits;
    limits.mount = 1500;

    auto started = juce::Time::getMillisecondCounter();
    EXPECT_EQ(runJob(limits), "Unable to mount driver DMG.");
    EXPECT_GE(juce::Time::getMillisecondCounter() - started, 1500u) << "the whole wait";
    EXPECT_EQ(system.openRequests.load(), 1);
    EXPECT_TRUE(target().existsAsFile());
    EXPECT_EQ(DownloadJob::Limits().mount, 120000) << "a real Mac may take its time";
}

TEST_F(DownloadTest, QuittingDuringTheWaitForTheVolumeEndsItAtOnce)
{
    mounts = false; // the volume never appears: the job waits its whole two minutes unless stopped
    std::atomic<bool> opening{false};
    auto job = std::make_unique<DownloadJob>([](const ImageOutcome&) {},
                                             [&](const DownloadJob::Progress& progress)
                                             {
                                                 if (progress.phase == Phase::opening)
                                                     opening = true;
                                             });
    job->startThread();
    ASSERT_TRUE(runUntil([&] { return opening.load(); }, 60000));

    // Deleting the job is what closing the window or quitting does.
    auto deleted = std::async(std::launch::async, [&] { job = nullptr; });
    EXPECT_EQ(deleted.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "the wait did not end";
    deleted.wait();
}

TEST_F(DownloadTest, FailuresKeepAnEarlierGoodImage)
{
    using Kind = DownloadOutcome::Kind;

    struct Case
    {
        const char* name;
        juce::String path; // empty: a refused connection
        Kind kind;
        const char* cause; // what the cause says, in the error box and the log
    };

    const Case cases[] = {
        {"connection refused", {}, Kind::couldNotConnect, "Could not connect to the server 127.0.0.1"},
        {"404", "/status/404", Kind::httpStatus, "answered 404 (Not Found)"},
        {"500", "/status/500", Kind::httpStatus, "answered 500 (Internal Server Error)"},
        {"missing file", "/files/other.dmg", Kind::httpStatus, "answered 404 (Not Found)"},
        {"body cut short", "/cut/image.dmg", Kind::brokenOff, "The download broke off after"},
        {"empty body", "/empty", Kind::notDiskImage, "is not a disk image"},
        {"a page served with 200", "/page", Kind::notDiskImage, "is not a disk image"},
        {"a file that is no disk image", "/files/notes.txt", Kind::notDiskImage, "is not a disk image"},
        {"a redirect that leaves https", "/redirect-http/image.dmg", Kind::redirectRefused, "not https"},
        {"more redirects than allowed", "/redirect-loop/0", Kind::redirectRefused, "more than 5 times"},
    };

    ASSERT_TRUE((served / "notes.txt").replaceWithText(juce::String::repeatedString("not an image\n", 100)));
    const juce::String earlier = "an earlier good image";
    auto log = system.logs.getChildFile("install.log");

    for (auto& [kind, juceRequests] : requestKinds)
        for (auto& c : cases)
        {
            SCOPED_TRACE(juce::String(kind) + ", " + c.name);
            system.useJuceRequests = juceRequests;
            ASSERT_TRUE(target().replaceWithText(earlier));
            system.downloadAddress =
                c.path.isEmpty() ? juce::URL("https://127.0.0.1:1/image.dmg") : server.url(c.path);
            system.openRequests = 0;
            log.deleteFile();

            auto outcome = runJobFor();
            EXPECT_EQ(outcome.headline(), "Unable to download driver.");
            EXPECT_EQ(outcome.download.kind, c.kind) << outcome.details();
            EXPECT_TRUE(outcome.details().contains(c.cause)) << outcome.details();
            EXPECT_TRUE(log.loadFileAsString().contains(outcome.details())) << log.loadFileAsString();
            EXPECT_EQ(target().loadFileAsString(), earlier);
            EXPECT_EQ(system.openRequests.load(), 0) << "nothing is opened";
            EXPECT_EQ(filesInTemporaryFolder(), 1) << "no partial file is left behind";

            // curl says why it could not connect; JUCE's own request does not tell.
            if (c.kind == Kind::couldNotConnect && !juceRequests)
            {
                EXPECT_TRUE(outcome.details().containsIgnoreCase("refused")) << outcome.details();
            }
        }
}

TEST_F(DownloadTest, AFullDiskIsSaidWithTheSystemsReason)
{
    // The simulated system writes the download to a device that is always full, as a full disk is.
    system.diskFull = true;
    const juce::String earlier = "an earlier good image";
    ASSERT_TRUE(target().replaceWithText(earlier));

    auto outcome = runJobFor();
    EXPECT_EQ(outcome.headline(), "Failed saving driver.");
    EXPECT_EQ(outcome.download.kind, DownloadOutcome::Kind::couldNotSave);
    EXPECT_TRUE(outcome.details().contains("No space left on device")) << outcome.details();
    EXPECT_TRUE(
        system.logs.getChildFile("install.log").loadFileAsString().contains("No space left on device"));
    EXPECT_EQ(target().loadFileAsString(), earlier);
    EXPECT_EQ(filesInTemporaryFolder(), 1);
}

TEST_F(DownloadTest, AWriteThatTheSystemCutsShortStillGivesTheSystemsReason)
{
    // A disk that fills up midway first takes part of a write and says nothing, then refuses the rest
    // with its reason. A limit on the size of this process's files does the same (the rest is refused
    // as "File too large"), without filling any disk.
    image = makeDiskImage(4 * 1024 * 1024, 3);
    ASSERT_TRUE((served / "image.dmg").replaceWithData(image.getData(), image.getSize()));
    const juce::String earlier = "an earlier good image";
    ASSERT_TRUE(target().replaceWithText(earlier));

    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    auto limited = before;
    limited.rlim_cur = 1536 * 1024 + 7;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    auto outcome = runJobFor();
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previous);

    EXPECT_EQ(outcome.download.kind, DownloadOutcome::Kind::couldNotSave);
    EXPECT_TRUE(outcome.details().contains("The disk image could not be written: File too large (in "))
        << outcome.details();
    EXPECT_FALSE(outcome.details().contains("..")) << outcome.details();
    EXPECT_EQ(target().loadFileAsString(), earlier);
}

TEST_F(DownloadTest, AFolderThatCannotBeMadeIsNamedWithTheSystemsReason)
{
    // A file stands where the cache folder's parent should be (as root, a read-only folder would not
    // stop the program): the folder cannot be made, and the system says why.
    auto parent = system.temporary.getParentDirectory();
    auto saved = system.temporary;
    auto blocked = parent.getChildFile("blocked");
    ASSERT_TRUE(blocked.replaceWithText("a file, not a folder"));
    system.temporary = blocked.getChildFile("Vantrel");
    auto outcome = runJobFor();
    system.temporary = saved;

    EXPECT_EQ(outcome.download.kind, DownloadOutcome::Kind::couldNotSave);
    EXPECT_TRUE(
        outcome.details().contains("The disk image could not be written: the folder cannot be made: "))
        << outcome.details();
    EXPECT_TRUE(outcome.details().contains("(in " + blocked.getChildFile("Vantrel").getFullPathName() + ")"))
        << outcome.details();
    EXPECT_FALSE(outcome.details().contains(": (in ")) << "a reason is never empty";
}

TEST_F(DownloadTest, ASilentServerEndsTheDownloadWhereverItFallsSilent)
{
    DownloadJob::Limits limits;
    limits.silence = 1500;
    const juce::String earlier = "an earlier good image";

    image = makeDiskImage(1024 * 1024, 7); // more than the server sends before it falls silent
    ASSERT_TRUE((served / "image.dmg").replaceWithData(image.getData(), image.getSize()));

    for (auto& [kind, juceRequests] : requestKinds)
        for (auto path : {"/silent/headers", "/silent/body", "/silent/middle/image.dmg"})
        {
            SCOPED_TRACE(juce::String(kind) + ", " + path);
            system.useJuceRequests = juceRequests;
            ASSERT_TRUE(target().replaceWithText(earlier));
            system.downloadAddress = server.url(path);

            auto started = juce::Time::getMillisecondCounterHiRes();
            auto outcome = runJobFor(limits);
            EXPECT_EQ(outcome.headline(), "Unable to download driver.");
            EXPECT_EQ(outcome.download.kind, DownloadOutcome::Kind::stalled);
            EXPECT_TRUE(
                outcome.details().contains("Nothing arrived from the server 127.0.0.1 for 1.5 seconds"))
                << outcome.details();
            EXPECT_TRUE(
                system.logs.getChildFile("install.log").loadFileAsString().contains(outcome.details()));
            std::cout << "[ figure ] silent at " << path << ": ended after "
                      << (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0 << " s (limit 1.5 s)"
                      << std::endl;

            EXPECT_EQ(target().loadFileAsString(), earlier);
            EXPECT_EQ(filesInTemporaryFolder(), 1);
        }

    EXPECT_EQ(DownloadJob::Limits().silence, 30000);
    EXPECT_EQ(DownloadJob::Limits().connect, 30000);
}

TEST_F(DownloadTest, PartialFilesOfAnEarlierRunAreRemovedBeforeDownloading)
{
    auto leftover = Download::partialFileFor(target());
    ASSERT_TRUE(leftover.replaceWithText("cut off when the program was killed"));
    ASSERT_TRUE(leftover.getSiblingFile(leftover.getFileName() + "2").replaceWithText("another"));
    ASSERT_TRUE(system.temporary.getChildFile("unrelated.txt").replaceWithText("stays"));

    EXPECT_EQ(runJob(), "");
    EXPECT_FALSE(leftover.exists());
    EXPECT_FALSE(leftover.getSiblingFile(leftover.getFileName() + "2").exists());
    EXPECT_TRUE(system.temporary.getChildFile("unrelated.txt").existsAsFile());
}

TEST_F(DownloadTest, UnwritableTemporaryFolderCannotSave)
{
    // A plain file where the folder should be: nothing can be written below it, even by root.
    auto blocker = system.temporary.getSiblingFile("blocker");
    ASSERT_TRUE(blocker.replaceWithText("not a folder"));
    system.temporary = blocker.getChildFile("Vantrel");

    EXPECT_EQ(runJob(), "Failed saving driver.");
    EXPECT_EQ(system.openRequests.load(), 0);
    EXPECT_EQ(blocker.loadFileAsString(), "not a folder");
}

TEST_F(DownloadTest, WhileDownloadingOnlyCancelIsUsableAndAfterAFailureItWorksAgain)
{
    system.downloadAddress = server.url("/trickle");
    WizardOnDownloadPage ui;
    ui.page().downloadButton.triggerClick();
    ASSERT_TRUE(runUntil([&] { return ui.page().isBusy(); }));
    EXPECT_TRUE(ui.allButCancelDisabled());
    EXPECT_TRUE(ui.wizard().cancelButton.isEnabled());
    EXPECT_TRUE(ui.page().progressBar.isVisible());

    // Leaving the page is one way a download ends early here; a fresh page starts idle.
    ui.shown = nullptr;
    ui.shown = std::make_unique<ShownInWindow<MainComponent>>();
    ui.wizard().nextButton.triggerClick();
    ASSERT_TRUE(runUntil([&] { return ui.wizard().getCurrentPageIndex() == 1; }));

    system.downloadAddress = server.url("/status/404");
    ui.page().downloadButton.triggerClick();
    auto* alert = waitForAlert(60000);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->getName(), "Error");
    EXPECT_EQ(alertMessage(alert),
              "Unable to download driver.\n\nThe server 127.0.0.1 answered 404 (Not Found) "
              "instead of the disk image.");
    EXPECT_EQ(alertButtons(alert), juce::StringArray("OK"));
    EXPECT_EQ(alert->getAlertType(), juce::MessageBoxIconType::QuestionIcon);
    answerAlert(alert, "OK");

    EXPECT_FALSE(ui.page().isBusy());
    EXPECT_FALSE(ui.page().progressBar.isVisible());
    EXPECT_TRUE(ui.page().downloadButton.isEnabled());
    EXPECT_TRUE(ui.wizard().nextButton.isEnabled());
    EXPECT_TRUE(ui.wizard().backButton.isEnabled());

    // Download starts a new job; after it, Next goes on by hand to the mount page.
    system.downloadAddress = server.url("/status/500");
    ui.page().downloadButton.triggerClick();
    alert = waitForAlert(60000);
    ASSERT_NE(alert, nullptr);
    answerAlert(alert, "OK");
    ui.wizard().nextButton.triggerClick();
    EXPECT_TRUE(runUntil([&] { return ui.wizard().getCurrentPageIndex() == 2; }));
}

TEST_F(DownloadTest, CancelDuringASilentDownloadAsksThenQuitsAtOnce)
{
    system.downloadAddress = server.url("/silent/headers");
    WizardOnDownloadPage ui;
    ui.page().downloadButton.triggerClick();
    ASSERT_TRUE(runUntil([&] { return ui.page().isBusy(); }));
    EXPECT_EQ(ui.page().getProgressText(), "Connecting...");

    // "No" keeps the download going...
    ui.wizard().cancelButton.triggerClick();
    auto* alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->getName(), "Cancel");
    answerAlert(alert, "No");
    EXPECT_TRUE(ui.page().isBusy());

    // ...and "Yes" ends the program, and with it the download, at once.
    ui.wizard().cancelButton.triggerClick();
    alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    alert->triggerButtonClick("Yes");
    ASSERT_TRUE(runUntil([] { return juce::MessageManager::getInstance()->hasStopMessageBeenSent(); }));

    auto started = juce::Time::getMillisecondCounterHiRes();
    ui.shown = nullptr; // what the application's shutdown does next
    std::cout << "[ figure ] quitting during a silent download took "
              << (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0 << " s" << std::endl;
    EXPECT_FALSE(target().exists());
}

TEST_F(DownloadTest, TheProgressAreaFollowsTheDownloadFromItsFirstBytes)
{
    image = makeDiskImage(1024 * 1024, 9);
    ASSERT_TRUE((served / "image.dmg").replaceWithData(image.getData(), image.getSize()));
    system.downloadAddress = server.url("/silent/middle/image.dmg");

    WizardOnDownloadPage ui;
    ui.page().downloadButton.triggerClick();

    // 64 KiB arrive, then nothing: the page shows what came, not "Connecting...".
    EXPECT_TRUE(runUntil([&] { return ui.page().getProgressText().startsWith("64.0 KB of 1.0 MB"); }, 60000))
        << ui.page().getProgressText();
    ui.shown = nullptr;
}

TEST_F(DownloadTest, WhileTheImageOpensThePageSaysSo)
{
    mountsAfterAWhile(&verified);

    WizardOnDownloadPage ui;
    ui.page().downloadButton.triggerClick();
    ASSERT_TRUE(runUntil([&] { return ui.page().getProgressText().startsWith("Opening"); }, 60000));
    EXPECT_EQ(ui.page().getProgressText(), juce::String::fromUTF8("Opening the disk image\xe2\x80\xa6"));
    EXPECT_TRUE(ui.wizard().cancelButton.isEnabled());
    verified.open();

    ASSERT_TRUE(runUntil([&] { return ui.wizard().getCurrentPageIndex() == 3; }, 60000));
}

TEST_F(DownloadTest, ProgressReachesThePageAndQuittingStopsATricklingDownloadPromptly)
{
    system.downloadAddress = server.url("/trickle");
    WizardOnDownloadPage ui;
    ui.page().downloadButton.triggerClick();

    ASSERT_TRUE(runUntil([&] { return ui.page().getProgressText().contains(" of "); }, 30000));
    EXPECT_TRUE(ui.page().getProgressText().contains("of 50.0 MB")) << ui.page().getProgressText();
    EXPECT_TRUE(ui.page().getProgressText().endsWith("%)"));

    // The window goes as it does when the program quits: the page deletes its job.
    auto started = juce::Time::getMillisecondCounterHiRes();
    ui.shown = nullptr;
    auto seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    std::cout << "[ figure ] quit during a trickling download took " << seconds << " s" << std::endl;

    pump(200);
    EXPECT_TRUE(findAlerts().isEmpty());
}

TEST(DiskImageCheck, OnlyAUdifTrailerMakesADiskImage)
{
    SandboxFolder folder;
    struct Case
    {
        const char* name;
        juce::MemoryBlock data;
        bool expected;
    };

    auto html = juce::String("<html><body>Please sign in to the network</body></html>");
    auto trailerTooEarly = makeDiskImage(4096, 3);
    trailerTooEarly.append("x", 1);
    juce::MemoryBlock pageEndingInKoly(html.toRawUTF8(), html.getNumBytesAsUTF8());
    pageEndingInKoly.append("koly", 4);
    pageEndingInKoly.append(juce::MemoryBlock(508, true).getData(), 508);

    const Case cases[] = {
        {"an image", makeDiskImage(4096, 1), true},
        {"just a trailer, with no data before it", makeDiskImage(512, 2), false},
        {"a page", juce::MemoryBlock(html.toRawUTF8(), html.getNumBytesAsUTF8()), false},
        {"a page that ends in the trailer's four letters", pageEndingInKoly, false},
        {"the trailer one byte early", trailerTooEarly, false},
        {"empty", {}, false},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto file = folder / "candidate.dmg";
        ASSERT_TRUE(file.replaceWithData(c.data.getData(), c.data.getSize()));
        EXPECT_EQ(InstallerImage::isDiskImage(file), c.expected);
    }
}
