#include "engine/InstallLog.h"
#include "engine/Installation.h"
#include "engine/image/InstallerImage.h"
#include "engine/status/AfterRestart.h"
#include "platform/PosixProcess.h"
#include "platform/Util.h"
#include "simulation/SimulatedPlatform.h"
#include "support/TestSupport.h"
#include "window/Main.h"
#include "window/MainComponent.h"
#include "window/pages/Pages.h"

#include <deque>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
const juce::String packageName = InstallerImage::packageName;
const juce::String componentPath = juce::String("pkg/") + InstallerImage::componentName;

/** Makes every folder and file below folder writable by everyone, as a careless archive would. */
void makeWritableByAll(const juce::File& folder)
{
    ::chmod(folder.getFullPathName().toRawUTF8(), 0777);

    for (auto& child : folder.findChildFiles(juce::File::findFilesAndDirectories, true, "*"))
        if (!child.isSymbolicLink())
            ::chmod(child.getFullPathName().toRawUTF8(), child.isDirectory() ? 0777 : 0666);
}

/** The paths below folder that group or others may write to. */
juce::StringArray writableByOthers(const juce::File& folder)
{
    juce::StringArray found;

    for (auto& child : folder.findChildFiles(juce::File::findFilesAndDirectories, true, "*"))
    {
        struct stat info
        {
        };

        if (lstat(child.getFullPathName().toRawUTF8(), &info) == 0 &&
            (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
            found.add(child.getRelativePathFrom(folder));
    }

    return found;
}

/** The driver's items that are present below root (an installed system's root). */
juce::StringArray installedItems(const juce::File& root)
{
    juce::StringArray present;

    for (auto& item : DriverFiles::getItems())
        if (root.getChildFile(item.path).exists() || root.getChildFile(item.path).isSymbolicLink())
            present.add(item.path);

    return present;
}

/** The process's file-creation mask, set for as long as this object lives. */
struct ScopedUmask
{
    explicit ScopedUmask(mode_t mask) : previous(umask(mask)) {}
    ~ScopedUmask() { umask(previous); }
    mode_t previous;
};

/** A system with the installer volume in its sandbox and the real package tools of this platform. */
class InstallTest : public ::testing::Test
{
public:
    /** Whatever still waits at a gate goes on, so that no job outlives a failed test. */
    void TearDown() override
    {
        for (auto& gate : gates)
            gate.open();
    }

    /** A new gate, opened at the latest when the test ends. */
    Gate& gate() { return gates.emplace_back(); }

    void SetUp() override
    {
        ASSERT_TRUE(makeFixture(fixtures.get()));
        system.onRunWithPermissions = [this](const juce::String& tool, const juce::StringArray& args,
                                             const std::function<void()>& started, const LineCallback& onLine)
        {
            {
                std::lock_guard<std::mutex> lock(system.mutex);
                runTool = tool;
                runArgs = args;
            }

            if (runnerAnswer.outcome != ToolRun::Outcome::notAuthorized)
            {
                if (started != nullptr)
                    started();

                feedLines(runnerAnswer.output, onLine);
            }

            return runnerAnswer;
        };
    }

    juce::File mountVolume(const juce::String& name = "Avid 003 Family")
    {
        auto volume = system.volumes.getChildFile(name);
        volume.createDirectory();
        fixtures.get().getChildFile(packageName).copyFileTo(volume.getChildFile(packageName));
        return volume;
    }

    /** Runs the installation here, to its end; its steps are collected in steps. */
    InstallResult install()
    {
        steps.clear();
        return Installation::run(
            [this](InstallStep step)
            {
                std::lock_guard<std::mutex> lock(system.mutex);
                steps.push_back(step);
            });
    }

    /** The privileged run goes to the real script in a sandbox root. */
    void runScriptsIn(const juce::File& root, SandboxTools tools = {})
    {
        // The record that the scripts keep is found below the system's root, as on a Mac.
        system.root = root;
        system.onRunWithPermissions =
            [this, root, tools](const juce::String& tool, const juce::StringArray& args,
                                const std::function<void()>& started, const LineCallback& onLine)
        {
            {
                std::lock_guard<std::mutex> lock(system.mutex);
                runArgs = args;
            }
            return runScriptInSandbox(root, tool, args, started, tools, onLine);
        };
    }

    /** The extracted payload gets a link at path (relative to it) to target, in place of what was there. */
    void linkAfterExtraction(const juce::String& path, const juce::File& target)
    {
        system.onExtractArchive = [path, target](const juce::File& archive, const juce::File& destination)
        {
            auto run = getNativePlatform().extractArchive(archive, destination);
            auto replaced = destination.getChildFile(path);
            replaced.deleteRecursively();
            target.createSymbolicLink(replaced, true);
            return run;
        };
    }

    /** The system claims to be that macOS version. */
    void claimVersion(const juce::String& version, int type)
    {
        system.osName = "Mac OSX " + version;
        system.osType = type;
    }

    juce::File work() const { return system.temporary.getChildFile("003"); }
    juce::File extraction() const { return work().getChildFile(componentPath + "/Payload2"); }
    juce::String logText() const { return system.logs.getChildFile("install.log").loadFileAsString(); }
    juce::String scriptAtRun() const { return runArgs[runArgs.indexOf("-c") + 1]; }
    juce::String fullLogLine() const
    {
        return "The full log is in " + system.logs.getChildFile("install.log").getFullPathName() + ".";
    }

    std::deque<Gate> gates;
    SandboxFolder fixtures;
    FakePlatform system;
    ScopedPlatform scope{system};
    ToolRun runnerAnswer = ranWithStatus(0, loadReport(27, policyRefusal));
    juce::String runTool;
    juce::StringArray runArgs;
    std::vector<InstallStep> steps;
};

using Step = InstallStep;
const std::vector<Step> allSteps{Step::copying,   Step::expanding,  Step::extracting,
                                 Step::approving, Step::installing, Step::loading};
} // namespace

TEST_F(InstallTest, SuccessRunsTheScriptAsAdministratorAsksForTheLoadAndTidiesUp)
{
    mountVolume();
    system.temporary.getChildFile("003_Family_11.1.5.dmg").replaceWithText("the downloaded image");
    auto result = install();
    EXPECT_TRUE(result.succeeded()) << result.message;
    EXPECT_EQ(result.message, "success");

    // The script goes to a shell that keeps root, stops at the first error, and reads it as text: no
    // file that the user's programs could rewrite is run as root. What it works on follows as its
    // arguments, never in its text.
    EXPECT_EQ(runTool, "/bin/sh");
    ASSERT_GE(runArgs.size(), 5);
    EXPECT_EQ(runArgs[0], "-p");
    EXPECT_EQ(runArgs[1], "-e");
    EXPECT_EQ(runArgs[2], "-c");
    EXPECT_EQ(runArgs[4], "vantrel") << "the script's name";
    auto payload = extraction().getFullPathName();
    EXPECT_TRUE(runArgs.contains(payload)) << runArgs.joinIntoString("\n");
    EXPECT_FALSE(scriptAtRun().contains(payload));

    for (auto& item : DriverFiles::getItems())
        EXPECT_TRUE(runArgs.contains(item.path)) << item.path;

    auto script = juce::StringArray::fromLines(scriptAtRun());
    EXPECT_EQ(script[1], "export PATH=/usr/bin:/bin:/usr/sbin:/sbin") << "the search path comes first";
    EXPECT_EQ(script[2], "export LC_ALL=C") << "macOS's tools answer in English, as their text is read";
    EXPECT_FALSE(scriptAtRun().contains("spctl")) << "Gatekeeper's rules have no place for kexts";

    EXPECT_EQ(steps, allSteps);
    EXPECT_EQ(result.load.kind, LoadAnswer::Kind::approvalNeeded);
    EXPECT_EQ(result.load.status, 27);
    EXPECT_EQ(result.load.command, "kextload /Library/Extensions/Avid00Family.kext");
    EXPECT_EQ(result.load.output, policyRefusal);

    // The work folder is gone; the image stays for a reinstallation.
    EXPECT_FALSE(work().exists());
    EXPECT_TRUE(system.temporary.getChildFile("003_Family_11.1.5.dmg").existsAsFile());
}

TEST_F(InstallTest, EachFailureHasItsTextTheDetailsAndWhereTheLogIs)
{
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
             EXPECT_TRUE(makeFixture(t.fixtures.get(), {"--corrupt-payload"}));
             t.mountVolume();
         },
         "Failed to extract archive", "*", Step::extracting},
        {"administrator approval not given",
         [](InstallTest& t)
         {
             t.mountVolume();
             t.runnerAnswer = approvalRefused();
         },
         "Failed to install driver", "Administrator approval was not given; nothing was installed.",
         Step::approving},
        {"script failed",
         [](InstallTest& t)
         {
             t.mountVolume();
             t.runnerAnswer = ranWithStatus(1, "cp: /x/DHS: No such file or directory\n\n");
         },
         "Failed to install driver", "cp: /x/DHS: No such file or directory", Step::installing},
        {"script says which step failed",
         [](InstallTest& t)
         {
             t.mountVolume();
             t.runnerAnswer = ranWithStatus(1, "mv: rename failed\n@vantrel result failed swapping 1\n");
         },
         "Failed to install driver",
         "mv: rename failed\nAdministrator step: it stopped while swapping (status 1); each driver file was "
         "left "
         "whole, as it was before or as it is now.",
         Step::installing},
        {"script ended well but never said it installed",
         [](InstallTest& t)
         {
             t.mountVolume();
             t.runnerAnswer = ranWithStatus(0, "copied something\n");
         },
         "Failed to install driver", "copied something", Step::installing},
        {"another administrator script at work",
         [](InstallTest& t)
         {
             t.mountVolume();
             t.runnerAnswer = ranWithStatus(4, "@vantrel result lock-held 4242\n");
         },
         "Failed to install driver",
         "Another installation or removal of the driver is running (process 4242); nothing was changed. Wait "
         "until it has finished, then try again.",
         Step::installing},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        system.volumes.deleteRecursively();
        system.volumes.createDirectory();
        ASSERT_TRUE(makeFixture(fixtures.get()));
        runnerAnswer = ranWithStatus(0, loadReport(0));
        system.onExpandPackage = nullptr;

        // Leftovers of an earlier run must be gone before anything else happens.
        work().getChildFile("pkg/leftover").create();

        c.arrange(*this);
        auto result = install();
        auto message = result.message;

        EXPECT_FALSE(result.succeeded());
        EXPECT_EQ(result.failure, c.text);
        auto parts = juce::StringArray::fromTokens(message, "\n", {});
        EXPECT_EQ(parts[0], c.text) << message;
        EXPECT_TRUE(message.endsWith("\n\n" + fullLogLine())) << message;

        if (c.details == "*")
            EXPECT_GT(parts.size(), 3) << "what the tool wrote: " << message;
        else if (c.details.isNotEmpty())
            EXPECT_EQ(message, c.text + "\n\n" + c.details + "\n\n" + fullLogLine());
        else
            EXPECT_EQ(message, c.text + "\n\n" + fullLogLine());

        EXPECT_EQ(steps.back(), c.lastStep);
        EXPECT_EQ(result.lastStep, c.lastStep);
        EXPECT_EQ(result.load.kind, LoadAnswer::Kind::notAsked);
        EXPECT_FALSE(work().exists()) << "a failed run's work folder goes too; the log keeps what happened";
    }
}

