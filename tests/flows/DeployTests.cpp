// A disk image the user already has, the command line that installs without a window, and one copy at
// a time. (One file: the cases share one fixture, a simulated system with the stand-in image.)

#include "cli/CommandLine.h"
#include "engine/Guidance.h"
#include "engine/administrator/AdministratorRecord.h"
#include "engine/base/RunLock.h"
#include "engine/base/StopRequest.h"
#include "engine/produced/AfterRestart.h"
#include "engine/status/DriverStatus.h"
#include "platform/OutsideFile.h"
#include "platform/PosixProcess.h"
#include "simulation/SimulatedPlatform.h"
#include "support/LocalHttpsServer.h"
#include "support/TestSupport.h"
#include "support/Waiting.h"
#include "window/Main.h"
#include "window/MainComponent.h"
#include "window/pages/Pages.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
/** A Mac whose disk image is the stand-in fixture; the administrator run answers as the test says. */
class DeployTest : public ::testing::Test
{
public:
    // Runs before each test: builds the fixture, makes its image the download source and installs
    // the administrator handler. The image is given as a file URL, so a plain download in these
    // tests reads the local file and needs no server.
    void SetUp() override
    {
        ASSERT_TRUE(makeFixture(fixtures.get()));
        system.downloadAddress = juce::URL(image());
        // Reads runnerAnswer at the moment of the call, not now, so a test may set a new answer at
        // any time before it runs the program.
        system.onRunWithPermissions = [this](const juce::String&, const juce::StringArray&,
                                             const std::function<void()>& started, const LineCallback& onLine)
        {
            // A refused approval returns before started is called, because no script ever ran; the
            // program must not see a start or any output line in that case.
            if (runnerAnswer.outcome == ToolRun::Outcome::notAuthorized)
                return runnerAnswer;

            // The callback may be empty, and calling an empty std::function would throw.
            if (started != nullptr)
                started();

            // The lines are handed over one by one before the whole result is returned, so the
            // program shows its steps from the live lines and judges the outcome from the returned
            // answer.
            feedLines(runnerAnswer.output, onLine);
            return runnerAnswer;
        };
    }

    // Names the path inside the fixture folder; it is valid only after SetUp has built the
    // fixture.
    juce::File image() const { return fixtures / "003_Family_11.1.5.dmg"; }

    // The second folder stays empty except in the outcome table's test, which fills it with the 4
    // GiB package; keeping it apart leaves the ordinary image as it is for the other cases.
    SandboxFolder fixtures, hugeFixtures;
    FakePlatform system;
    // Declared after system, so it is built after the fake platform and destroyed before it; the
    // scope refers to system and must not outlive it.
    ScopedPlatform scope{system};
    // The answer a test gets unless it sets another: the script itself succeeds with 0, but
    // loading the driver answers 27 with the policy refusal. The command line turns that into
    // status 16, waiting for approval.
    ToolRun runnerAnswer = ranWithStatus(0, loadReport(27, policyRefusal));
};
} // namespace

