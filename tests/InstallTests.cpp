/*
 * Tests the installation from the mounted volume to the script run as administrator, its log, the
 * page around it and the real privileged runner. InstallTest replaces the system with a fake one
 * whose hooks stand for expanding, extracting and the privileged run; a test sets the hooks first,
 * then calls runInstallJob, and afterwards reads the result text, the steps, the recorded
 * arguments and the log. Hooks run on the job's thread, so what they record is guarded by the
 * system's mutex. RunInstallPageTest adds the wizard in a window, while LinuxRunnerTest leaves the
 * fake system out and starts real processes.
 */
#include "InstallLog.h"
#include "MainComponent.h"
#include "Pages.h"
#include "Simulation.h"
#include "TestSupport.h"
#include "Util.h"

#include <future>
#include <gtest/gtest.h>
#include <optional>
#include <thread>
#include <unistd.h>

namespace
{
const juce::String packageName = "Avid 003 Family Installer.pkg";
const juce::String componentPath = "pkg/com.avid.00family.macos.installer_0.pkg";

/** A system with the installer volume in its sandbox and the real package tools of this platform. */
class InstallTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        ASSERT_TRUE(makeFixture(fixtures.get()));
        // The default privileged run records its tool and arguments, then gives runnerAnswer
        // without running anything. Calling started moves the job from approving to installing, so
        // it is left out when the answer is that approval was refused.
        system.onRunWithPermissions = [this](const juce::String& tool, const juce::StringArray& args,
                                             const std::function<void()>& started)
        {
            {
                // The inner block releases the mutex before started() is called. The step callback
                // in runInstallJob locks the same mutex, which is not recursive, so a step
                // reported from within started() would otherwise deadlock.
                std::lock_guard<std::mutex> lock(system.mutex);
                runTool = tool;
                runArgs = args;
            }

            if (runnerAnswer.outcome != ToolRun::Outcome::notAuthorized && started != nullptr)
                started();

            return runnerAnswer;
        };
    }

    // Copies the package as it is in fixtures at this moment, so a test that rebuilds the fixture
    // with other options has to do that first.
    juce::File mountVolume(const juce::String& name = "Avid 003 Family")
    {
        auto volume = system.volumes.getChildFile(name);
        volume.createDirectory();
        fixtures.get().getChildFile(packageName).copyFileTo(volume.getChildFile(packageName));
        return volume;
    }

    /** Runs the job to its end; its steps are collected in steps. */
    juce::String runInstallJob()
    {
        steps.clear();
        std::optional<juce::String> result;
        // Declared after result, which its callback writes to by reference, so the job is
        // destroyed first.
        InstallJob job([&](const juce::String& text) { result = text; },
                       [this](InstallJob::Step step)
                       {
                           std::lock_guard<std::mutex> lock(system.mutex);
                           steps.push_back(step);
                       });
        job.startThread();
        // Keeps the message loop running, through which the job's result is delivered. After 30
        // seconds without one, the placeholder text below makes the caller's comparison fail
        // readably.
        runUntil([&] { return result.has_value(); }, 30000);
        return result.value_or("<no result>");
    }

    /** The privileged run goes to the real script in a sandbox root. */
    void runScriptsIn(const juce::File& root, SandboxTools tools = {})
    {
        // root and tools are captured by value, since the hook outlives this call. Here runArgs is
        // recorded but runTool is not.
        system.onRunWithPermissions = [this, root, tools](const juce::String& tool,
                                                          const juce::StringArray& args,
                                                          const std::function<void()>& started)
        {
            {
                std::lock_guard<std::mutex> lock(system.mutex);
                runArgs = args;
            }
            return runScriptInSandbox(root, tool, args, started, tools);
        };
    }

    /** The extracted payload gets a link at path (relative to it) to target, in place of what was there. */
    void linkAfterExtraction(const juce::String& path, const juce::File& target)
    {
        system.onExtractArchive = [path, target](const juce::File& archive, const juce::File& destination)
        {
            // The real extraction runs first and its answer is passed on, so the job sees a
            // success and has to find the link by itself. The link can replace a whole folder,
            // hence the recursive deletion.
            auto run = getNativePlatform().extractArchive(archive, destination);
            auto replaced = destination.getChildFile(path);
            replaced.deleteRecursively();
            target.createSymbolicLink(replaced, true);
            return run;
        };
    }

    juce::File work() const { return system.temporary.getChildFile("003"); }
    // Where the payload ends up: the folder 003 in the temporary folder, then the component's
    // path, then Payload2. The script's source paths start with it.
    juce::File extraction() const { return work().getChildFile(componentPath + "/Payload2"); }
    juce::String logText() const { return system.logs.getChildFile("install.log").loadFileAsString(); }
    // The script is the argument after "-c": with -p, -e, -c and the text, indexOf gives 2 and the
    // script is element 3. It is filled in once a privileged run has been recorded.
    juce::String scriptAtRun() const { return runArgs[runArgs.indexOf("-c") + 1]; }
    juce::String fullLogLine() const
    {
        return "The full log is in " + system.logs.getChildFile("install.log").getFullPathName() + ".";
    }

    SandboxFolder fixtures;
    FakePlatform system;
    ScopedPlatform scope{system};
    ToolRun runnerAnswer = ranWithStatus(0);
    juce::String runTool;
    juce::StringArray runArgs;
    std::vector<InstallJob::Step> steps;
};