// The install script itself, run against a sandbox root with stand-ins for macOS's own tools.

TEST_F(InstallTest, EachItemIsReplacedWholeOwnedByRootAndWritableByNoOneElse)
{
    SandboxFolder root;
    runScriptsIn(root.get());
    auto library = root / "Library";

    // An earlier version, with a file that the new one no longer has, inside the kext and elsewhere.
    auto kext = library.getChildFile("Extensions/Avid00Family.kext");
    ASSERT_TRUE(kext.getChildFile("Contents/Resources/stale.strings").create());
    ASSERT_TRUE(library.getChildFile("Application Support/Digidesign/DHS/old.txt").create());
    auto unrelated = library.getChildFile("Extensions/Other.kext/Contents/Info.plist");
    ASSERT_TRUE(unrelated.create());

    // A payload that anyone may write to, installed by a process that would let anyone write to new
    // folders: the script's own mask and modes decide.
    auto extract = system.onExtractArchive;
    system.onExtractArchive = [](const juce::File& archive, const juce::File& destination)
    {
        auto run = getNativePlatform().extractArchive(archive, destination);
        makeWritableByAll(destination);
        return run;
    };

    mountVolume();
    ScopedUmask openMask(0);
    auto result = install();
    ASSERT_TRUE(result.succeeded()) << result.message;
    EXPECT_EQ(steps, allSteps);
    EXPECT_EQ(missingDriverFiles(library), juce::StringArray());

    EXPECT_FALSE(kext.getChildFile("Contents/Resources/stale.strings").exists())
        << "merged into the new kext";
    EXPECT_FALSE(library.getChildFile("Application Support/Digidesign/DHS/old.txt").exists());
    EXPECT_FALSE(kext.getChildFile("Avid00Family.kext").exists()) << "a kext inside the kext";
    EXPECT_TRUE(unrelated.existsAsFile()) << "only the driver's own items are replaced";
    EXPECT_EQ(writableByOthers(library), juce::StringArray());

    auto commands = getSandboxCommandLog(root.get()).loadFileAsString();
    auto lines = juce::StringArray::fromLines(commands.trim());

    // The staged copies are given to root, then each is renamed into its place.
    auto chowned = false;

    for (auto& line : lines)
        chowned = chowned ||
                  (line.startsWith("chown -R root:wheel " + library.getFullPathName() + "/.vantrel-stage.") &&
                   line.endsWith("/new"));

    EXPECT_TRUE(chowned) << commands;

    for (auto& item : DriverFiles::getItems())
        EXPECT_TRUE(commands.contains("/new/" + item.getName() + " " + root.get().getFullPathName() + "/" +
                                      item.path + "\n"))
            << item.path << "\n"
            << commands;

    EXPECT_TRUE(commands.contains("touch " + library.getFullPathName() + "/Extensions\n")) << commands;
    auto load = lines.indexOf("kextload " + kext.getFullPathName());
    EXPECT_EQ(load, lines.size() - 2) << "the load request comes last, before the lock is released\n"
                                      << commands;
    EXPECT_EQ(lines[lines.size() - 1], "rm -f " + (root / "private/var/run/vantrel.lock").getFullPathName());
    EXPECT_EQ(library.findChildFiles(juce::File::findDirectories, false, ".vantrel-stage.*").size(), 0)
        << "the staging folder is removed";
}