// Drives the command line through a table, one row for each way an installation can end. A round
// restores the defaults, lets the row change what it needs, runs the program, then compares the
// exit status, the words printed and how often the image was attached and detached.
TEST_F(DeployTest, TheCommandLineInstallsAndEndsWithAStatusForEachOutcome)
{
    auto notADiskImage = fixtures / "page.html";
    ASSERT_TRUE(notADiskImage.replaceWithText("<html>sign in</html>"));
    // The name ends in .dmg, so only a look at what kind of file it is can tell that it is no
    // image.
    auto fifo = fixtures / "fifo.dmg";
    ASSERT_EQ(mkfifo(fifo.getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE(makeFixture(hugeFixtures.get(), {"--package-gib", "4"}));

    struct Case
    {
        const char* name;
        // Runs after the defaults have been restored, so a row states only what differs from a
        // normal installation.
        std::function<void(DeployTest&)> arrange;
        juce::StringArray args;
        int status;
        const char* says;     // in what it printed, standard output or error
        bool mounted = false; // the image was attached (and so detached)
        bool tried = false;   // attaching was tried (and failed)
    };

    // The words IMAGE, NOT, MISSING, FIFO, FOLDER and HUGE in the arguments are placeholders. They
    // are swapped for real paths in the loop, because those paths exist only once the fixture has
    // been made. A new placeholder needs its own line there.
    const Case cases[] = {
        {"loaded",
         [](DeployTest& t) { t.runnerAnswer = ranWithStatus(0, loadReport(0)); },
         {"--install", "--yes"},
         0,
         "The driver is installed. macOS has loaded the driver",
         true},
        {"loaded after a restart",
         [](DeployTest& t)
         { t.runnerAnswer = ranWithStatus(0, loadReport(0, "A system reboot is required.")); },
         {"--install", "--yes"},
         0,
         "will load it after the restart",
         true},
        {"waiting for approval",
         [](DeployTest&) {},
         {"--install", "--yes"},
         16,
         "waits for the user's approval",
         true},
        {"could not load",
         [](DeployTest& t) { t.runnerAnswer = ranWithStatus(0, loadReport(71, "link error")); },
         {"--install", "--yes"},
         17,
         "macOS could not load the driver. It answered:\nlink error",
         true},
        {"a local image",
         [](DeployTest& t) { t.system.downloadAddress = juce::URL("https://127.0.0.1:9/none.dmg"); },
         {"--install", "--image", "IMAGE", "--yes"},
         16,
         "Checking the disk image",
         true},
        {"system not supported",
         [](DeployTest& t)
         {
             // Type and name are changed together so that they describe the same system; the loop
             // puts both back for the next row.
             t.system.osType = 0x10e;
             t.system.osName = "Mac OSX 10.14.6";
         },
         {"--install", "--yes"},
         10,
         "macOS Catalina or later is required."},
        {"download failed",
         [](DeployTest& t) { t.system.downloadAddress = juce::URL("https://127.0.0.1:9/none.dmg"); },
         {"--install", "--yes"},
         11,
         "Unable to download driver."},
        {"not a disk image",
         [](DeployTest&) {},
         {"--install", "--image", "NOT", "--yes"},
         12,
         "This file is not a disk image: "},
        {"mount failed",
         [](DeployTest& t)
         {
             // The tool's own words must follow the program's headline. The row sets tried and not
             // mounted, so one attach and no detach is expected: there is nothing to detach after
             // a failed attach.
             t.system.onAttach = [](const juce::File&, const juce::File&)
             { return ranWithStatus(1, "hdiutil: attach failed - image not recognized"); };
         },
         {"--install", "--yes"},
         13,
         "Unable to mount driver DMG.\nhdiutil: attach failed - image not recognized",
         false,
         true},
        {"approval not given",
         [](DeployTest& t) { t.runnerAnswer = approvalRefused(); },
         {"--install", "--yes"},
         14,
         "Administrator approval was not given; nothing was installed.",
         true},
        {"installation failed",
         [](DeployTest& t) { t.runnerAnswer = ranWithStatus(1, "cp: DHS: No such file"); },
         {"--install", "--yes"},
         15,
         "Failed to install driver\n\ncp: DHS: No such file",
         true},
        {"no terminal, no --yes", [](DeployTest&) {}, {"--install"}, 18, "give --yes"},
        {"another administrator script at work (another user's, or a management tool's)",
         [](DeployTest& t) { t.runnerAnswer = ranWithStatus(4, "@vantrel result lock-held 4242\n"); },
         {"--install", "--yes"},
         19,
         "Another installation or removal of the driver is running (process 4242); nothing was changed.",
         true},
        {"a disk image that is not there",
         [](DeployTest&) {},
         {"--install", "--image", "MISSING", "--yes"},
         12,
         "No such file: "},
        // Refused at once, never read: a FIFO would otherwise hold the check until someone writes to it.
        {"a FIFO as the disk image",
         [](DeployTest&) {},
         {"--install", "--image", "FIFO", "--yes"},
         12,
         "(it is a FIFO, not a file)."},
        {"a device as the disk image",
         [](DeployTest&) {},
         {"--install", "--image", "/dev/zero", "--yes"},
         12,
         "(it is a device, not a file)."},
        {"a folder as the disk image",
         [](DeployTest&) {},
         {"--install", "--image", "FOLDER", "--yes"},
         12,
         "(it is a folder, not a file)."},
        // A sparse 4 GiB package: its signature is never asked about, and the administrator never asked.
        {"a package of 4 GiB",
         [](DeployTest& t) { t.runnerAnswer = ranWithStatus(0, loadReport(0)); },
         {"--install", "--image", "HUGE", "--yes"},
         29,
         "A package of 4 GiB or more is never installed",
         true},
        // A home folder that cannot be written: the folder to mount at is named, with the system's reason.
        {"no folder to mount the image at",
         [](DeployTest& t)
         {
             // A plain file now stands at the path of the cache folder, so no mount folder can be
             // made below it. Attaching is not reached, which is why the row sets neither mounted
             // nor tried.
             t.system.temporary.deleteRecursively();
             ASSERT_TRUE(t.system.temporary.replaceWithText("a file where the cache folder goes"));
         },
         {"--install", "--image", "IMAGE", "--yes"},
         13,
         "Unable to mount driver DMG.\nThe disk image could not be opened: the folder "},
    };

    // The rows share one simulated system. Whatever an arrange function may change has to be reset
    // below, or one row's failure would leak into the next.
    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        system.osType = 0x10f;
        system.osName = "Mac OSX 10.15.7";
        system.downloadAddress = juce::URL(image());
        system.onAttach = nullptr;
        system.attaches = 0;
        system.detaches = 0;
        // Also works when an earlier row has put a file at this path: it is deleted like a folder,
        // and the folder is then made anew.
        system.temporary.deleteRecursively();
        system.temporary.createDirectory();
        runnerAnswer = ranWithStatus(0, loadReport(27, policyRefusal));
        // Must come after the resets above, which would otherwise undo what the row has arranged.
        c.arrange(*this);

        auto args = c.args;
        // A placeholder that the row does not use gives indexOf -1, and StringArray::set does
        // nothing for a negative index, so all the swaps can run for every row. With {"--install",
        // "--image", "IMAGE", "--yes"} the index is 2 and only that entry changes.
        args.set(args.indexOf("IMAGE"), image().getFullPathName());
        args.set(args.indexOf("NOT"), notADiskImage.getFullPathName());
        args.set(args.indexOf("MISSING"), (fixtures / "nowhere.dmg").getFullPathName());
        args.set(args.indexOf("FIFO"), fifo.getFullPathName());
        args.set(args.indexOf("FOLDER"), fixtures.get().getFullPathName());
        args.set(args.indexOf("HUGE"), (hugeFixtures / "003_Family_11.1.5.dmg").getFullPathName());
        // Counted afresh for each row, so that the checks for the oversized package see this run
        // alone.
        system.privilegedRuns = 0;
        system.signatureChecks = 0;

        auto run = runCommandLine(args);
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        // Both streams are searched as one text, because some rows expect a progress line or the
        // final result and others an error; the row need not say which stream carries it.
        EXPECT_TRUE((run.out + run.err).contains(c.says)) << run.out << run.err;
        // The condition reads as (mounted or tried) ? 1 : 0. For "mount failed" that is 1 attach
        // and 0 detaches; for "loaded" 1 and 1; for "not a disk image" 0 and 0, since the file is
        // refused before attaching.
        EXPECT_EQ(system.attaches.load(), c.mounted || c.tried ? 1 : 0);
        EXPECT_EQ(system.detaches.load(), c.mounted ? 1 : 0) << "what was attached is detached";
        // Holds for failures as well as successes: whichever way a run ends, it must remove the
        // folder it made to mount at.
        EXPECT_EQ(system.temporary.findChildFiles(juce::File::findDirectories, false, "mount*").size(), 0)
            << "no mount folder is left";
        EXPECT_TRUE(system.volumes.findChildFiles(juce::File::findDirectories, false, "*").isEmpty())
            << "nothing is shown in the volumes folder";

        // This refusal comes while the image is attached (the row expects one attach and one
        // detach), since the package has to be seen to know its size, but before the signature
        // check and the administrator step.
        if (c.status == CommandLine::packageTooLarge)
        {
            EXPECT_EQ(system.privilegedRuns.load(), 0) << "refused before the administrator step";
            EXPECT_EQ(system.signatureChecks.load(), 0);
        }
    }
}

// Checks that a failed download gives the particular reason, both on standard error and in the
// log, and that the failures share one exit status. Three rows fail on the network; the last reads
// the good image and fails while saving it.
TEST_F(DeployTest, TheCommandLineSaysWhyTheDownloadFailedAndLogsIt)
{
    SandboxFolder served;
    LocalHttpsServer server{served.get()};
    ASSERT_TRUE(server.isRunning());

    struct Case
    {
        const char* name;
        juce::String address; // empty: the good image
        // Makes the simulated system report a full disk while the download is being written.
        bool diskFull;
        const char* says;
    };

    const Case cases[] = {
        {"a refused connection", "https://127.0.0.1:1/image.dmg", false,
         "Could not connect to the server 127.0.0.1"},
        {"HTTP 404", server.url("/status/404").toString(false), false,
         "answered 404 (Not Found) instead of the disk image."},
        // The real silence limit, 30 seconds: the server sends no answer at all.
        {"a stall", server.url("/silent/headers").toString(false), false,
         "Nothing arrived from the server 127.0.0.1 for 30 seconds"},
        {"a full disk", {}, true, "could not be written: No space left on device"},
    };

    // The log in the simulated logs folder; its content is compared after each run.
    auto log = system.logs.getChildFile("install.log");

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        system.downloadAddress = c.address.isEmpty() ? juce::URL(image()) : juce::URL(c.address);
        // Set in every round, also to false, so the rows do not depend on their order.
        system.diskFull = c.diskFull;
        // Without this, a reason logged by an earlier row could satisfy the check of a later one.
        log.deleteFile();

        auto run = runCommandLine({"--install", "--yes"});
        EXPECT_EQ(run.status, CommandLine::downloadFailed) << run.out << run.err;
        EXPECT_TRUE(run.err.contains(c.says)) << run.err;
        // The headline tells a download that could not be saved from one that did not arrive,
        // though the exit status is the same for both. The blank line after it separates the
        // headline from the reason.
        EXPECT_TRUE(
            run.err.startsWith(c.diskFull ? "Failed saving driver.\n\n" : "Unable to download driver.\n\n"))
            << run.err;
        EXPECT_TRUE(log.loadFileAsString().contains(c.says)) << log.loadFileAsString();
        // The counter is not reset between rows, so zero here covers all the rows run so far.
        EXPECT_EQ(system.privilegedRuns.load(), 0) << "nothing was installed";
    }
}