// The script text that the job must build, with p as the folder of the extracted payload. Each cp
// names the parent folder as its destination: copying Avid00Family.kext to "/Library/Extensions"
// overwrites an installed kext in place, while naming the kext itself would put the new one inside
// the old.
juce::StringArray expectedScript(const juce::String& p)
{
    // The order matters: the folders are made before the copies, and chown comes last, on a
    // relative name, after cd. The script stops at the first failing command; "|| echo" exempts
    // spctl from that and records its status instead.
    return {
        "#!/bin/sh -e",
        "export PATH=/usr/bin:/bin:/usr/sbin:/sbin",
        "mkdir -p \"/Library/Application Support/Avid\" \"/Library/Application Support/Digidesign\" "
        "\"/Library/Audio/MIDI Drivers\" \"/Library/Extensions\" \"/Library/LaunchAgents\"",
        "cp -R \"" + p +
            "/Library/Application Support/Avid/{F4CDDB0D-C92E-4914-82D7-178F384992DF}\" "
            "\"/Library/Application Support/Avid\"",
        "cp -R \"" + p +
            "/Library/Application Support/Digidesign/DHS\" \"/Library/Application Support/Digidesign\"",
        "cp -R \"" + p +
            "/Library/Audio/MIDI Drivers/Avid 003 Family.plugin\" \"/Library/Audio/MIDI Drivers\"",
        "spctl --add \"" + p +
            "/Library/Extensions/Avid00Family.kext\" || echo \"spctl --add ended with status $?; the "
            "installation goes on.\"",
        "cp -R \"" + p + "/Library/Extensions/Avid00Family.kext\" \"/Library/Extensions\"",
        "cp \"" + p + "/Library/LaunchAgents/com.avid.00family.helper.plist\" \"/Library/LaunchAgents\"",
        "cd \"/Library/Extensions\"",
        "chown -R root:wheel \"Avid00Family.kext/\"",
    };
}

using Step = InstallJob::Step;
// Compared as a whole with the steps of a successful run, so a step that is missing, repeated or
// out of order is noticed.
const std::vector<Step> allSteps{Step::copying, Step::expanding, Step::extracting, Step::approving,
                                 Step::installing};
} // namespace

TEST_F(InstallTest, SuccessRunsTheScriptTextAsAdministratorStepByStepAndTidiesUp)
{
    mountVolume();
    // Lies next to the work folder, to show that tidying up removes that folder and not the
    // downloaded image.
    system.temporary.getChildFile("003_Family_11.1.5.dmg").replaceWithText("the downloaded image");
    EXPECT_EQ(runInstallJob(), "success");

    // The script goes to a shell that keeps root, stops at the first error, and reads it as text: no
    // file that the user's programs could rewrite is run as root.
    EXPECT_EQ(runTool, "/bin/sh");
    // Has to stop the test on failure, as the elements are compared by index below.
    ASSERT_EQ(runArgs.size(), 4);
    EXPECT_EQ(runArgs[0], "-p");
    EXPECT_EQ(runArgs[1], "-e");
    EXPECT_EQ(runArgs[2], "-c");
    auto expected = expectedScript(extraction().getFullPathName()).joinIntoString("\n") + "\n";
    EXPECT_EQ(scriptAtRun().toStdString(), expected.toStdString());

    EXPECT_EQ(steps, allSteps);

    // The work folder is gone; the image stays for a reinstallation.
    EXPECT_FALSE(work().exists());
    EXPECT_TRUE(system.temporary.getChildFile("003_Family_11.1.5.dmg").existsAsFile());
}