TEST_F(InstallTest, WithAStrictUmaskEveryInstalledFileIsReadableByAllAndEveryFolderSearchable)
{
    // The user extracts the payload with umask 077 (files 0600, folders 0700); the agent and MIDI server
    // that read the installed files do not run as root.
    SandboxFolder root;
    runScriptsIn(root.get());
    mountVolume();
    {
        ScopedUmask strict(077);
        auto result = install();
        ASSERT_TRUE(result.succeeded()) << result.message;
    }

    auto binary = juce::String("Library/Extensions/Avid00Family.kext/Contents/MacOS/Avid00Family");
    int checked = 0;

    for (auto& item : DriverFiles::getItems())
    {
        auto top = root.get().getChildFile(item.path);
        auto files = top.findChildFiles(juce::File::findFilesAndDirectories, true, "*");
        files.add(top);

        for (auto& file : files)
        {
            struct stat info
            {
            };
            ASSERT_EQ(lstat(file.getFullPathName().toRawUTF8(), &info), 0);
            auto path = file.getRelativePathFrom(root.get());
            auto expected = S_ISDIR(info.st_mode) || path == binary ? 0755u : 0644u;
            EXPECT_EQ(info.st_mode & 07777, expected) << path;
            ++checked;
        }
    }

    EXPECT_GT(checked, 10);
}

TEST_F(InstallTest, AStagedCopyThatHoldsALinkStopsTheScriptBeforeAnythingIsInstalled)
{
    SandboxFolder elsewhere;
    auto precious = elsewhere / "precious";
    ASSERT_TRUE(precious.replaceWithText("untouched"));

    struct Case
    {
        const char* name;
        const char* replaced; // in the payload, replaced by a link to precious
        const char* named;    // as the script names it
    };

    const Case cases[] = {
        {"a file inside a bundle", "Library/Application Support/Digidesign/DHS/DHS.txt", "DHS/DHS.txt"},
        {"the kext itself", "Library/Extensions/Avid00Family.kext", "Avid00Family.kext"},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        SandboxFolder root, payload;

        // The payload as extracted, then changed after the program's own look at it.
        ASSERT_TRUE(runProcess({"/usr/bin/bsdtar", "-xf", (fixtures / packageName).getFullPathName(), "-C",
                                payload.get().getFullPathName()}));
        auto component = payload / InstallerImage::componentName;
        auto tree = payload / "tree";
        ASSERT_TRUE(tree.createDirectory());
        ASSERT_TRUE(runProcess({"/usr/bin/bsdtar", "-xf", component.getChildFile("Payload").getFullPathName(),
                                "-C", tree.getFullPathName()}));
        auto replaced = tree.getChildFile(c.replaced);
        ASSERT_TRUE(replaced.deleteRecursively());
        ASSERT_TRUE(precious.createSymbolicLink(replaced, true));

        auto script = AdministratorScript::install(tree, DriverFiles::KextTool::kextload);
        auto run = runScriptInSandbox(root.get(), "/bin/sh", script.getShellArguments());

        EXPECT_EQ(run.outcome, ToolRun::Outcome::exited);
        EXPECT_EQ(run.status, 3);
        EXPECT_EQ(ScriptOutput::lastLines(run.output),
                  juce::String("The driver files hold a symbolic link (") + c.named +
                      "); nothing was installed.");
        auto said = ScriptResult::read(run.output);
        EXPECT_EQ(said.kind, ScriptResult::Kind::linkRefused);
        EXPECT_EQ(said.path, c.named);
        EXPECT_EQ(installedItems(root.get()), juce::StringArray()) << "nothing installed";
        EXPECT_FALSE((root / "Library/Extensions").exists()) << "no folder made";
        EXPECT_EQ(
            (root / "Library").findChildFiles(juce::File::findDirectories, false, ".vantrel-stage.*").size(),
            0);
        EXPECT_FALSE(getSandboxCommandLog(root.get()).loadFileAsString().contains("chown"));
        EXPECT_EQ(precious.loadFileAsString(), "untouched");
    }
}

TEST_F(InstallTest, AMissingDriverFileStopsTheScriptBeforeAnythingIsInstalled)
{
    SandboxFolder root;
    ASSERT_TRUE(makeFixture(fixtures.get(), {"--broken-payload"}));
    runScriptsIn(root.get());

    mountVolume();
    auto result = install();
    EXPECT_FALSE(result.succeeded());
    EXPECT_TRUE(result.message.startsWith("Failed to install driver\n\n")) << result.message;
    EXPECT_TRUE(result.message.contains("DHS")) << "the shell's own message: " << result.message;
    EXPECT_EQ(result.lastStep, Step::installing);
    EXPECT_EQ(installedItems(root.get()), juce::StringArray())
        << "every file is staged before any is installed";
    EXPECT_EQ(
        (root / "Library").findChildFiles(juce::File::findDirectories, false, ".vantrel-stage.*").size(), 0);
}

TEST_F(InstallTest, AWeirdTemporaryFolderNeitherBreaksNorInjects)
{
    SandboxFolder root;
    SandboxFolder outer;
    auto marker = outer / "injected";
    system.temporary = outer / ("Caches/we\"ird $HOME `touch " + marker.getFullPathName() + "` \\ 'dir'");
    ASSERT_TRUE(system.temporary.createDirectory());
    runScriptsIn(root.get());

    mountVolume();
    EXPECT_TRUE(install().succeeded());
    EXPECT_FALSE(marker.exists());
    EXPECT_TRUE((root / "Library/Extensions/Avid00Family.kext/Contents/Info.plist").existsAsFile());
    EXPECT_TRUE(runArgs.contains(extraction().getFullPathName())) << "the folder goes in as it is";
    EXPECT_FALSE(scriptAtRun().contains("we\"ird")) << "never into the script's text";
}

TEST_F(InstallTest, TheSandboxItselfTakesAnyFolderName)
{
    // The demo's sandbox lives in the user's home folder, whose name may hold anything.
    SandboxFolder outer;
    auto marker = outer / "injected";
    auto root = outer / ("home with space $(touch " + marker.getFullPathName() + ") `x` \"/root");
    runScriptsIn(root);

    mountVolume();
    auto result = install();
    EXPECT_TRUE(result.succeeded()) << result.message;
    EXPECT_EQ(missingDriverFiles(root.getChildFile("Library")), juce::StringArray());
    EXPECT_FALSE(marker.exists());
    EXPECT_TRUE(getSandboxCommandLog(root).loadFileAsString().contains("kextload " + root.getFullPathName()));
    getSandboxCommandLog(root).deleteFile();
    getSandboxToolsFolder(root).deleteRecursively();
}

TEST_F(InstallTest, ALinkInThePayloadIsRefusedBeforeAnythingRunsAsAdministrator)
{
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
        system.onExtractArchive = nullptr;
        ASSERT_TRUE(makeFixture(fixtures.get()));
        system.privilegedRuns = 0;
        c.arrange(*this);
        mountVolume();

        auto result = install();
        EXPECT_EQ(result.message,
                  juce::String("Failed to install driver\n\nThe package holds a link where a file or "
                               "folder was expected (") +
                      c.link + "). Nothing was installed.\n\n" + fullLogLine());
        EXPECT_EQ(system.privilegedRuns.load(), 0);
        EXPECT_EQ(target.getChildFile("precious").loadFileAsString(), "untouched");
    }
}

// macOS's answer to the load request.