// Compares the whole standard output of a successful installation line by line, so an added,
// missing or reordered line fails. It then answers no at the question, and last simulates an
// interrupt there.
TEST_F(DeployTest, TheCommandLinePrintsEachStepAndAsksWithoutYes)
{
    runnerAnswer =
        ranWithStatus(0, "@vantrel step copying\n@vantrel step expanding\n@vantrel step extracting\n"
                         "@vantrel step installing\n" +
                             loadReport(0));
    // The second argument holds the answers typed at the question, in order; here a single yes.
    auto run = runCommandLine({"--install"}, juce::StringArray{"yes"});
    EXPECT_EQ(run.status, 0) << run.err;

    // Built from its UTF-8 bytes on purpose: constructing a juce::String straight from a narrow
    // literal expects plain ASCII.
    auto e = juce::String::fromUTF8("\xe2\x80\xa6");
    // The question ends without a line break and the typed answer is not echoed in the captured
    // output, so the next step, opening the disk image, stands on the same line as the question.
    juce::StringArray expected{
        "Checking the system" + e,
        "Downloading the driver installer" + e,
        "Install the Avid 003/002 driver on this Mac? [yes/no] Opening the disk image" + e,
        "Disk image SHA-256: " + OutsideFile::sha256(image()).hex,
        describeStep(InstallStep::checking),
        "The installer package is signed by Avid Technology, Inc. (team Q7X2M4K9PZ), a signer macOS trusts. "
        "The certificate is valid until 2031-02-01. The signature is timestamped.",
        describeStep(InstallStep::approving),
        describeStep(InstallStep::copying),
        describeStep(InstallStep::expanding),
        describeStep(InstallStep::extracting),
        describeStep(InstallStep::installing),
        describeStep(InstallStep::loading),
        "The driver is installed. macOS has loaded the driver: you can connect the 003 / 002 now. " +
            Guidance::adapterChain(),
        "The log is in " + system.logs.getChildFile("install.log").getFullPathName() + "."};
    // The trailing line break is trimmed first; otherwise fromLines could yield an extra empty
    // entry that the expected list does not have.
    EXPECT_EQ(juce::StringArray::fromLines(run.out.trimEnd()), expected) << run.out;
    EXPECT_TRUE(system.logs.getChildFile("install.log").loadFileAsString().contains("Result: success"));

    // Declining ends with 18, the same status as a run with neither a terminal nor --yes: in both
    // cases consent is missing.
    auto no = runCommandLine({"--install"}, juce::StringArray{"no"});
    EXPECT_EQ(no.status, 18);
    EXPECT_TRUE(no.out.contains("Nothing was installed.")) << no.out;
    // Still 1, from the run answered with yes above; the declined one added none.
    EXPECT_EQ(system.privilegedRuns.load(), 1);

    // Ctrl-C at the question: the read returns (no restart of it), and the program stops at once.
    std::ostringstream out, err;
    // Builds the console by hand, because the reader has to do more than give an answer: it
    // records the signal and then returns no value, as an interrupted read would.
    CommandLine::Console console{out, err,
                                 []
                                 {
                                     StopRequest::set(SIGINT);
                                     return std::optional<juce::String>();
                                 }};
    // 130 is the shell convention for a program ended by SIGINT: 128 + 2.
    EXPECT_EQ(CommandLine::run({"--install"}, console, "Vantrel"), 130);
    // The stop request is global state. Left set, it would make later runs in this process believe
    // they were told to stop.
    StopRequest::set(0);
    EXPECT_TRUE(juce::String(err.str()).contains("Stopped; nothing was installed.")) << err.str();
    EXPECT_EQ(system.privilegedRuns.load(), 1) << "nothing ran as administrator";
}

// One copy at a time.

TEST_F(DeployTest, TheLockIsHeldByOneAndTellsTheOthersWho)
{
    // The tests below rely on starting without a holder, so this is checked before the lock is
    // taken.
    EXPECT_FALSE(RunLock::findHolder().has_value());

    // The second argument says whether this copy has a window; it comes back as holder->window
    // below.
    auto lock = RunLock::acquire("installing the driver", true);
    ASSERT_NE(lock, nullptr);

    // The lock is found even by the process that holds it. These tests depend on that: one process
    // plays both the copy at work and the copy that looks.
    auto holder = RunLock::findHolder();
    ASSERT_TRUE(holder.has_value());
    EXPECT_EQ(holder->pid, (int)getpid());
    EXPECT_EQ(holder->activity, "installing the driver");
    EXPECT_TRUE(holder->window);
    EXPECT_EQ(RunLock::describe(*holder),
              "Another copy of Vantrel (process " + juce::String(getpid()) +
                  ") is installing the driver. Wait until it has finished, then try again.");

    RunLock::Holder other;
    // A null result means that another holder has the lock, and the holder's record is then
    // written to other. A lock that merely cannot be used is reported differently: as an object
    // whose isHeld() is false.
    EXPECT_EQ(RunLock::acquire("removing the driver", false, &other), nullptr);
    EXPECT_EQ(other.pid, (int)getpid());

    // The command line's actions that change something say so and leave it.
    for (auto args : {juce::StringArray{"--install", "--yes"}, juce::StringArray{"--remove", "--yes"}})
    {
        SCOPED_TRACE(args[0]);
        auto run = runCommandLine(args);
        // 19 is also the status when the administrator script finds its own lock taken, so a
        // calling script sees one status for "someone else is at work", whichever check noticed
        // it.
        EXPECT_EQ(run.status, 19);
        EXPECT_TRUE(run.err.contains("Another copy of Vantrel (process ")) << run.err;
    }

    EXPECT_EQ(system.privilegedRuns.load(), 0);
    EXPECT_EQ(runCommandLine({"--status"}).status, 3) << "looking changes nothing, and is allowed";

    // A window copy comes to the front when asked.
    RunLock::listenForFrontRequests();
    // The holder is this very process, so the request comes back to it. Listening must have begun
    // before: SIGUSR1 ends a process that has no handler for it.
    RunLock::askToComeToFront(*holder);
    // Taking the request also clears it, so the second call returns false; one request brings the
    // window forward once.
    EXPECT_TRUE(RunLock::takeFrontRequest());
    EXPECT_FALSE(RunLock::takeFrontRequest());

    // Destroying the object is what releases the lock; there is no separate call for it here.
    lock = nullptr;
    EXPECT_FALSE(RunLock::findHolder().has_value());
    // The returned lock is a temporary and is released again at the end of this statement.
    EXPECT_NE(RunLock::acquire("installing the driver", false), nullptr);
}