TEST_F(InstallTest, EachFailureHasItsTextTheDetailsAndWhereTheLogIs)
{
    // One row for each way to fail. The order of the pipeline shows in lastStep: a missing volume
    // and a missing package both stop while copying, a bad archive while expanding or extracting,
    // and the privileged run while approving or installing.
    struct Case
    {
        const char* name;
        std::function<void(InstallTest&)> arrange;
        juce::String text;
        juce::String details; // what the message says between its text and the log's place
        Step lastStep;
    };

    const Case cases[] = {
        {"no volume", [](InstallTest&) {}, "Installer disk image not mounted", {}, Step::copying},
        {"a plain file named like the volume",
         [](InstallTest& t) { t.system.volumes.getChildFile("Avid 003 Family").replaceWithText("x"); },
         "Installer disk image not mounted",
         {},
         Step::copying},
        {"no package on the volume",
         [](InstallTest& t) { t.system.volumes.getChildFile("Avid 003 Family").createDirectory(); },
         "Could not copy installer",
         {},
         Step::copying},
        {"corrupt package",
         [](InstallTest& t)
         {
             t.mountVolume().getChildFile(packageName).replaceWithText("this is no xar archive");
             t.system.onExpandPackage = [](const juce::File&, const juce::File&)
             { return ranWithStatus(1, "pkgutil: line one\nline 2\n3\n4\n5\n6\n7\nCould not open package"); };
         },
         "Failed to expand package", "3\n4\n5\n6\n7\nCould not open package", Step::expanding},
        {"corrupt payload",
         [](InstallTest& t)
         {
             // Rebuilt before mountVolume copies the package to the volume; the other way round,
             // the volume would hold the intact one.
             EXPECT_TRUE(makeFixture(t.fixtures.get(), {"--corrupt-payload"}));
             t.mountVolume();
         },
         "Failed to extract archive", "*", Step::extracting},
        {"administrator approval not given",
         [](InstallTest& t)
         {
             t.mountVolume();
             // started is not called for this answer, so approving stays the last step reported.
             t.runnerAnswer = approvalRefused();
         },
         "Failed to install driver", "Administrator approval was not given; nothing was installed.",
         Step::approving},
        {"script failed",
         [](InstallTest& t)
         {
             t.mountVolume();
             // The output ends in two line feeds, but the expected details have none: the blank
             // end has to be trimmed before the log's place is added.
             t.runnerAnswer = ranWithStatus(1, "cp: /x/DHS: No such file or directory\n\n");
         },
         "Failed to install driver", "cp: /x/DHS: No such file or directory", Step::installing},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Undoes what the previous case arranged: its volume, its fixture, the runner's answer and
        // the expansion hook. Otherwise the corrupt package's hook would also make the later cases
        // fail at expanding.
        system.volumes.deleteRecursively();
        system.volumes.createDirectory();
        ASSERT_TRUE(makeFixture(fixtures.get()));
        runnerAnswer = ranWithStatus(0);
        system.onExpandPackage = nullptr;

        // Leftovers of an earlier run must be gone before anything else happens.
        work().getChildFile("pkg/leftover").create();

        c.arrange(*this);
        auto message = runInstallJob();

        auto parts = juce::StringArray::fromTokens(message, "\n", {});
        EXPECT_EQ(parts[0], c.text) << message;
        EXPECT_TRUE(message.endsWith("\n\n" + fullLogLine())) << message;

        // Without details the message splits into three parts: the text, an empty line and the
        // log's place. More than three therefore means that the tool's output is in it, whose
        // wording depends on the tool and is not compared.
        if (c.details == "*")
            EXPECT_GT(parts.size(), 3) << "what the tool wrote: " << message;
        else if (c.details.isNotEmpty())
            EXPECT_EQ(message, c.text + "\n\n" + c.details + "\n\n" + fullLogLine());
        else
            EXPECT_EQ(message, c.text + "\n\n" + fullLogLine());

        // Safe to read without the mutex, as the job has ended and been destroyed by now.
        EXPECT_EQ(steps.back(), c.lastStep);
        EXPECT_TRUE(work().isDirectory()) << "a failed run leaves its work for a look";
        EXPECT_FALSE(work().getChildFile("pkg/leftover").exists());
    }
}