TEST(LoadAnswerTest, IsReadFromTheStatusAndWhatTheToolWrote)
{
    using Kind = LoadAnswer::Kind;

    // The texts: kextload on 10.15 (kext_tools' kextload_main.c: "<path> failed to load - <reason>;
    // check the system/kernel logs for errors or try kextutil(8)." with exit status 27 for the system
    // policy, 71 otherwise); kmutil on 11 and later as users of other kexts quote it (its statuses are not
    // documented).
    struct Case
    {
        const char* name;
        int status;
        const char* output;
        Kind kind;
    };

    const Case cases[] = {
        {"10.15, not yet allowed", 27,
         "/L/E/X.kext failed to load - (libkern/kext) system policy prevents "
         "loading; check the system/kernel logs for errors or try kextutil(8).",
         Kind::approvalNeeded},
        {"10.15, policy status without text", 27, "", Kind::approvalNeeded},
        {"11+, not yet allowed (System Preferences)", 1,
         "Extension with identifiers com.x.y not approved to load. Please approve using System Preferences.",
         Kind::approvalNeeded},
        {"13+, not yet allowed (System Settings), whatever the status", 0,
         "Extension with identifiers com.x.y not approved to load. Please approve using System Settings.",
         Kind::approvalNeeded},
        {"11+, waited for the user first", 1,
         "Requesting user approval (times out in 60 seconds)...\nExtension with identifiers com.x.y not "
         "approved to load. Please approve using System Settings.",
         Kind::approvalNeeded},
        {"11+, built for the next start", 0, "A system reboot is required for the operation to take effect.",
         Kind::restartNeeded},
        {"restart wording", 1, "Restart required to load the extension", Kind::restartNeeded},
        {"loaded, silent", 0, "", Kind::loaded},
        {"loaded, with kextload's verbose line", 0, "/L/E/X.kext loaded successfully (or already loaded).",
         Kind::loaded},
        {"10.15, another failure", 71,
         "/L/E/X.kext failed to load - (libkern/kext) link error; check the system/kernel logs for errors "
         "or try kextutil(8).",
         Kind::couldNotLoad},
        {"11+, the collection could not be built", 1,
         "Error Domain=KMErrorDomain Code=31 \"Error occurred while building a collection\"",
         Kind::couldNotLoad},
        {"unknown text, failed", 3, "something unexpected", Kind::couldNotLoad},
        {"empty, failed", 1, "", Kind::couldNotLoad},
        {"'restart' alone is no verdict", 1, "could not restart the helper", Kind::couldNotLoad},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto answer = LoadAnswer::classify(c.status, c.output);
        EXPECT_EQ(answer.kind, c.kind) << answer.getName();
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.output, juce::String(c.output));
    }
}

TEST(LoadAnswerTest, IsFoundInTheScriptsOutputOnlyWhenTheScriptGotThatFar)
{
    using Kind = LoadAnswer::Kind;

    struct Case
    {
        const char* name;
        juce::String output;
        std::optional<Kind> kind;
        int status;
        juce::String text;
    };

    const Case cases[] = {
        {"no request", "copied\nchanged\n", std::nullopt, -1, {}},
        {"empty", "", std::nullopt, -1, {}},
        {"a request and its answer", "copied\n" + loadReport(27, policyRefusal), Kind::approvalNeeded, 27,
         policyRefusal},
        {"a silent success", loadReport(0), Kind::loaded, 0, {}},
        {"asked, but the script ended during the request", "@vantrel load-begin\nRequesting user approval",
         Kind::couldNotLoad, -1, "Requesting user approval"},
        {"a garbled end line", "@vantrel load-begin\nx\n@vantrel load-end yes\n", Kind::couldNotLoad, -1,
         "x"},
        {"the last request counts", loadReport(1, "first") + loadReport(0, "second"), Kind::loaded, 0,
         "second"},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto answer = ScriptOutput::readLoadAnswer(c.output);
        ASSERT_EQ(answer.has_value(), c.kind.has_value());

        if (!answer.has_value())
            continue;

        EXPECT_EQ(answer->kind, *c.kind);
        EXPECT_EQ(answer->status, c.status);
        EXPECT_EQ(answer->output, c.text);
    }
}

TEST_F(InstallTest, EachAnswerOfEachMacOSToolIsReadAndLogged)
{
    using Kind = LoadAnswer::Kind;

    struct Version
    {
        const char* version;
        int type;
        const char* command;
    };

    const Version versions[] = {
        {"10.15.7", 0x10f, "kextload /Library/Extensions/Avid00Family.kext"},
        {"11.7.10", 0x110, "kmutil load -p /Library/Extensions/Avid00Family.kext"},
        {"13.6", 0x112, "kmutil load -p /Library/Extensions/Avid00Family.kext"},
        {"15.1", 0x100, "kmutil load -p /Library/Extensions/Avid00Family.kext"},
    };

    for (auto& v : versions)
    {
        for (auto kind : {Kind::loaded, Kind::approvalNeeded, Kind::restartNeeded, Kind::couldNotLoad})
        {
            SandboxFolder root;
            SandboxTools tools;
            tools.load = kind;
            runScriptsIn(root.get(), tools);
            claimVersion(v.version, v.type);
            system.logs.deleteRecursively();
            system.volumes.deleteRecursively();
            mountVolume();

            auto result = install();
            LoadAnswer expected;
            expected.kind = kind;
            SCOPED_TRACE(juce::String(v.version) + ", " + expected.getName());
            ASSERT_TRUE(result.succeeded()) << result.message;
            EXPECT_EQ(result.load.kind, kind) << result.load.output;
            EXPECT_EQ(result.load.command, v.command);

            auto log = logText();
            EXPECT_TRUE(
                log.contains("---- Asking macOS to load the driver\n$ " + juce::String(v.command) + "\n"))
                << log;
            EXPECT_TRUE(log.contains("Answer: " + result.load.getName() + "\nResult: success")) << log;

            if (kind != Kind::loaded)
            {
                EXPECT_TRUE(result.load.output.isNotEmpty());
                EXPECT_TRUE(log.contains(result.load.output));
            }
        }
    }
}

TEST_F(InstallTest, AskingAgainRunsOnlyTheLoadRequest)
{
    claimVersion("13.6", 0x112);
    runnerAnswer = ranWithStatus(0, loadReport(0));
    auto result = Installation::requestLoad();

    EXPECT_TRUE(result.succeeded());
    EXPECT_EQ(result.load.kind, LoadAnswer::Kind::loaded);
    auto script = scriptAtRun();
    EXPECT_EQ(juce::StringArray::fromLines(script)[1], "export PATH=/usr/bin:/bin:/usr/sbin:/sbin");

    // What it does, run against a sandbox: only the load request, under the administrator scripts' lock;
    // nothing copied, moved, staged or touched.
    SandboxFolder root;
    auto ran = runScriptInSandbox(root.get(), runTool, runArgs);
    EXPECT_EQ(ScriptResult::read(ran.output).kind, ScriptResult::Kind::asked) << ran.output;
    auto commands = juce::StringArray::fromLines(getSandboxCommandLog(root.get()).loadFileAsString().trim());
    auto lock = (root / "private/var/run/vantrel.lock").getFullPathName();
    EXPECT_TRUE(commands.contains("kmutil load -p " +
                                  (root / "Library/Extensions/Avid00Family.kext").getFullPathName()))
        << commands.joinIntoString("\n");
    EXPECT_EQ(commands[commands.size() - 1], "rm -f " + lock) << "the lock it held goes last";

    for (auto& command : commands)
        EXPECT_TRUE(command.startsWith("kmutil load ") || command.startsWith("rm -f " + lock) ||
                    command.startsWith("rm -rf " + lock) ||
                    command == "rm -rf " + (root / "Library/Logs/Vantrel").getFullPathName())
            << "only the lock (and a record folder that is not there yet): " << command;

    EXPECT_FALSE((root / "Library/Extensions").exists());
    EXPECT_EQ(
        (root / "Library").findChildFiles(juce::File::findDirectories, false, ".vantrel-stage.*").size(), 0);
    EXPECT_TRUE(logText().contains(", load request started ")) << logText();

    runnerAnswer = approvalRefused();
    result = Installation::requestLoad();
    EXPECT_FALSE(result.succeeded());
    EXPECT_EQ(result.outcome, InstallResult::Outcome::notAuthorized);
    EXPECT_EQ(result.load.kind, LoadAnswer::Kind::notAsked);
}

// The install log.