// Puts a different obstacle in the place of the lock file or its folder in each round. A usable
// lock must end up private to the user; an unusable one must be reported, must not be mistaken for
// another copy at work and must not stop the program. The last part checks that a process named in
// a record is identified before it is signalled.
TEST_F(DeployTest, TheLockFileIsTheUsersOwnAndAForgedProcessIsNeverSignalled)
{
    // The lock file lives directly in the cache folder, so the cases can damage the folder as well
    // as the file.
    auto folder = system.temporary;
    auto file = folder.getChildFile("vantrel.lock");
    SandboxFolder elsewhere;
    // The target of the symbolic link case. Opening the lock through the link would write into
    // this file, which the check at the end of each round would show.
    auto precious = elsewhere / "precious";
    ASSERT_TRUE(precious.replaceWithText("untouched"));
    // Only root can give a file to another user, so the two ownership cases expect a refusal only
    // when the test runs as root.
    auto asRoot = geteuid() == 0;

    struct Case
    {
        const char* name;
        std::function<void()> arrange;
        // Whether the lock is expected to be really held, not merely returned.
        bool usable;
    };

    const Case cases[] = {
        {"a link to another file", [&] { ASSERT_TRUE(precious.createSymbolicLink(file, true)); }, false},
        {"a FIFO", [&] { ASSERT_EQ(mkfifo(file.getFullPathName().toRawUTF8(), 0600), 0); }, false},
        {"the user's folder made writable by all (a loose umask): tightened, then used",
         [&] { ASSERT_EQ(chmod(folder.getFullPathName().toRawUTF8(), 0777), 0); }, true},
        {"a file of another user's",
         [&]
         {
             ASSERT_TRUE(file.create());
             ASSERT_EQ(lchown(file.getFullPathName().toRawUTF8(), asRoot ? 12345 : geteuid(), 12345), 0);
         },
         !asRoot},
        {"a folder of another user's",
         [&]
         { ASSERT_EQ(lchown(folder.getFullPathName().toRawUTF8(), asRoot ? 12345 : geteuid(), 12345), 0); },
         !asRoot},
        {"a file others could read, left by an earlier copy",
         [&]
         {
             ASSERT_TRUE(file.create());
             ASSERT_EQ(chmod(file.getFullPathName().toRawUTF8(), 0644), 0);
         },
         true},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each arrangement starts from a folder that is the user's own and holds no lock file; the
        // end of the loop restores that.
        c.arrange();

        RunLock::Holder holder;
        juce::String problem;
        // Three results are possible: null when another copy holds the lock, an object that is
        // held, and an object that is not held together with a text in problem.
        auto lock = RunLock::acquire("installing the driver", true, &holder, &problem);
        ASSERT_NE(lock, nullptr) << "never taken for another copy at work";
        EXPECT_EQ(lock->isHeld(), c.usable) << problem;

        if (c.usable)
        {
            struct stat info
            {
            };
            EXPECT_EQ(stat(file.getFullPathName().toRawUTF8(), &info), 0);
            // The mask keeps the nine permission bits. A file left at 0644 must therefore have
            // been tightened to 0600, not just accepted.
            EXPECT_EQ(info.st_mode & 0777, 0600u);
            EXPECT_TRUE(problem.isEmpty()) << problem;
            EXPECT_EQ(stat(folder.getFullPathName().toRawUTF8(), &info), 0);
            // 022 selects the write bits of group and others. For the folder set to 0777 these
            // bits were both on and must now be off.
            EXPECT_EQ(info.st_mode & 022, 0u) << "no one else may write in the lock's folder";
        }
        else
        {
            EXPECT_TRUE(
                problem.startsWith("Vantrel cannot keep its lock in " + folder.getFullPathName() + " ("))
                << problem;
            // A lock file that cannot be trusted is not read for a holder either, so nobody is
            // reported as being at work.
            EXPECT_FALSE(RunLock::findHolder().has_value());

            // The command line says so and goes on: here it finds nothing to remove.
            lock = nullptr;
            auto run = runCommandLine({"--remove", "--yes"});
            // Status 0 although the lock could not be kept: the problem is a note on standard
            // error, not a reason to refuse.
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_TRUE(run.err.contains("Vantrel cannot keep its lock in " + folder.getFullPathName()))
                << run.err;
        }

        EXPECT_EQ(precious.loadFileAsString(), "untouched");
        // Released before the file is removed and the next case set up, so no round meets the lock
        // of the one before.
        lock = nullptr;
        ::unlink(file.getFullPathName().toRawUTF8());
        // The owner and the mode are put back by hand, because a case may have changed either; the
        // next round and the cleanup both need a folder the user can write.
        ASSERT_EQ(lchown(folder.getFullPathName().toRawUTF8(), geteuid(), getegid()), 0);
        ASSERT_EQ(chmod(folder.getFullPathName().toRawUTF8(), 0700), 0);
    }

    // A process that is not a copy of this program, named in a lock file as a window copy: it is never
    // sent the request to come to the front (SIGUSR1 would end it).
    // The pipe closes on exec: once it reads as ended, the child runs sleep, no longer this program.
    int execed[2];
    ASSERT_EQ(pipe2(execed, O_CLOEXEC), 0);
    // A real process is needed here, one that would die of an unexpected signal and whose end the
    // parent can inspect.
    auto other = fork();
    ASSERT_GE(other, 0);

    if (other == 0)
    {
        execl("/bin/sleep", "sleep", "60", (char*)nullptr);
        // Reached only when execl fails. _exit ends the child at once, without running the test
        // program's exit handlers or flushing output buffers copied from the parent.
        _exit(127);
    }

    // The parent's own copy of the write end has to go first; while it is open, the read below
    // could never see the end of the pipe.
    close(execed[1]);
    char ignored = 0;
    // Blocks until the child's end is closed; 0 bytes means end of file. Without this wait, the
    // child might still be running this test program and could pass for a copy of it.
    EXPECT_EQ(read(execed[0], &ignored, 1), 0);
    close(execed[0]);

    // Filled in by hand with what a record could claim: a live process and a window. Only the
    // check of what the process really is can stop the signal.
    RunLock::Holder forged;
    forged.pid = other;
    forged.window = true;
    forged.activity = "installing the driver";
    EXPECT_FALSE(system.isCopyOfThisProgram(other));
    RunLock::askToComeToFront(forged);
    ASSERT_EQ(kill(other, SIGTERM), 0);
    int status = 0;
    // Collects the child, so no zombie is left, and yields the reason it ended. Had SIGUSR1 been
    // sent first, sleep would have died of it and the status would name that signal instead of
    // SIGTERM.
    ASSERT_EQ(waitpid(other, &status, 0), other);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM) << "it was still there for the test to end: never signalled before";
    // The counterpart: the check does recognise this program, so the refusal above is not simply
    // its answer for every process.
    EXPECT_TRUE(system.isCopyOfThisProgram(getpid()));
}