TEST_F(InstallTest, ScriptInstallsTheTreeIntoASandboxRootAndUpdatesInPlace)
{
    SandboxFolder root;
    runScriptsIn(root.get());

    mountVolume();
    ASSERT_EQ(runInstallJob(), "success");
    EXPECT_EQ(steps, allSteps);

    auto library = root / "Library";
    EXPECT_EQ(missingDriverFiles(library), juce::StringArray());

    auto log = (root / "commands.log").loadFileAsString();
    EXPECT_TRUE(log.contains("spctl --add " + extraction().getFullPathName() +
                             "/Library/Extensions/Avid00Family.kext"))
        << log;
    EXPECT_TRUE(log.contains("chown -R root:wheel Avid00Family.kext/")) << log;

    // A second installation of a newer driver replaces the files in place: no kext inside the kext.
    system.volumes.deleteRecursively();
    system.volumes.createDirectory();
    ASSERT_TRUE(makeFixture(fixtures.get(), {"--version", "11.1.6"}));
    // The only volume present now has a number after its name, so this run also shows that such a
    // name is accepted.
    mountVolume("Avid 003 Family 1");
    ASSERT_EQ(runInstallJob(), "success");

    auto kext = library.getChildFile("Extensions/Avid00Family.kext");
    // cp -R given the kext itself as destination would leave a second kext at this path.
    EXPECT_FALSE(kext.getChildFile("Avid00Family.kext").exists());
    EXPECT_TRUE(kext.getChildFile("Contents/MacOS/Avid00Family").loadFileAsString().contains("11.1.6"));
    EXPECT_FALSE(library
                     .getChildFile("Application Support/Avid/{F4CDDB0D-C92E-4914-82D7-178F384992DF}/"
                                   "{F4CDDB0D-C92E-4914-82D7-178F384992DF}")
                     .exists());
}

TEST_F(InstallTest, ARefusedKextRegistrationDoesNotStopTheInstallation)
{
    SandboxFolder root;
    // The 1 is the exit status of the sandbox's spctl, which comes back in the log line checked
    // below.
    runScriptsIn(root.get(), SandboxTools{1});

    mountVolume();
    EXPECT_EQ(runInstallJob(), "success");
    EXPECT_EQ(missingDriverFiles(root / "Library"), juce::StringArray());
    EXPECT_TRUE(logText().contains("spctl --add ended with status 1; the installation goes on."))
        << logText();
}

TEST_F(InstallTest, AScriptThatFailsMidwayStopsThereAndSaysWhy)
{
    SandboxFolder root;
    // This payload can be extracted, but copying DHS from it fails. That is the fifth line of the
    // script and the kext's copy the eighth, so a shell that stops at the first error leaves no
    // kext behind.
    ASSERT_TRUE(makeFixture(fixtures.get(), {"--broken-payload"}));
    runScriptsIn(root.get());

    mountVolume();
    auto message = runInstallJob();
    EXPECT_TRUE(message.startsWith("Failed to install driver\n\n")) << message;
    EXPECT_TRUE(message.contains("DHS")) << "the shell's own message: " << message;
    EXPECT_TRUE((root / "Library/Application Support/Avid").isDirectory()) << "the copies before the failure";
    EXPECT_FALSE((root / "Library/Extensions/Avid00Family.kext").exists())
        << "the script stops at the failure";
}

TEST_F(InstallTest, AWeirdTemporaryFolderNeitherBreaksNorInjects)
{
    SandboxFolder root;
    SandboxFolder outer;
    auto marker = outer / "injected";
    // The path holds each character that a shell still treats specially between double quotes: the
    // quote itself, the dollar sign, the backquote and the backslash. If the backquoted command
    // ran, it would create marker. The slashes in marker's path turn the name into several nested
    // folders, which createDirectory makes in one go.
    system.temporary = outer / ("Caches/we\"ird $HOME `touch " + marker.getFullPathName() + "` \\ 'dir'");
    ASSERT_TRUE(system.temporary.createDirectory());
    runScriptsIn(root.get());

    mountVolume();
    EXPECT_EQ(runInstallJob(), "success");
    EXPECT_FALSE(marker.exists());
    EXPECT_TRUE((root / "Library/Extensions/Avid00Family.kext/Contents/Info.plist").existsAsFile());
    // The four special characters each get a backslash, so we"ird $HOME becomes we\"ird \$HOME.
    // The single quotes need none between double quotes.
    EXPECT_TRUE(scriptAtRun().contains("we\\\"ird \\$HOME \\`touch")) << scriptAtRun();
}