TEST_F(InstallTest, TheLogTellsTheWholeRun)
{
    SandboxFolder root;
    runScriptsIn(root.get());
    mountVolume();
    ASSERT_TRUE(install().succeeded());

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
                            "---- Its arguments\n",
                            "---- Installing the driver files\n$ /bin/sh -p -e -c",
                            "---- Asking macOS to load the driver\n$ kextload",
                            "exit status 27",
                            "system policy prevents loading",
                            "Answer: approval needed",
                            "Result: success"};
    int at = 0;

    for (auto& part : order)
    {
        auto found = log.indexOf(at, part);
        EXPECT_GE(found, 0) << "missing or out of order: " << part << "\n" << log;
        at = juce::jmax(at, found);
    }

    EXPECT_TRUE(log.contains(scriptAtRun())) << "the exact script text";
    juce::StringArray arguments;
    arguments.addArray(runArgs, 5);
    EXPECT_TRUE(log.contains(ToolRun::quoteCommandLine(arguments)))
        << "and its arguments, as a shell would read them";
    EXPECT_TRUE(log.contains("./Library/Extensions/Avid00Family.kext/Contents/Info.plist"))
        << "what tar wrote";

    // The next run appends.
    system.volumes.deleteRecursively();
    ASSERT_EQ(install().message, "Installer disk image not mounted\n\n" + fullLogLine());
    auto second = logText();
    EXPECT_TRUE(second.startsWith(log));
    EXPECT_TRUE(
        second.fromFirstOccurrenceOf(log, false, false).contains("Result: Installer disk image not mounted"));
}

TEST_F(InstallTest, TheLogIsBoundedAndRotated)
{
    mountVolume();

    // A step that writes far too much is kept to its beginning and end.
    juce::String chatty;
    chatty << "first line\n"
           << juce::String::repeatedString("0123456789abcdef", 64 * 1024) << "\nlast line\n";
    system.onExpandPackage = [&](const juce::File& package, const juce::File& destination)
    {
        auto run = getNativePlatform().expandPackage(package, destination);
        run.output = chatty;
        return run;
    };
    ASSERT_TRUE(install().succeeded());

    auto log = system.logs.getChildFile("install.log");
    EXPECT_LT(log.getSize(), (juce::int64)InstallLog::outputLimit + 64 * 1024);
    EXPECT_TRUE(logText().contains("first line"));
    EXPECT_TRUE(logText().contains("last line"));
    EXPECT_TRUE(logText().contains("bytes left out"));

    // Past 1 MiB the log is moved aside before the next run; one older copy is kept.
    auto older = system.logs.getChildFile("install.log.1");
    ASSERT_TRUE(older.replaceWithText("an even older log"));
    juce::String big = juce::String::repeatedString("x", (int)InstallLog::rotationSize + 10);
    ASSERT_TRUE(log.replaceWithText(big));

    ASSERT_TRUE(install().succeeded());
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

    EXPECT_TRUE(install().succeeded());

    // A failure then tells no log's place.
    system.volumes.deleteRecursively();
    EXPECT_EQ(install().message, "Installer disk image not mounted");
}

// The pages around the installation.

class RunInstallPageTest : public InstallTest
{
protected:
    /** The wizard, moved on to the installation page by the user. (A quick installation may already have
        moved it on to the last page by the time the loop looks.) */
    void goToInstallPage()
    {
        for (int i = 0; i < 4; ++i)
        {
            wizard().nextButton.triggerClick();
            ASSERT_TRUE(runUntil([&] { return wizard().getCurrentPageIndex() > i; }))
                << "stuck on page " << wizard().getCurrentPageIndex();
        }
    }

    MainComponent& wizard() { return shown->content; }
    RunInstallPage& page() { return *dynamic_cast<RunInstallPage*>(wizard().getPage(4)); }
    RestartPage& lastPage() { return *dynamic_cast<RestartPage*>(wizard().getPage(5)); }

    bool allButtonsDisabled()
    {
        for (auto* button :
             {&wizard().backButton, &wizard().nextButton, &wizard().cancelButton, &wizard().finishButton})
            if (button->isEnabled())
                return false;

        return true;
    }

    std::unique_ptr<ShownInWindow<MainComponent>> shown = std::make_unique<ShownInWindow<MainComponent>>();
};

TEST_F(RunInstallPageTest, TheStepsShowInOrderWhileEverythingIsDisabledThenOnToTheLastPageOnce)
{
    mountVolume();

    // Each step waits at a gate until the test has seen it on the page.
    auto& expanding = gate();
    auto& approving = gate();
    auto& installing = gate();
    auto& loading = gate();
    system.onExpandPackage = [&](const juce::File& package, const juce::File& destination)
    {
        expanding.wait();
        return getNativePlatform().expandPackage(package, destination);
    };
    system.onRunWithPermissions = [&](const juce::String&, const juce::StringArray&,
                                      const std::function<void()>& started, const LineCallback& onLine)
    {
        approving.wait();
        started();
        installing.wait();
        onLine("@vantrel load-begin");
        loading.wait();
        return ranWithStatus(0, loadReport(27, policyRefusal));
    };

    goToInstallPage();
    const std::pair<Gate*, Step> held[] = {{&expanding, Step::expanding},
                                           {&approving, Step::approving},
                                           {&installing, Step::installing},
                                           {&loading, Step::loading}};

    for (auto& [gate, step] : held)
    {
        SCOPED_TRACE(describeStep(step));
        ASSERT_TRUE(runUntil([&] { return page().statusLabel.getText() == describeStep(step); }));
        EXPECT_TRUE(page().isBusy());
        EXPECT_TRUE(page().progressBar.isVisible());
        EXPECT_TRUE(allButtonsDisabled());
        gate->open();
    }

    EXPECT_EQ(describeStep(Step::loading),
              juce::String::fromUTF8("Asking macOS to load the driver\xe2\x80\xa6"));

    ASSERT_TRUE(runUntil([&] { return wizard().getCurrentPageIndex() == 5; }));
    pump(200);
    EXPECT_EQ(wizard().getCurrentPageIndex(), 5);

    // The last page adds the one-time login item that checks the driver after the restart, unless the
    // user turns it off.
    EXPECT_TRUE(lastPage().afterRestartToggle.isShowing());
    EXPECT_TRUE(lastPage().afterRestartToggle.getToggleState());
    EXPECT_TRUE(AfterRestart::getLoginItem().existsAsFile());
    lastPage().afterRestartToggle.triggerClick();
    settle();
    EXPECT_FALSE(AfterRestart::getLoginItem().exists());
    lastPage().afterRestartToggle.triggerClick();
    settle();
    EXPECT_TRUE(AfterRestart::getLoginItem().existsAsFile());
    EXPECT_FALSE(page().isBusy());
    EXPECT_EQ(system.privilegedRuns.load(), 1);
    EXPECT_TRUE(findAlerts().isEmpty());
    EXPECT_TRUE(wizard().finishButton.isEnabled());
    EXPECT_EQ(lastPage().getLoadAnswer().kind, LoadAnswer::Kind::approvalNeeded);
}