// Writes an administrator record by hand, as if a run had finished with nobody there to read it,
// then follows it through two starts of the window, the status and a removal. The steps build on
// each other: the first start is what marks the run as told.
TEST_F(DeployTest, ARunThatEndedWhileNoCopyWasThereIsToldOnceAtTheNextStartAndInTheStatus)
{
    // The record as an installation's script leaves it when the program was killed while it ran.
    auto record = AdministratorRecord::getFile();
    ASSERT_TRUE(record.getParentDirectory().createDirectory());
    // The last argument asks for bare line feeds, as a shell script writes them; JUCE would
    // otherwise write carriage returns too.
    ASSERT_TRUE(record.replaceWithText("@vantrel run abc123 installation 2026-12-15 18:31:28 +0000\n"
                                       "@vantrel user 0 real 501 process 77\n" +
                                           loadReport(27, policyRefusal),
                                       false, false, "\n"));
    // Put together from the record: the kind and the time come from its run line, the rest from
    // the report, where the files are in place and loading answered 27 with the policy refusal.
    const juce::String told = "The installation of the driver started 2026-12-15 18:31:28 +0000: the driver "
                              "files were installed; macOS answered: approval needed.";

    {
        // The window lives only inside this block, so it is gone before the second start below.
        ShownInWindow<MainComponent> shown;
        auto* alert = waitForAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->getName(), IntroductionPage::lastRunTitle);
        EXPECT_TRUE(alertMessage(alert).contains(told)) << alertMessage(alert);
        answerAlert(alert, "OK");
    }

    auto log = system.logs.getChildFile("install.log").loadFileAsString();
    // The line carries the run's own identifier, abc123, so a later run with another identifier
    // can still be told.
    EXPECT_TRUE(log.contains(AdministratorRecord::reportedLine("abc123"))) << log;
    EXPECT_TRUE(log.contains("@vantrel result installed")) << "the record's lines, in the user's log\n"
                                                           << log;

    // Told once: the next start says nothing of it; the status always names the last run.
    {
        ShownInWindow<MainComponent> shown;
        // Messages are processed for a while before looking; an immediate look would pass even if
        // an alert were about to appear.
        pump(200);
        EXPECT_TRUE(findAlerts().isEmpty());
    }

    auto status = runCommandLine({"--status"});
    EXPECT_TRUE(status.out.contains("Last administrator run: " + told)) << status.out;
    auto json = juce::JSON::parse(runCommandLine({"--status", "--json"}).out);
    EXPECT_EQ(json["lastRun"]["kind"].toString(), "installation");
    // The JSON result speaks of the files alone: it is "installed" even though macOS still wanted
    // approval.
    EXPECT_EQ(json["lastRun"]["result"].toString(), "installed");

    // A run that never got to its result line (its script was killed too) is told as unfinished.
    ASSERT_TRUE(
        record.appendText("@vantrel run def456 removal 2026-12-15 19:00:00 +0000\n", false, false, "\n"));
    // The record now holds two runs, and the later one, def456, is the one told. The command line
    // gives the note that the window gave in an alert.
    auto run = runCommandLine({"--remove", "--yes"});
    EXPECT_TRUE(
        run.out.contains("Note: The removal of the driver started 2026-12-15 19:00:00 +0000: it ended "
                         "before it could say how (it was stopped)."))
        << run.out;
    // Having been told does not remove it from the status, which goes on naming the last run.
    EXPECT_EQ(juce::JSON::parse(runCommandLine({"--status", "--json"}).out)["lastRun"]["result"].toString(),
              "unfinished");
}

// Starts the application object while the lock is held and expects an alert, no main window and a
// request to quit.
TEST_F(DeployTest, ASecondWindowSaysSoAndEndsWithoutAWindow)
{
    // Held without a window, so the holder has nothing that could be brought to the front.
    auto lock = RunLock::acquire("installing the driver", false);
    ASSERT_NE(lock, nullptr);

    VantrelApplication app;
    // The test calls initialise and shutdown itself, in the places where JUCE's own start and end
    // of an application would.
    app.initialise({});
    EXPECT_EQ(app.getMainWindow(), nullptr);

    auto* alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->getName(), "Vantrel is already running");
    EXPECT_TRUE(alertMessage(alert).startsWith("Another copy of Vantrel (process ")) << alertMessage(alert);
    alert->triggerButtonClick("OK");
    // Quitting sends the stop message and does not end the process, so it can be observed here. It
    // may arrive after the click, hence the wait.
    EXPECT_TRUE(runUntil([] { return juce::MessageManager::getInstance()->hasStopMessageBeenSent(); }));
    app.shutdown();
}

// The test takes and releases the lock itself to play the other copy. It meets the lock on two
// pages, the download page and the installation page, and both must stay idle and leave the user a
// way to try again.
TEST_F(DeployTest, PagesWaitForTheOtherCopy)
{
    ShownInWindow<MainComponent> shown;
    auto& wizard = shown.content;
    wizard.nextButton.triggerClick();
    // triggerClick acts through the message queue, so the page turns later and has to be waited
    // for.
    ASSERT_TRUE(runUntil([&] { return wizard.getCurrentPageIndex() == 1; }));
    auto& download = *dynamic_cast<DownloadPage*>(wizard.getPage(1));

    auto lock = RunLock::acquire("removing the driver", false);
    download.downloadButton.triggerClick();
    auto* alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alertMessage(alert).contains("is removing the driver.")) << alertMessage(alert);
    answerAlert(alert, "OK");
    EXPECT_FALSE(download.isBusy());
    // The alert came in place of the work: no image was handed to the system to open.
    EXPECT_EQ(system.openRequests.load(), 0);

    // On the installation page: nothing runs, and Try Again waits for the other copy.
    lock = nullptr;
    // With the volume already in place, the pages up to the last one before the installation can
    // be passed without a download.
    system.volumes.getChildFile("Avid 003 Family").createDirectory();
    for (int page = 2; page <= 3; ++page)
    {
        wizard.nextButton.triggerClick();
        ASSERT_TRUE(runUntil([&] { return wizard.getCurrentPageIndex() == page; }));
    }

    // Taken only now, so that the pages before are passed freely and the installation page is the
    // one that meets the lock.
    lock = RunLock::acquire("removing the driver", false);
    wizard.nextButton.triggerClick();
    alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    answerAlert(alert, "OK");
    auto& install = *dynamic_cast<RunInstallPage*>(wizard.getPage(4));
    EXPECT_FALSE(install.isBusy());
    // The page still turned to the installation, so its own button has to offer the retry, while
    // Next stays off because nothing has been installed.
    EXPECT_TRUE(install.tryAgainButton.isVisible());
    EXPECT_FALSE(wizard.nextButton.isEnabled());
    EXPECT_EQ(system.privilegedRuns.load(), 0);
}

// A disk image the user already has.

TEST_F(DeployTest, ChooseDiskImageOpensTheChosenImageOrSaysWhyNot)
{
    // Goes through the file chooser three times on one window: cancelled, a wrong file, and the
    // real image. The first two must leave the page as it was, since the next attempt starts from
    // it.
    ShownInWindow<MainComponent> shown;
    auto& wizard = shown.content;
    wizard.nextButton.triggerClick();
    ASSERT_TRUE(runUntil([&] { return wizard.getCurrentPageIndex() == 1; }));
    auto& page = *dynamic_cast<DownloadPage*>(wizard.getPage(1));
    EXPECT_TRUE(page.text.endsWith("if you click the Download button.")) << "the page's text stays";
    EXPECT_TRUE(page.downloadButton.isVisible());

    // Cancelled: nothing happens.
    system.chosenFile = juce::File();
    page.chooseButton.triggerClick();
    ASSERT_TRUE(runUntil([&] { return system.chooserShown == 1; }));
    // Being shown is not the end of it: the chooser's answer is handled afterwards, and "nothing
    // happens" can be checked only once that is done.
    settle();
    EXPECT_FALSE(page.isBusy());
    EXPECT_EQ(system.chooserPatterns, "*.dmg");

    // Not a disk image: said so, nothing opened.
    auto page2 = fixtures / "page.dmg";
    // The name matches the chooser's *.dmg pattern, so the refusal must come from the content.
    ASSERT_TRUE(page2.replaceWithText("<html>sign in</html>"));
    system.chosenFile = page2;
    page.chooseButton.triggerClick();
    auto* alert = waitForAlert(60000);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alertMessage(alert),
              "This file is not a disk image: " + page2.getFullPathName() +
                  ".\n\nChoose the driver installer's disk image, 003_Family_11.1.5.dmg.");
    answerAlert(alert, "OK");
    EXPECT_EQ(system.openRequests.load(), 0);
    EXPECT_EQ(wizard.getCurrentPageIndex(), 1);

    // The image: opened where it is, waited for, and on past the mount page.
    system.onOpenDocument = [this](const juce::File&)
    { return system.volumes.getChildFile("Avid 003 Family").createDirectory(); };
    // The handler set above plays the system: opening the image makes its volume folder appear,
    // which is what the program waits for.
    system.chosenFile = image();
    page.chooseButton.triggerClick();
    // From page 1 to page 3: the mount page is passed without a click, because the volume is
    // already there.
    ASSERT_TRUE(runUntil([&] { return wizard.getCurrentPageIndex() == 3; }, 60000));
    // Comparing with a list of one also proves that the image was opened once, and from the place
    // where the user keeps it.
    EXPECT_EQ(system.openedDocuments, juce::StringArray(image().getFullPathName()));
    EXPECT_FALSE(system.temporary.getChildFile("003_Family_11.1.5.dmg").exists())
        << "not copied, not downloaded";
}