TEST_F(InstallTest, ALinkInThePayloadIsRefusedBeforeAnythingRunsAsAdministrator)
{
    // A folder outside the payload that the links point to. Its file shows at the end whether
    // anything was written through a link.
    SandboxFolder elsewhere;
    auto target = elsewhere / "someone else's folder";
    ASSERT_TRUE(target.createDirectory());
    ASSERT_TRUE(target.getChildFile("precious").replaceWithText("untouched"));

    struct Case
    {
        const char* name;
        std::function<void(InstallTest&)> arrange;
        const char* link;
    };

    // The link sits in three places: at the copied item itself, deep inside a copied folder, and
    // at a parent folder of a copied file. A check of just the items named in the script would
    // miss the last two.
    const Case cases[] = {
        {"the kext is a link",
         [&](InstallTest& t) {
             EXPECT_TRUE(makeFixture(t.fixtures.get(), {"--symlinked-kext", target.getFullPathName()}));
         },
         "Library/Extensions/Avid00Family.kext"},
        {"a file deep inside a copied folder is a link",
         [&](InstallTest& t)
         {
             t.linkAfterExtraction("Library/Application Support/Digidesign/DHS/DHS.txt",
                                   target.getChildFile("precious"));
         },
         "Library/Application Support/Digidesign/DHS/DHS.txt"},
        {"a folder on the way is a link",
         [&](InstallTest& t) { t.linkAfterExtraction("Library/LaunchAgents", target); },
         "Library/LaunchAgents"},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        system.volumes.deleteRecursively();
        system.volumes.createDirectory();
        // linkAfterExtraction leaves its hook in place, so it is removed before the next case; the
        // count of privileged runs is cleared for the same reason.
        system.onExtractArchive = nullptr;
        ASSERT_TRUE(makeFixture(fixtures.get()));
        system.privilegedRuns = 0;
        c.arrange(*this);
        // After arrange, because the first case rebuilds the package that is copied here.
        mountVolume();

        auto message = runInstallJob();
        EXPECT_EQ(message,
                  juce::String("Failed to install driver\n\nThe package holds a link where a file or "
                               "folder was expected (") +
                      c.link + "). Nothing was installed.\n\n" + fullLogLine());
        // Zero runs show that the payload is examined before approval is asked for, not by the
        // script.
        EXPECT_EQ(system.privilegedRuns.load(), 0);
        EXPECT_EQ(target.getChildFile("precious").loadFileAsString(), "untouched");
    }
}

// The install log.

TEST_F(InstallTest, TheLogTellsTheWholeRun)
{
    SandboxFolder root;
    runScriptsIn(root.get());
    mountVolume();
    ASSERT_EQ(runInstallJob(), "success");

    auto log = logText();
    EXPECT_TRUE(log.startsWith("==== Vantrel 1.0.1.2, installation started ")) << log;
    EXPECT_TRUE(log.contains("System: Mac OSX 10.15.7 (type 0x10f)\n"));
    EXPECT_TRUE(log.contains("Processor: Intel (hw.cputype=0x01000007)\n"));

    // Each step, in order, with its command line and how it ended.
    juce::StringArray order{"---- Copying the installer package",
                            "---- Expanding the package\n$ /usr/bin/bsdtar -xf",
                            "exit status 0",
                            "---- Extracting the driver files\n$ /usr/bin/bsdtar -xvf",
                            "---- The script run as administrator\n#!/bin/sh -e\nexport PATH",
                            "---- Installing the driver files\n$ /bin/sh -p -e -c",
                            "Result: success"};
    // Each search starts where the previous entry was found, so an entry that stands only further
    // up gives -1 and fails. After a missing entry the position stays as it was, and the rest are
    // still checked.
    int at = 0;

    for (auto& part : order)
    {
        auto found = log.indexOf(at, part);
        EXPECT_GE(found, 0) << "missing or out of order: " << part << "\n" << log;
        at = juce::jmax(at, found);
    }

    EXPECT_TRUE(log.contains(scriptAtRun())) << "the exact script text";
    EXPECT_TRUE(log.contains("x ./Library/Extensions/Avid00Family.kext/Contents/Info.plist") ||
                log.contains("./Library/Extensions/Avid00Family.kext/Contents/Info.plist"))
        << "what tar wrote";

    // The next run appends.
    system.volumes.deleteRecursively();
    ASSERT_EQ(runInstallJob(), "Installer disk image not mounted\n\n" + fullLogLine());
    auto second = logText();
    // The whole first log must still be the beginning of the file. The new result is then looked
    // for in what follows it, so the first run's lines cannot satisfy the check.
    EXPECT_TRUE(second.startsWith(log));
    EXPECT_TRUE(
        second.fromFirstOccurrenceOf(log, false, false).contains("Result: Installer disk image not mounted"));
}