TEST_F(RunInstallPageTest, AfterAFailureOnlyTryAgainLeadsOnAndTheLastPageComesOnlyAfterASuccess)
{
    struct Case
    {
        const char* name;
        ToolRun answer;
        juce::String message;
    };

    const Case cases[] = {
        {"the script failed", ranWithStatus(1, "cp: DHS: No such file or directory"),
         "Failed to install driver\n\ncp: DHS: No such file or directory\n\n"},
        {"the approval was refused", approvalRefused(),
         "Failed to install driver\n\nAdministrator approval was not given; nothing was installed.\n\n"},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        shown = std::make_unique<ShownInWindow<MainComponent>>();
        system.privilegedRuns = 0;
        system.openRequests = 0;
        mountVolume();
        runnerAnswer = c.answer;
        goToInstallPage();

        auto* alert = waitForAlert(60000);
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->getName(), "Error");
        EXPECT_EQ(alertMessage(alert), c.message + fullLogLine());
        EXPECT_EQ(alertButtons(alert), juce::StringArray("OK"));
        answerAlert(alert, "OK");

        EXPECT_EQ(wizard().getCurrentPageIndex(), 4);
        EXPECT_FALSE(page().isBusy());
        EXPECT_FALSE(page().progressBar.isVisible());
        EXPECT_FALSE(wizard().nextButton.isEnabled()) << "no way on to \"installed successfully\"";
        EXPECT_TRUE(wizard().backButton.isEnabled());
        EXPECT_TRUE(wizard().cancelButton.isEnabled());

        // A Next that would have been clicked anyway (Return, say) goes nowhere.
        wizard().nextButton.triggerClick();
        pump(100);
        EXPECT_EQ(wizard().getCurrentPageIndex(), 4);

        ASSERT_TRUE(page().showLogButton.isVisible());
        page().showLogButton.triggerClick();
        ASSERT_TRUE(runUntil([&] { return system.openRequests == 1; }));
        EXPECT_EQ(system.openedDocuments[system.openedDocuments.size() - 1],
                  system.logs.getChildFile("install.log").getFullPathName());

        // Try Again, and this time it works.
        ASSERT_TRUE(page().tryAgainButton.isVisible());
        runnerAnswer = ranWithStatus(0, loadReport(0));
        page().tryAgainButton.triggerClick();
        ASSERT_TRUE(runUntil([&] { return wizard().getCurrentPageIndex() == 5; }, 60000));
        EXPECT_EQ(system.privilegedRuns.load(), 2);
        EXPECT_EQ(lastPage().getLoadAnswer().kind, LoadAnswer::Kind::loaded);
    }
}

TEST_F(RunInstallPageTest, TheLastPageFollowsMacOSAnswer)
{
    using Kind = LoadAnswer::Kind;

    struct Case
    {
        const char* name;
        ToolRun answer;
        Kind kind;
        const char* noteSays;
        bool settings, askAgain, showLog;
    };

    const Case cases[] = {
        {"approval needed", ranWithStatus(0, loadReport(27, policyRefusal)), Kind::approvalNeeded,
         "click Allow", true, true, false},
        {"restart needed", ranWithStatus(0, loadReport(0, "A system reboot is required for the operation.")),
         Kind::restartNeeded, "will load it after the restart", false, false, false},
        {"loaded", ranWithStatus(0, loadReport(0)), Kind::loaded, "has loaded the driver", false, false,
         false},
        {"could not load", ranWithStatus(0, loadReport(71, "first line\nX.kext failed to load - link error")),
         Kind::couldNotLoad,
         "could not load the driver. It answered:\nfirst line\nX.kext failed to load - "
         "link error\nThe log is in ",
         false, false, true},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        shown = std::make_unique<ShownInWindow<MainComponent>>();
        mountVolume();
        runnerAnswer = c.answer;
        goToInstallPage();
        ASSERT_TRUE(runUntil([&] { return wizard().getCurrentPageIndex() == 5; }, 60000));

        auto& last = lastPage();
        EXPECT_EQ(last.getLoadAnswer().kind, c.kind);
        EXPECT_EQ(last.title, "Installation Finished");
        // A driver that macOS could not load is not called installed successfully.
        if (c.kind == Kind::couldNotLoad)
        {
            EXPECT_EQ(last.text, RestartPage::notLoadedText);
            EXPECT_FALSE(last.text.contains("successfully"));
        }
        else
        {
            EXPECT_TRUE(last.text.startsWith("The driver has been installed successfully. Please restart"));
        }
        EXPECT_TRUE(last.approvalLabel.getText().contains(c.noteSays)) << last.approvalLabel.getText();
        EXPECT_EQ(last.securityButton.isShowing(), c.settings);
        EXPECT_EQ(last.askAgainButton.isShowing(), c.askAgain);
        EXPECT_EQ(last.showLogButton.isShowing(), c.showLog);
        EXPECT_TRUE(wizard().finishButton.isEnabled()) << "Restart, whatever the answer";
        EXPECT_FALSE(wizard().backButton.isEnabled());
    }
}

TEST_F(RunInstallPageTest, AskAgainAsksAsAdministratorAndUpdatesTheNote)
{
    mountVolume();
    goToInstallPage();
    ASSERT_TRUE(runUntil([&] { return wizard().getCurrentPageIndex() == 5; }, 60000));
    auto& last = lastPage();
    ASSERT_TRUE(last.askAgainButton.isShowing());
    auto approvalNote = last.approvalLabel.getText();

    // Refused: the note stays as it was, and the user hears why.
    runnerAnswer = approvalRefused();
    last.askAgainButton.triggerClick();
    auto* alert = waitForAlert(60000);
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alertMessage(alert).contains("Administrator approval was not given.")) << alertMessage(alert);
    answerAlert(alert, "OK");
    EXPECT_EQ(last.approvalLabel.getText(), approvalNote);
    EXPECT_EQ(system.privilegedRuns.load(), 2);

    // Held while it asks: the page is busy and Restart waits.
    auto& answered = gate();
    system.onRunWithPermissions = [&](const juce::String&, const juce::StringArray& args,
                                      const std::function<void()>& started, const LineCallback&)
    {
        if (started != nullptr)
            started();

        answered.wait();
        EXPECT_FALSE(args[3].contains("cp -RX")) << "only the load request";
        return ranWithStatus(0, loadReport(0));
    };
    last.askAgainButton.triggerClick();
    ASSERT_TRUE(runUntil([&] { return last.isBusy(); }));
    pump(50);
    EXPECT_FALSE(wizard().finishButton.isEnabled());
    answered.open();

    ASSERT_TRUE(runUntil([&] { return !last.isBusy(); }, 60000));
    EXPECT_EQ(last.getLoadAnswer().kind, LoadAnswer::Kind::loaded);
    EXPECT_TRUE(last.approvalLabel.getText().contains("has loaded the driver"));
    EXPECT_FALSE(last.askAgainButton.isShowing());
    EXPECT_TRUE(wizard().finishButton.isEnabled());
}

TEST_F(RunInstallPageTest, AResultAfterThePageHasGoneIsDropped)
{
    mountVolume();
    auto& release = gate();
    system.onRunWithPermissions = [&](const juce::String&, const juce::StringArray&,
                                      const std::function<void()>& started, const LineCallback&)
    {
        release.wait();
        started();
        return ranWithStatus(0, loadReport(0));
    };

    goToInstallPage();
    ASSERT_TRUE(runUntil([&] { return system.privilegedRuns == 1; }));

    // Quitting now: the window goes while the job still runs. Deleting the page waits for the job, whose
    // result is posted after its page is gone.
    std::thread releaser([&] { release.open(); });
    shown = nullptr;
    releaser.join();
    pump(200);
    EXPECT_TRUE(findAlerts().isEmpty());
}