// A configuration profile that allows the driver's kext, for Macs managed by an MDM.

namespace
{
/** An XML property list's value, read as a var: dict, array, string, integer, true and false. */
juce::var readPlistValue(const juce::XmlElement& element)
{
    // The element's tag decides the type, and dict and array call this function again for their
    // children.
    auto tag = element.getTagName();

    if (tag == "dict")
    {
        // The var returned below shares ownership by reference count, so the object is freed with
        // the last var that holds it.
        auto* object = new juce::DynamicObject();

        // A dict holds key and value by turns, so the loop moves two at a time. The bound i + 1
        // ignores a last key without a value: with 3 children, 0 and 1 are read and the loop stops
        // at 2. The pairs line up because JUCE's parser drops white space between elements by
        // default.
        for (int i = 0; i + 1 < element.getNumChildElements(); i += 2)
            object->setProperty(element.getChildElement(i)->getAllSubText(),
                                readPlistValue(*element.getChildElement(i + 1)));

        return juce::var(object);
    }

    if (tag == "array")
    {
        juce::Array<juce::var> items;

        for (auto* child : element.getChildIterator())
            items.add(readPlistValue(*child));

        return items;
    }

    if (tag == "integer")
        return element.getAllSubText().getIntValue();

    // Returns a real boolean; for the tag "false" the comparison itself gives false.
    if (tag == "true" || tag == "false")
        return tag == "true";

    // Any other tag, string among them, is kept as its text.
    return element.getAllSubText();
}

/** The top dictionary of a profile's text; void when it is no property list. */
juce::var readProfile(const juce::String& text)
{
    // Gives null when the text is not well-formed XML, which is how a broken profile shows up.
    auto xml = juce::XmlDocument::parse(text);

    if (xml == nullptr || !xml->hasTagName("plist") || xml->getFirstChildElement() == nullptr)
        return {};

    // A plist element has one value, normally a dict; callers check isObject() before they look
    // inside.
    return readPlistValue(*xml->getFirstChildElement());
}
} // namespace