TEST_F(InstallTest, TheLogIsBoundedAndRotated)
{
    mountVolume();

    // A step that writes far too much is kept to its beginning and end.
    juce::String chatty;
    // 16 characters repeated 65,536 times make 1 MiB between two recognizable lines, which show
    // below that both the beginning and the end are kept.
    chatty << "first line\n"
           << juce::String::repeatedString("0123456789abcdef", 64 * 1024) << "\nlast line\n";
    system.onExpandPackage = [&](const juce::File& package, const juce::File& destination)
    {
        // The package is really expanded and just the reported output is exchanged, so the later
        // steps find their files. The hook refers to chatty, which therefore has to live until the
        // last run of this test.
        auto run = getNativePlatform().expandPackage(package, destination);
        run.output = chatty;
        return run;
    };
    ASSERT_EQ(runInstallJob(), "success");

    auto log = system.logs.getChildFile("install.log");
    // The 64 KiB on top of the limit leave room for the headings, the script and the output of the
    // other steps.
    EXPECT_LT(log.getSize(), (juce::int64)InstallLog::outputLimit + 64 * 1024);
    EXPECT_TRUE(logText().contains("first line"));
    EXPECT_TRUE(logText().contains("last line"));
    EXPECT_TRUE(logText().contains("bytes left out"));

    // Past 1 MiB the log is moved aside before the next run; one older copy is kept.
    auto older = system.logs.getChildFile("install.log.1");
    ASSERT_TRUE(older.replaceWithText("an even older log"));
    // Ten bytes past the limit, so the next run has to rotate the log.
    juce::String big = juce::String::repeatedString("x", (int)InstallLog::rotationSize + 10);
    ASSERT_TRUE(log.replaceWithText(big));

    ASSERT_EQ(runInstallJob(), "success");
    // The size equals that of the big log, so it has replaced the older copy and was not appended
    // to it.
    EXPECT_EQ(older.getSize(), big.length());
    EXPECT_TRUE(logText().startsWith("==== Vantrel"));
    EXPECT_LT(log.getSize(), InstallLog::rotationSize);
}

TEST_F(InstallTest, ALogThatCannotBeWrittenNeverStopsTheInstallation)
{
    // A plain file where the log folder should be: nothing can be written below it, even by root.
    ASSERT_TRUE(system.logs.getParentDirectory().createDirectory());
    ASSERT_TRUE(system.logs.replaceWithText("not a folder"));
    mountVolume();

    EXPECT_EQ(runInstallJob(), "success");

    // A failure then tells no log's place.
    system.volumes.deleteRecursively();
    EXPECT_EQ(runInstallJob(), "Installer disk image not mounted");
}

// The page around the job.

class RunInstallPageTest : public InstallTest
{
protected:
    /** The wizard, moved on to the installation page by the user. */
    void goToInstallPage()
    {
        // Clicks through pages 0 to 3 and waits after each click, as a click is delivered later by
        // the message loop. Arriving on page 4 starts the installation, so hooks and volume have
        // to be ready before this is called.
        for (int i = 0; i < 4; ++i)
        {
            wizard().nextButton.triggerClick();
            ASSERT_TRUE(runUntil([&] { return wizard().getCurrentPageIndex() == i + 1; }));
        }
    }

    /** The administrator run holds until release is set, then succeeds. */
    void holdTheRunUntilReleased()
    {
        // The hook is a std::function, which must be copyable; a shared future is and a plain one
        // is not. get_future works once for a promise, so this can be called once in a test.
        system.onRunWithPermissions =
            [released = release.get_future().share()](const juce::String&, const juce::StringArray&,
                                                      const std::function<void()>& started)
        {
            released.wait();
            started();
            return ranWithStatus(0);
        };
    }

    MainComponent& wizard() { return shown->content; }
    RunInstallPage& page() { return *dynamic_cast<RunInstallPage*>(wizard().getPage(4)); }

    std::promise<void> release;
    // The base class is constructed first, so the fake system is already in place when the wizard
    // is made. The window is likewise destroyed before the system it uses.
    std::unique_ptr<ShownInWindow<MainComponent>> shown = std::make_unique<ShownInWindow<MainComponent>>();
};