TEST_F(RunInstallPageTest, QuittingWhileTheScriptRunsNeverWaitsForItAndTheResultIsShownFirst)
{
    // The real script, held where it copies, where an earlier item is set aside, and at the load request.
    for (auto* point : {"stage", "swap", "load"})
    {
        SCOPED_TRACE(point);
        SandboxFolder root;
        SandboxTools tools;
        tools.holdAt = point;
        tools.holdFile = root.get().getSiblingFile(root.get().getFileName() + "-go");
        auto reached = tools.holdFile.getSiblingFile(tools.holdFile.getFileName() + ".reached");

        // An earlier version, which the swap sets aside.
        runScriptsIn(root.get());
        mountVolume();
        ASSERT_TRUE(install().succeeded());

        runScriptsIn(root.get(), tools);
        shown = std::make_unique<ShownInWindow<MainComponent>>();
        goToInstallPage();
        ASSERT_TRUE(runUntil([&] { return reached.exists(); }, 60000));

        // The close button and Cmd-Q ask this: answered at once (this loop keeps running), with one box that
        // says why, and the program stays.
        EXPECT_FALSE(VantrelApplication::mayQuitNow());
        auto* alert = waitForAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->getName(), VantrelApplication::finishingTitle);
        EXPECT_TRUE(alertMessage(alert).contains("shows you the result")) << alertMessage(alert);
        EXPECT_FALSE(VantrelApplication::mayQuitNow());
        pump();
        EXPECT_EQ(findAlerts().size(), 1) << "asked twice, told once";
        answerAlert(alert, "OK");
        EXPECT_TRUE(page().isBusy());

        // The script goes on to its end, and its result is shown before anything else.
        ASSERT_TRUE(tools.holdFile.create());
        ASSERT_TRUE(runUntil([&] { return wizard().getCurrentPageIndex() == 5; }, 60000));
        EXPECT_TRUE(VantrelApplication::mayQuitNow());
        EXPECT_EQ(missingDriverFiles(root / "Library"), juce::StringArray());
        EXPECT_EQ(lastPage().getLoadAnswer().kind, LoadAnswer::Kind::approvalNeeded);
        shown = nullptr;
        tools.holdFile.deleteFile();
        reached.deleteFile();
    }
}

// Running programs: only standard input, output and error reach them.

TEST(ProgramsStarted, StandardErrorCanBeKeptApartAndTheirLanguageFixed)
{
    // A property list on standard output, a note on standard error: only the list is read as such.
    auto run = runToolSeparately({"/bin/sh", "-c", "echo '<plist/>'; echo 'a note' >&2; exit 3"});
    EXPECT_EQ(run.outcome, ToolRun::Outcome::exited);
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.output, "<plist/>\n");
    EXPECT_EQ(run.errorOutput, "a note\n");

    auto joined = ::runTool({"/bin/sh", "-c", "echo out; echo err >&2"});
    EXPECT_TRUE(joined.output.contains("out") && joined.output.contains("err"));

    // Tools whose text is read answer in the C locale, whatever the user's language.
    auto language = ::runTool(withFixedLanguage({"/bin/sh", "-c", "echo \"$LC_ALL\""}));
    EXPECT_EQ(language.output.trim(), "C");
}

TEST(ProgramsStarted, HoldNoDescriptorOfTheProgram)
{
    SandboxFolder sandbox;
    auto file = sandbox / "held";
    ASSERT_TRUE(file.replaceWithText("held"));
    auto opened = ::open(file.getFullPathName().toRawUTF8(), O_RDONLY);
    ASSERT_GE(opened, 0);
    auto held = fcntl(opened, F_DUPFD, 60); // without close-on-exec, at a number of its own
    ASSERT_GE(held, 60);
    ::close(opened);

    auto listing = juce::StringArray{"/bin/sh", "-c", "for f in /proc/$$/fd/*; do echo \"${f##*/}\"; done"};
    auto run = runTool(listing);
    ASSERT_TRUE(run.succeeded());
    auto descriptors = juce::StringArray::fromLines(run.output.trim());
    EXPECT_FALSE(descriptors.contains(juce::String(held))) << run.output;
    EXPECT_LE(descriptors.size(), 4) << "0, 1, 2 and the listing's own\n" << run.output;

    if (geteuid() == 0)
    {
        ToolRun privileged;
        ASSERT_TRUE(runWithPermissions(listing[0], {listing[1], listing[2]}, &privileged));
        EXPECT_FALSE(juce::StringArray::fromLines(privileged.output.trim()).contains(juce::String(held)))
            << privileged.output;
    }

    ::close(held);
}

// The privileged runner of this platform, for real. As root it starts the tool directly.

class LinuxRunnerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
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
        EXPECT_EQ(starts, c.outcome == ToolRun::Outcome::notStarted ? 0 : 1);
    }
}

TEST_F(LinuxRunnerTest, ArgumentsArriveIntactAndTheOutputComesBackWholeAndLineByLine)
{
    auto out = sandbox / "args.txt";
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
    juce::StringArray lines;
    ASSERT_TRUE(runWithPermissions("/bin/sh", args, &run, nullptr,
                                   [&](const juce::String& line) { lines.add(line); }));
    EXPECT_EQ(out.loadFileAsString(), "[two words]\n[it's \"quoted\"]\n[$HOME `x`]\n[line\nbreak]\n[]\n");
    EXPECT_EQ(run.output, "done\noops\n");
    EXPECT_EQ(lines, juce::StringArray({"done", "oops"}));

    ASSERT_TRUE(runWithPermissions("/bin/sh", {"-c", "printf '%s' \"$#\" > \"$0\"", out.getFullPathName()}));
    EXPECT_EQ(out.loadFileAsString(), "0");
}

// The scripts that run as root, checked as the project's own scripts are.

TEST(GeneratedScripts, PassShellcheck)
{
    if (!juce::File("/usr/bin/shellcheck").existsAsFile())
        GTEST_SKIP() << "shellcheck is not installed";

    SandboxFolder folder;
    const auto payload = juce::File("/Users/a \"quoted\" $name/Library/Caches/Vantrel/003/Payload2");
    const auto& items = DriverFiles::getItems();
    const std::vector<DriverItem> some{items[1], items[2]};
    using Tool = DriverFiles::KextTool;

    const std::pair<const char*, AdministratorScript> scripts[] = {
        {"install, kextload", AdministratorScript::install(payload, Tool::kextload)},
        {"install, kmutil", AdministratorScript::install(payload, Tool::kmutil)},
        {"load request", AdministratorScript::loadRequest(Tool::kmutil)},
        {"removal, all, kextload",
         AdministratorScript::removal(items, "com.avid.driver.Avid00Family", Tool::kextload, 501)},
        {"removal, some, kmutil, nobody at the screen",
         AdministratorScript::removal(some, {}, Tool::kmutil, -1)},
    };

    for (auto& [name, script] : scripts)
    {
        SCOPED_TRACE(name);
        auto file = folder / "script.sh";
        ASSERT_TRUE(file.replaceWithText(script.text, false, false, nullptr));
        auto run = runTool({"/usr/bin/shellcheck", "-s", "sh", file.getFullPathName()});
        EXPECT_TRUE(run.succeeded()) << run.output << "\n" << script.text;
        EXPECT_FALSE(script.text.contains("Payload2") || script.text.contains("Avid00Family"))
            << "the values are arguments, not text";
    }
}

/** What the administrator scripts write into their lock for process pid: its id and start time. */
juce::String lockRecordOf(int pid, const juce::String& startTime = {})
{
    auto started = startTime.isNotEmpty()
                       ? startTime
                       : ::runTool({"/bin/ps", "-o", "lstart=", "-p", juce::String(pid)}).output.trimEnd();
    return juce::String(pid) + " " + started + "\n";
}

/** Gives path (not following a link) to a user that is not this process's, when this process may. */
void giveToAnotherUser(const juce::File& path)
{
    if (geteuid() == 0)
    {
        ASSERT_EQ(lchown(path.getFullPathName().toRawUTF8(), 12345, 12345), 0);
    }
}