// Makes profiles from a given image, the installed kext and a downloaded image, with different
// answers from codesign. A success is parsed and compared field by field; a failure must leave
// standard output empty. Further on come the written file and the paths and identifiers that are
// refused.
TEST_F(DeployTest, TheProfileAllowsExactlyTheDriversKextByItsTeamAndIsNewEachTime)
{
    struct Case
    {
        const char* name;
        juce::StringArray args;
        // What codesign is made to answer about the kext; the team is read from its TeamIdentifier
        // line.
        ToolRun signature;
        bool installed; // a kext is installed (used when no image is given)
        int status;
        const char* says; // on standard error
    };

    const auto signedByTeam = ranWithStatus(0, "Executable=x\nIdentifier=com.avid.driver.Avid00Family\n"
                                               "TeamIdentifier=AB12CD34EF\nSealed Resources version=2\n");
    // Answers without a usable team are told apart by status: 21 for no signature or an ad-hoc
    // one, 24 for a signature with authorities but no team identifier, 22 when codesign's answer
    // is an error of another kind.
    const Case cases[] = {
        {"from a given image",
         {"--profile", "--image", "IMAGE"},
         signedByTeam,
         false,
         0,
         "Team identifier AB12CD34EF"},
        {"from the installed kext", {"--profile"}, signedByTeam, true, 0, "Team identifier AB12CD34EF"},
        {"from the downloaded image",
         {"--profile"},
         signedByTeam,
         false,
         0,
         "Downloading the driver installer"},
        {"an unsigned kext",
         {"--profile", "--image", "IMAGE"},
         ranWithStatus(1, "/x/Avid00Family.kext: code object is not signed at all\n"),
         false,
         21,
         "not signed by a developer team"},
        {"an ad-hoc signature",
         {"--profile", "--image", "IMAGE"},
         ranWithStatus(0, "Executable=x\nSignature=adhoc\nTeamIdentifier=not set\n"),
         false,
         21,
         "not signed by a developer team"},
        {"a signature from before team identifiers",
         {"--profile", "--image", "IMAGE"},
         ranWithStatus(0,
                       "Executable=x\nIdentifier=com.avid.driver.Avid00Family\nFormat=bundle with Mach-O "
                       "thin (x86_64)\nCodeDirectory v=20100 size=1520 flags=0x0(none) hashes=38+3 "
                       "location=embedded\nSignature size=8540\nAuthority=Developer ID Application: Example "
                       "Vendor\nAuthority=Developer ID Certification Authority\nAuthority=Apple "
                       "Root CA\nTeamIdentifier=not set\n"),
         false,
         24,
         "its signature names no team identifier (codesign reports TeamIdentifier=not set"},
        {"a signature that cannot be read",
         {"--profile", "--image", "IMAGE"},
         ranWithStatus(1, "codesign: something went wrong\n"),
         false,
         22,
         "The driver's kext could not be read: codesign answered exit status 1"},
        {"a missing image", {"--profile", "--image", "MISSING"}, signedByTeam, false, 12, "No such file: "},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        system.codeSignatureAnswer = c.signature;
        system.attaches = 0;
        // Removes the kext that an earlier row installed; otherwise a plain --profile would use it
        // and never reach the download.
        system.root.deleteRecursively();

        if (c.installed)
        {
            auto info = system.root.getChildFile("Library/Extensions/Avid00Family.kext/Contents/Info.plist");
            ASSERT_TRUE(info.getParentDirectory().createDirectory());
            ASSERT_TRUE(info.replaceWithText("<plist><dict><key>CFBundleIdentifier</key>"
                                             "<string>com.avid.driver.Avid00Family</string></dict></plist>"));
        }

        auto args = c.args;
        args.set(args.indexOf("IMAGE"), image().getFullPathName());
        args.set(args.indexOf("MISSING"), (fixtures / "nowhere.dmg").getFullPathName());
        auto run = runCommandLine(args);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_TRUE(run.err.contains(c.says)) << run.err;
        // No attach when the kext is read from the installed copy or the image is missing (status
        // 12). An unsigned kext, status 21, still counts 1, because the image must be attached to
        // read it.
        EXPECT_EQ(system.attaches.load(), c.installed || c.status == 12 ? 0 : 1);
        EXPECT_FALSE(system.temporary.getChildFile("profile").exists()) << "tidied up";
        EXPECT_FALSE(system.temporary.getChildFile("profile-mount").exists());

        if (c.status != 0)
        {
            // The profile goes to standard output, often into a file, so a failure must not leave
            // part of one there.
            EXPECT_TRUE(run.out.isEmpty()) << run.out;
            continue;
        }

        // Apple's kernel-extension policy inside a Configuration profile: exactly this team and kext.
        auto profile = readProfile(run.out);
        ASSERT_TRUE(profile.isObject()) << run.out;
        EXPECT_EQ(profile["PayloadType"].toString(), "Configuration");
        EXPECT_EQ((int)profile["PayloadVersion"], 1);
        EXPECT_EQ(profile["PayloadScope"].toString(), "System");
        EXPECT_TRUE(profile["PayloadIdentifier"].toString().isNotEmpty());
        // Exactly one payload, so the profile cannot bring along any other policy.
        ASSERT_EQ(profile["PayloadContent"].size(), 1);
        auto policy = profile["PayloadContent"][0];
        EXPECT_EQ(policy["PayloadType"].toString(), "com.apple.syspolicy.kernel-extension-policy");
        EXPECT_EQ((int)policy["PayloadVersion"], 1);
        EXPECT_TRUE(policy["PayloadIdentifier"].toString().isNotEmpty());
        EXPECT_TRUE(policy["PayloadDisplayName"].toString().isNotEmpty());
        EXPECT_TRUE((bool)policy["AllowUserOverrides"]);
        EXPECT_FALSE(policy.hasProperty("AllowedTeamIdentifiers")) << "not every kext of the team";
        auto allowed = policy["AllowedKernelExtensions"];
        ASSERT_TRUE(allowed.isObject());
        // One team and, below, one kext under it: anything more would allow drivers that were not
        // asked for.
        EXPECT_EQ(allowed.getDynamicObject()->getProperties().size(), 1);
        ASSERT_EQ(allowed["AB12CD34EF"].size(), 1);
        EXPECT_EQ(allowed["AB12CD34EF"][0].toString(), "com.avid.driver.Avid00Family");

        // Fresh identities for each profile, the same identifiers (so that a newer one replaces the older).
        auto again = readProfile(runCommandLine(args).out);
        // The command was run a second time with the same arguments. That run comes after the
        // attach count was checked, and the count is reset for the next row.
        EXPECT_NE(again["PayloadUUID"].toString(), profile["PayloadUUID"].toString());
        EXPECT_NE(again["PayloadContent"][0]["PayloadUUID"].toString(), policy["PayloadUUID"].toString());
        // Within one profile too, the outer and the inner identity must differ.
        EXPECT_NE(policy["PayloadUUID"].toString(), profile["PayloadUUID"].toString());
        EXPECT_EQ(again["PayloadIdentifier"].toString(), profile["PayloadIdentifier"].toString());
        // A round trip through juce::Uuid: a text that is not a well-formed UUID would not come
        // back the same. Case is ignored because toDashedString writes lower case.
        EXPECT_TRUE(juce::Uuid(profile["PayloadUUID"].toString())
                        .toDashedString()
                        .equalsIgnoreCase(profile["PayloadUUID"].toString()));
    }

    // Into a file, when a path is given.
    system.codeSignatureAnswer = signedByTeam;
    auto file = fixtures / "driver.mobileconfig";
    auto run = runCommandLine({"--profile", file.getFullPathName(), "--image", image().getFullPathName()});
    EXPECT_EQ(run.status, 0) << run.err;
    // With a path given, the profile goes to the file and standard output stays empty.
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_EQ(readProfile(file.loadFileAsString())["PayloadType"].toString(), "Configuration");
    EXPECT_EQ(runCommandLine({"--profile", "--yes"}).status, 64) << "--yes goes with --install or --remove";

    // A folder is never replaced, empty or not; an empty path (a script's unset variable) is refused.
    for (auto* name : {"empty folder", "full folder"})
    {
        SCOPED_TRACE(name);
        auto folder = fixtures / name;
        ASSERT_TRUE(folder.createDirectory());

        if (juce::String(name) == "full folder")
        {
            // Gives the second folder a file of the user's, so the refusal is tried for a folder
            // with content as well as for an empty one.
            ASSERT_TRUE(folder.getChildFile("keep").replaceWithText("keep"));
        }

        auto into =
            runCommandLine({"--profile", folder.getFullPathName(), "--image", image().getFullPathName()});
        EXPECT_EQ(into.status, 23) << into.err;
        EXPECT_TRUE(into.err.contains(folder.getFullPathName() + " is a folder")) << into.err;
        // Replacing a file at a path by moving or deleting could take the folder away, hence the
        // look after the refusal.
        EXPECT_TRUE(folder.isDirectory());
    }

    auto empty = runCommandLine({"--profile", "", "--image", image().getFullPathName()});
    EXPECT_EQ(empty.status, 64);
    EXPECT_TRUE(empty.err.contains("--profile was given an empty path")) << empty.err;

    // A bundle identifier that a property list cannot hold: no broken profile, and a word why.
    auto info = system.root.getChildFile("Library/Extensions/Avid00Family.kext/Contents/Info.plist");
    ASSERT_TRUE(info.getParentDirectory().createDirectory());
    // XML 1.0 cannot hold the escape character, not even as a character reference, so escaping the
    // text would not help and the program has to refuse.
    ASSERT_TRUE(info.replaceWithText("<plist><dict><key>CFBundleIdentifier</key>"
                                     "<string>com.avid.driver\x1b[0m</string></dict></plist>"));
    auto control = runCommandLine({"--profile"});
    EXPECT_EQ(control.status, 22) << control.err;
    EXPECT_TRUE(control.err.contains("holds a character that a profile cannot hold")) << control.err;
    EXPECT_TRUE(control.out.isEmpty());
}

// The link leads to a complete kext, so reading through it would succeed; the program has to
// notice the link itself and say so.
TEST_F(DeployTest, AnInstalledKextThatIsASymbolicLinkIsNamedAsOneAndNoProfileIsWritten)
{
    // Its own folder elsewhere holds a whole Info.plist: the link is what is wrong, and the message says so.
    auto elsewhere = system.root.getChildFile("elsewhere/Avid00Family.kext");
    ASSERT_TRUE(elsewhere.getChildFile("Contents").createDirectory());
    ASSERT_TRUE(elsewhere.getChildFile("Contents/Info.plist")
                    .replaceWithText("<plist><dict><key>CFBundleIdentifier</key>"
                                     "<string>com.avid.driver.Avid00Family</string></dict></plist>"));
    auto kext = system.root.getChildFile("Library/Extensions/Avid00Family.kext");
    ASSERT_TRUE(kext.getParentDirectory().createDirectory());
    // Called on the target, with the link's path as the argument: the link is made at kext and
    // points to elsewhere.
    ASSERT_TRUE(elsewhere.createSymbolicLink(kext, true));

    auto run = runCommandLine({"--profile"});
    EXPECT_EQ(run.status, 22) << run.err;
    EXPECT_TRUE(run.err.contains(kext.getFullPathName() + " is a symbolic link, not the driver's own folder"))
        << run.err;
    // The Info.plist behind the link does name an identifier, so this message would send the user
    // after the wrong fault.
    EXPECT_FALSE(run.err.contains("names no bundle identifier")) << run.err;
    EXPECT_TRUE(run.out.isEmpty()) << run.out;
}