TEST_F(RunInstallPageTest, TheStepsShowInOrderWhileEverythingIsDisabledThenOnToTheLastPageOnce)
{
    mountVolume();

    // Each step holds until the test has seen it on the page.
    std::vector<juce::String> seen;
    auto record = [&] { seen.push_back(page().statusLabel.getText()); };
    std::promise<void> approvalSeen;
    auto approval = approvalSeen.get_future().share();

    system.onExpandPackage = [&](const juce::File& package, const juce::File& destination)
    {
        // Holds the job's thread, not the message loop, so the page has 300 ms to show the step
        // before it passes.
        juce::Thread::sleep(300);
        return getNativePlatform().expandPackage(package, destination);
    };
    system.onRunWithPermissions =
        [&, approval](const juce::String&, const juce::StringArray&, const std::function<void()>& started)
    {
        // Waiting before started() keeps the job at the approval step until the test has recorded
        // its text; the sleep after started() does the same for installing.
        approval.wait();
        started();
        juce::Thread::sleep(300);
        return ranWithStatus(0);
    };

    goToInstallPage();
    ASSERT_TRUE(runUntil([&] { return page().statusLabel.getText().startsWith("Expanding"); }));
    record();
    EXPECT_TRUE(page().isBusy());
    EXPECT_TRUE(page().progressBar.isVisible());
    for (auto* button :
         {&wizard().backButton, &wizard().nextButton, &wizard().cancelButton, &wizard().finishButton})
        EXPECT_FALSE(button->isEnabled()) << button->getName();

    ASSERT_TRUE(runUntil([&] { return page().statusLabel.getText().startsWith("Waiting"); }, 20000));
    record();
    approvalSeen.set_value();
    ASSERT_TRUE(runUntil([&] { return page().statusLabel.getText().startsWith("Installing"); }));
    record();

    EXPECT_EQ(seen, (std::vector<juce::String>{InstallJob::describe(Step::expanding),
                                               InstallJob::describe(Step::approving),
                                               InstallJob::describe(Step::installing)}));
    // Compared directly, because no hook holds this step and the page might pass it before the
    // test looks.
    EXPECT_EQ(InstallJob::describe(Step::copying),
              juce::String::fromUTF8("Copying the installer package\xe2\x80\xa6"));

    ASSERT_TRUE(runUntil([&] { return wizard().getCurrentPageIndex() == 5; }));
    // Leaves time for a second click or a second run, which the page index and the run count below
    // would show.
    pump(200);
    EXPECT_EQ(wizard().getCurrentPageIndex(), 5);
    EXPECT_FALSE(page().isBusy());
    EXPECT_EQ(system.privilegedRuns.load(), 1);
    EXPECT_TRUE(findAlerts().isEmpty());
    EXPECT_TRUE(wizard().finishButton.isEnabled());
}

TEST_F(RunInstallPageTest, AFailureNamesItsStepOffersTheLogAndAnotherVisitRunsAgain)
{
    mountVolume();
    // The default runner still calls started for this answer, so the failure counts as one of
    // installing, and the page's text names that step.
    runnerAnswer = ranWithStatus(1, "cp: DHS: No such file or directory");
    goToInstallPage();

    auto* alert = waitForAlert(20000);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->getName(), "Error");
    EXPECT_EQ(alertMessage(alert),
              "Failed to install driver\n\ncp: DHS: No such file or directory\n\n" + fullLogLine());
    EXPECT_EQ(alertButtons(alert), juce::StringArray("OK"));
    answerAlert(alert, "OK");

    EXPECT_EQ(page().statusLabel.getText(), "The installation stopped while installing the driver files.");
    EXPECT_FALSE(page().progressBar.isVisible());
    ASSERT_TRUE(page().showLogButton.isVisible());
    page().showLogButton.triggerClick();
    ASSERT_TRUE(runUntil([&] { return system.openRequests == 1; }));
    EXPECT_EQ(system.openedDocuments,
              juce::StringArray(system.logs.getChildFile("install.log").getFullPathName()));

    EXPECT_EQ(wizard().getCurrentPageIndex(), 4);
    EXPECT_FALSE(page().isBusy());
    EXPECT_TRUE(wizard().backButton.isEnabled());
    EXPECT_TRUE(wizard().nextButton.isEnabled());
    EXPECT_TRUE(wizard().cancelButton.isEnabled());

    // The first job has ended, so nothing reads the answer while it is changed. Leaving the page
    // and coming back is what starts the second run.
    runnerAnswer = ranWithStatus(0);
    wizard().backButton.triggerClick();
    ASSERT_TRUE(runUntil([&] { return wizard().getCurrentPageIndex() == 3; }));
    wizard().nextButton.triggerClick();
    ASSERT_TRUE(runUntil([&] { return wizard().getCurrentPageIndex() == 4; }));
    EXPECT_FALSE(page().showLogButton.isVisible()) << "a new run starts clean";
    ASSERT_TRUE(runUntil([&] { return wizard().getCurrentPageIndex() == 5; }, 20000));
    EXPECT_EQ(system.privilegedRuns.load(), 2);
}