TEST_F(InstallTest, OneAdministratorScriptAtATimeAndNoOtherUserCanBlockOrMisdirectIt)
{
    SandboxFolder elsewhere;
    auto precious = elsewhere / "precious";
    ASSERT_TRUE(precious.replaceWithText("untouched"));

    // A process that has ended: its id is free.
    auto ended = ::runTool({"/bin/sh", "-c", "echo $$"}).output.trim().getIntValue();

    struct Case
    {
        const char* name;
        std::function<void(const juce::File& root)> arrange;
        bool refused;
    };

    auto lockIn = [](const juce::File& root) { return root.getChildFile("private/var/run/vantrel.lock"); };
    auto oldLockIn = [](const juce::File& root) { return root.getChildFile("private/tmp/vantrel.lock"); };

    const Case cases[] = {
        {"another script runs",
         [&](const juce::File& root)
         { lockIn(root).replaceWithText(lockRecordOf(getpid()), false, false, "\n"); },
         true},
        {"a lock left by a script that has ended",
         [&](const juce::File& root) {
             lockIn(root).replaceWithText(lockRecordOf(ended, "Thu Jan  1 00:00:00 1970"), false, false,
                                          "\n");
         },
         false},
        {"a lock whose process id now belongs to another process",
         [&](const juce::File& root) {
             lockIn(root).replaceWithText(lockRecordOf(getpid(), "Thu Jan  1 00:00:00 1970"), false, false,
                                          "\n");
         },
         false},
        {"an empty lock", [&](const juce::File& root) { lockIn(root).create(); }, false},
        {"a folder where the lock should be",
         [&](const juce::File& root)
         {
             ASSERT_TRUE(lockIn(root).getChildFile("pid").create());
             ASSERT_TRUE(lockIn(root).getChildFile("pid").replaceWithText(juce::String(getpid())));
         },
         false},
        {"a link where the lock should be",
         [&](const juce::File& root) { precious.createSymbolicLink(lockIn(root), true); }, false},
        {"a FIFO where the lock should be",
         [&](const juce::File& root)
         { ASSERT_EQ(mkfifo(lockIn(root).getFullPathName().toRawUTF8(), 0600), 0); },
         false},
        // The place that earlier versions used, in the sticky /private/tmp: any user can make names there.
        {"another user's folder at the old lock's place, with a FIFO for its process id",
         [&](const juce::File& root)
         {
             auto old = oldLockIn(root);
             ASSERT_TRUE(old.createDirectory());
             ASSERT_EQ(mkfifo(old.getChildFile("pid").getFullPathName().toRawUTF8(), 0600), 0);
             giveToAnotherUser(old.getChildFile("pid"));
             giveToAnotherUser(old);
         },
         false},
        {"another user's link at the old lock's place",
         [&](const juce::File& root) { precious.createSymbolicLink(oldLockIn(root), true); }, false},
        {"another user's folder named like an old staging folder",
         [&](const juce::File& root)
         {
             auto theirs = root.getChildFile("private/tmp/vantrel.abcdef");
             ASSERT_TRUE(theirs.getChildFile("keep").create());
             giveToAnotherUser(theirs.getChildFile("keep"));
             giveToAnotherUser(theirs);
         },
         false},
        {"a link named like an old staging folder",
         [&](const juce::File& root)
         { elsewhere.get().createSymbolicLink(root.getChildFile("private/tmp/vantrel.ghijkl"), true); },
         false},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        SandboxFolder root;
        ASSERT_TRUE(lockIn(root.get()).getParentDirectory().createDirectory());
        ASSERT_TRUE(oldLockIn(root.get()).getParentDirectory().createDirectory());
        c.arrange(root.get());
        struct stat planted
        {
        };
        auto before =
            lstat(lockIn(root.get()).getFullPathName().toRawUTF8(), &planted) == 0 && S_ISREG(planted.st_mode)
                ? lockIn(root.get()).loadFileAsString()
                : juce::String();
        runScriptsIn(root.get());
        system.volumes.deleteRecursively();
        mountVolume();

        auto result = install();

        if (c.refused)
        {
            EXPECT_FALSE(result.succeeded());
            EXPECT_EQ(result.outcome, InstallResult::Outcome::anotherRun);
            EXPECT_EQ(result.otherProcess, (int)getpid());
            EXPECT_TRUE(
                result.message.contains("Another installation or removal of the driver is running (process " +
                                        juce::String(getpid()) + "); nothing was changed."))
                << result.message;
            EXPECT_EQ(installedItems(root.get()), juce::StringArray());
            EXPECT_EQ(lockIn(root.get()).loadFileAsString(), before) << "the other's lock stays as it was";
        }
        else
        {
            EXPECT_TRUE(result.succeeded()) << result.message;
            EXPECT_EQ(missingDriverFiles(root / "Library"), juce::StringArray());
            EXPECT_FALSE(lockIn(root.get()).exists() || lockIn(root.get()).isSymbolicLink())
                << "taken over, and gone at the end";
        }

        // Nothing of the program's is left in the lock's folder, and nothing outside the sandbox changed.
        EXPECT_EQ(lockIn(root.get())
                      .getParentDirectory()
                      .findChildFiles(juce::File::findFilesAndDirectories, false, "vantrel.lock.*"),
                  juce::Array<juce::File>());
        EXPECT_EQ(precious.loadFileAsString(), "untouched");
        EXPECT_EQ(elsewhere.get().getNumberOfChildFiles(juce::File::findFilesAndDirectories), 1);

        if (juce::String(c.name).startsWith("another user's folder named"))
        {
            EXPECT_TRUE(root.get().getChildFile("private/tmp/vantrel.abcdef/keep").exists() || geteuid() != 0)
                << "another user's folder is theirs";
        }
    }
}

TEST_F(InstallTest, AScriptTakesTheLockOnlyOnceItHoldsItsRecordAndSoDoesEachOfTwoAtOnce)
{
    // Two scripts started at the same moment: exactly one installs, the other is told who is at work.
    SandboxFolder root, fixture;
    ASSERT_TRUE(runProcess({"/usr/bin/bsdtar", "-xf", (fixtures / packageName).getFullPathName(), "-C",
                            fixture.get().getFullPathName()}));
    auto tree = fixture / "tree";
    ASSERT_TRUE(tree.createDirectory());
    ASSERT_TRUE(
        runProcess({"/usr/bin/bsdtar", "-xf",
                    (fixture / InstallerImage::componentName).getChildFile("Payload").getFullPathName(), "-C",
                    tree.getFullPathName()}));

    SandboxTools held;
    held.holdAt = "stage";
    held.holdFile = root.get().getSiblingFile(root.get().getFileName() + "-go");
    auto reached = held.holdFile.getSiblingFile(held.holdFile.getFileName() + ".reached");

    ToolRun first, second;
    std::thread firstRun(
        [&]
        {
            auto script = AdministratorScript::install(tree, DriverFiles::KextTool::kextload, "first");
            first = runScriptInSandbox(root.get(), "/bin/sh", script.getShellArguments(), nullptr, held);
        });

    // The first holds the lock while it stages: the second, meanwhile, is refused.
    for (auto end = juce::Time::getMillisecondCounter() + 30000;
         !reached.exists() && juce::Time::getMillisecondCounter() < end;)
        juce::Thread::yield();

    ASSERT_TRUE(reached.exists());
    auto script = AdministratorScript::install(tree, DriverFiles::KextTool::kextload, "second");
    second = runScriptInSandbox(root.get(), "/bin/sh", script.getShellArguments());
    held.holdFile.create();
    firstRun.join();

    EXPECT_EQ(ScriptResult::read(first.output).kind, ScriptResult::Kind::installed) << first.output;
    auto refused = ScriptResult::read(second.output);
    EXPECT_EQ(refused.kind, ScriptResult::Kind::lockHeld) << second.output;
    EXPECT_GT(refused.pid, 0);
    EXPECT_EQ(second.status, 4);
    EXPECT_EQ(missingDriverFiles(root / "Library"), juce::StringArray());
    held.holdFile.deleteFile();
    reached.deleteFile();
}