// Writes the login item, reads it back and runs its arguments directly, first with the program in
// place and then without it.
TEST_F(DeployTest, TheLoginItemStartsTheProgramOnceAfterTheRestartOrRemovesItself)
{
    // A stand-in program in a folder whose name a shell would misread, recording how it was started.
    SandboxFolder place;
    // If a shell expanded the path, the $(touch x) in it would run and the quotes would break the
    // command.
    auto folder = place / "Apps $(touch x) `id` \"q\"";
    ASSERT_TRUE(folder.createDirectory());
    auto program = folder.getChildFile("Vantrel");
    ASSERT_TRUE(program.replaceWithText("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"${0%/*}/started\"\n", false,
                                        false, "\n"));
    ASSERT_TRUE(program.setExecutePermission(true));

    ASSERT_TRUE(AfterRestart::add(program).wasOk());
    auto item = AfterRestart::getLoginItem();
    // readProfile reads any property list, so it serves for the login item too.
    auto plist = readProfile(item.loadFileAsString());
    ASSERT_TRUE(plist.isObject()) << item.loadFileAsString();
    EXPECT_EQ(plist["Label"].toString(), "app.vantrel.installer.after-restart");
    // System Settings shows it under the app (macOS 13 and later), not as "sh".
    ASSERT_TRUE(plist["AssociatedBundleIdentifiers"].isArray()) << item.loadFileAsString();
    EXPECT_EQ(plist["AssociatedBundleIdentifiers"][0].toString(), "app.vantrel.installer");
    EXPECT_TRUE((bool)plist["RunAtLoad"]);
    EXPECT_FALSE(plist.hasProperty("KeepAlive")) << "once, not again and again";

    // Run as launchd runs it: its arguments as they are, no shell reading the paths.
    juce::StringArray arguments;

    for (auto& argument : *plist["ProgramArguments"].getArray())
        arguments.add(argument.toString());

    ASSERT_EQ(arguments[0], "/bin/sh");
    EXPECT_TRUE(runTool(arguments).succeeded());
    // Exactly one line: the program was started with this one argument and found by its odd path.
    EXPECT_EQ(folder.getChildFile("started").loadFileAsString(), "--after-restart\n");
    EXPECT_FALSE(place.get().getChildFile("x").exists() || folder.getChildFile("x").exists())
        << "nothing ran";

    // The program has gone (moved to the Trash): the item removes itself at the next login.
    ASSERT_TRUE(program.deleteFile());
    // The same arguments as before: the item is not written again, so its command must itself
    // notice that the program is missing.
    runTool(arguments);
    EXPECT_FALSE(item.exists());

    // The window opens for it: it is no action of the command line.
    EXPECT_FALSE(CommandLine::hasAction({"--after-restart"}));
    EXPECT_TRUE(CommandLine::hasAction({"--after-restart", "--status"}));
}

// Runs the real demo program instead of the simulated system inside this process, so options, exit
// status and output are checked from outside.
TEST(DemoProfile, PrintsAProfileOfTheStandInsTeamOrRefusesAnUnsignedKext)
{
    SandboxFolder cache, fixture;
    ASSERT_TRUE(makeFixture(fixture.get()));
    auto demo = [&](const juce::StringArray& args)
    {
        // Without DISPLAY the program cannot open a window, and XDG_CACHE_HOME moves its sandbox
        // into this test's folder, so runs neither touch the user's cache nor meet another test's
        // lock.
        juce::StringArray command{"/usr/bin/env", "-u", "DISPLAY",
                                  "XDG_CACHE_HOME=" + cache.get().getFullPathName(), VANTREL_DEMO_BINARY};
        command.addArray(args);
        juce::ChildProcess process;
        // Only standard output is captured, so messages on standard error cannot mix with the
        // profile.
        EXPECT_TRUE(process.start(command, juce::ChildProcess::wantStdOut));
        // Read before waiting: a child with much to say would block on a full pipe if it were only
        // waited for.
        auto out = process.readAllProcessOutput();
        process.waitForProcessToFinish(60000);
        return std::make_pair((int)process.getExitCode(), out);
    };
    auto image = (fixture / "003_Family_11.1.5.dmg").getFullPathName();

    auto [status, out] = demo({"--fresh", "--team", "ZX98CV76BN", "--profile", "--image", image});
    EXPECT_EQ(status, 0) << out;
    auto profile = readProfile(out);
    EXPECT_EQ(profile["PayloadContent"][0]["AllowedKernelExtensions"]["ZX98CV76BN"][0].toString(),
              "com.avid.driver.Avid00Family")
        << out;

    auto [unsignedStatus, unsignedOut] = demo({"--unsigned", "--profile", "--image", image});
    EXPECT_EQ(unsignedStatus, 21);
    EXPECT_TRUE(unsignedOut.isEmpty()) << unsignedOut;
}

// Two real copies of the demo: the second starts while the first installs.

TEST(TwoCopies, TheSecondSaysSoAndTheFirstInstallationCompletes)
{
    // The first copy is stopped halfway by a gate file, so the second meets it at work for
    // certain, without depending on timing. Both use one cache folder and thus one lock.
    SandboxFolder cache, fixture;
    ASSERT_TRUE(makeFixture(fixture.get()));
    auto gate = cache / "go-on";
    auto image = (fixture / "003_Family_11.1.5.dmg").getFullPathName();
    auto environment =
        juce::StringArray{"/usr/bin/env", "-u", "DISPLAY", "XDG_CACHE_HOME=" + cache.get().getFullPathName()};

    auto firstCommand = environment;
    firstCommand.addArray({VANTREL_DEMO_BINARY, "--fresh", "--hold-until", gate.getFullPathName(),
                           "--install", "--image", image, "--yes"});
    juce::ChildProcess first;
    // Returns as soon as the process has started; its output is collected only at the end.
    ASSERT_TRUE(first.start(firstCommand));

    // The first holds the lock: its administrator run waits at the gate.
    FakePlatform sandboxView;
    // Points the simulated cache folder at the one inside the demo's sandbox, so that RunLock in
    // this process looks at the first copy's lock file.
    sandboxView.temporary = cache / "vantrel-demo/sandbox/Caches/Vantrel";
    int firstPid = 0;
    {
        ScopedPlatform scope(sandboxView);
        std::optional<RunLock::Holder> holder;

        // Held, and its record written (the holder writes it just after taking the lock).
        waitUntil(
            [&]
            {
                holder = RunLock::findHolder();
                return holder.has_value() && holder->pid > 0 && holder->activity.isNotEmpty();
            },
            30000);

        // The wait may also have ended at its time limit, so the result is checked before it is
        // used.
        ASSERT_TRUE(holder.has_value());
        EXPECT_EQ(holder->activity, "installing the driver");
        firstPid = holder->pid;
    }

    // Neither command has --fresh, which would clear the sandbox while the first copy is working
    // in it.
    for (auto action :
         {juce::StringArray{"--install", "--image", image, "--yes"}, juce::StringArray{"--remove", "--yes"}})
    {
        SCOPED_TRACE(action[0]);
        auto secondCommand = environment;
        secondCommand.add(VANTREL_DEMO_BINARY);
        secondCommand.addArray(action);
        auto second = runTool(secondCommand);
        EXPECT_EQ(second.status, 19) << second.output;
        EXPECT_TRUE(second.output.contains("Another copy of Vantrel (process " + juce::String(firstPid) +
                                           ") is installing the driver."))
            << second.output;
    }

    // Only after both refusals may the first go on; creating the file is its signal.
    ASSERT_TRUE(gate.create());
    ASSERT_TRUE(first.waitForProcessToFinish(60000));
    auto output = first.readAllProcessOutput();
    EXPECT_EQ(first.getExitCode(), 16u) << output;
    EXPECT_TRUE(output.contains("waits for the user's approval")) << output;
    // An empty list means that all the driver's files are in place, so the refused --remove took
    // nothing away.
    EXPECT_EQ(missingDriverFiles(cache / "vantrel-demo/sandbox/root/Library"), juce::StringArray());
}