TEST_F(RunInstallPageTest, AResultAfterThePageHasGoneIsDropped)
{
    mountVolume();
    holdTheRunUntilReleased();

    goToInstallPage();
    // The count shows that the job has reached the held run, so the window is closed while the job
    // cannot end by itself.
    ASSERT_TRUE(runUntil([&] { return system.privilegedRuns == 1; }));

    // Quitting now: the window goes while the job still runs. Deleting the page waits for the job, whose
    // result is posted after its page is gone.
    std::thread releaser(
        [&]
        {
            // The release has to come from another thread: this one is blocked in the deletion
            // below, waiting for the job, and could never set the promise itself.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            release.set_value();
        });
    shown = nullptr;
    releaser.join();
    // Delivers whatever the job posted after its page was deleted; a result that still reached
    // anything could bring up an alert.
    pump(200);
    EXPECT_TRUE(findAlerts().isEmpty());
}

// The privileged runner of this platform, for real. As root it starts the tool directly.

class LinuxRunnerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Skipping in SetUp also keeps the test's body from running.
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root: otherwise pkexec would ask for a password";
    }
    SandboxFolder sandbox;
};

TEST_F(LinuxRunnerTest, TrueOnlyForANormalExitWithStatusZero)
{
    struct Case
    {
        const char* name;
        juce::String tool;
        juce::StringArray args;
        bool expected;
        ToolRun::Outcome outcome;
    };

    // A tool that is named by an absolute path but missing still counts as started and exited,
    // with a failure status, while a relative name is refused before any start. The chatty tool
    // writes 4,000,000 bytes, far more than a pipe holds by default, so a runner that waited for
    // the exit without reading would hang.
    const Case cases[] = {
        {"exit 0", "/bin/sh", {"-c", "exit 0"}, true, ToolRun::Outcome::exited},
        {"exit 1", "/bin/sh", {"-c", "exit 1"}, false, ToolRun::Outcome::exited},
        {"exit 255", "/bin/sh", {"-c", "exit 255"}, false, ToolRun::Outcome::exited},
        {"killed by a signal", "/bin/sh", {"-c", "kill -9 $$"}, false, ToolRun::Outcome::signalled},
        {"missing tool", "/nonexistent/tool", {}, false, ToolRun::Outcome::exited},
        {"relative tool", "sh", {"-c", "exit 0"}, false, ToolRun::Outcome::notStarted},
        {"no arguments", "/bin/true", {}, true, ToolRun::Outcome::exited},
        {"chatty tool",
         "/bin/sh",
         {"-c", "head -c 4000000 /dev/zero; exit 0"},
         true,
         ToolRun::Outcome::exited},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ToolRun run;
        int starts = 0;
        EXPECT_EQ(runWithPermissions(c.tool, c.args, &run, [&] { ++starts; }), c.expected);
        EXPECT_EQ(run.outcome, c.outcome) << run.describe();
        // started is called once for a tool that then fails or is killed, and not at all when
        // nothing was started.
        EXPECT_EQ(starts, c.outcome == ToolRun::Outcome::notStarted ? 0 : 1);
    }
}

TEST_F(LinuxRunnerTest, ArgumentsArriveIntactAndTheOutputComesBack)
{
    auto out = sandbox / "args.txt";
    // After "-c" and the script, the shell takes the next argument as $0, here the output file,
    // and the remaining five as "$@". The brackets in the output make the empty argument and the
    // line break visible.
    juce::StringArray args{
        "-c",
        "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > \"$0\"; echo done; echo oops >&2",
        out.getFullPathName(),
        "two words",
        "it's \"quoted\"",
        "$HOME `x`",
        "line\nbreak",
        ""};
    ToolRun run;
    ASSERT_TRUE(runWithPermissions("/bin/sh", args, &run));
    EXPECT_EQ(out.loadFileAsString(), "[two words]\n[it's \"quoted\"]\n[$HOME `x`]\n[line\nbreak]\n[]\n");
    // The first line was written to standard output and the second to standard error; both come
    // back in one text, in the order written.
    EXPECT_EQ(run.output, "done\noops\n");

    // With nothing after $0 the shell must count zero arguments, so the runner may not add an
    // empty one.
    ASSERT_TRUE(runWithPermissions("/bin/sh", {"-c", "printf '%s' \"$#\" > \"$0\"", out.getFullPathName()}));
    EXPECT_EQ(out.loadFileAsString(), "0");
}
