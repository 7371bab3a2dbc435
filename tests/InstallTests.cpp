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

juce::String runInstallJob()
{
    return runJobToEnd<InstallJob>();
}

/** A system with the installer volume in its sandbox and the real package tools of this platform. */
class InstallTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        ASSERT_TRUE(makeFixture(fixtures.get()));
        system.onRunWithPermissions = [this](const juce::String& tool, const juce::StringArray& args)
        {
            std::lock_guard<std::mutex> lock(system.mutex);
            runTool = tool;
            runArgs = args;
            if (args.size() > 0)
                scriptAtRun = juce::File(args[args.size() - 1]).loadFileAsString();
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

    juce::File work() const { return system.temporary.getChildFile("003"); }
    juce::File extraction() const { return work().getChildFile(componentPath + "/Payload2"); }

    SandboxFolder fixtures;
    FakePlatform system;
    ScopedPlatform scope{system};
    bool runnerAnswer = true;
    juce::String runTool, scriptAtRun;
    juce::StringArray runArgs;
};

juce::StringArray expectedScript(const juce::String& p)
{
    return {
        "#!/bin/sh -e",
        "mkdir -p \"/Library/Application Support/Avid\" \"/Library/Application Support/Digidesign\" "
        "\"/Library/Audio/MIDI Drivers\" \"/Library/Extensions\" \"/Library/LaunchAgents\"",
        "cp -R \"" + p +
            "/Library/Application Support/Avid/{F4CDDB0D-C92E-4914-82D7-178F384992DF}\" "
            "\"/Library/Application "
            "Support/Avid\"",
        "cp -R \"" + p +
            "/Library/Application Support/Digidesign/DHS\" \"/Library/Application Support/Digidesign\"",
        "cp -R \"" + p +
            "/Library/Audio/MIDI Drivers/Avid 003 Family.plugin\" \"/Library/Audio/MIDI Drivers\"",
        "spctl --add \"" + p + "/Library/Extensions/Avid00Family.kext\"",
        "cp -R \"" + p + "/Library/Extensions/Avid00Family.kext\" \"/Library/Extensions\"",
        "cp \"" + p + "/Library/LaunchAgents/com.avid.00family.helper.plist\" \"/Library/LaunchAgents\"",
        "cd \"/Library/Extensions\"",
        "chown -R root:wheel \"Avid00Family.kext/\"",
    };
}
} // namespace

TEST_F(InstallTest, SuccessWritesTheScriptAndRunsItAsAdministratorWithErrorsFatal)
{
    mountVolume();
    EXPECT_EQ(runInstallJob(), "success");

    EXPECT_EQ(runTool, "/bin/sh");
    EXPECT_EQ(runArgs, juce::StringArray("-e", work().getChildFile("script.sh").getFullPathName()));

    auto expected = expectedScript(extraction().getFullPathName()).joinIntoString("\n") + "\n";
    EXPECT_EQ(scriptAtRun.toStdString(), expected.toStdString());
    EXPECT_TRUE(work().getChildFile(packageName).existsAsFile());
    EXPECT_TRUE(
        extraction().getChildFile("Library/Extensions/Avid00Family.kext/Contents/Info.plist").existsAsFile());
}

TEST_F(InstallTest, EachFailureHasItsText)
{
    struct Case
    {
        const char* name;
        std::function<void(InstallTest&)> arrange;
        const char* text;
    };

    const Case cases[] = {
        {"no volume", [](InstallTest&) {}, "Installer disk image not mounted"},
        {"a plain file named like the volume",
         [](InstallTest& t) { t.system.volumes.getChildFile("Avid 003 Family").replaceWithText("x"); },
         "Installer disk image not mounted"},
        {"no package on the volume",
         [](InstallTest& t) { t.system.volumes.getChildFile("Avid 003 Family").createDirectory(); },
         "Could not copy installer"},
        {"corrupt package",
         [](InstallTest& t)
         { t.mountVolume().getChildFile(packageName).replaceWithText("this is no xar archive"); },
         "Failed to expand package"},
        {"corrupt payload",
         [](InstallTest& t)
         {
             EXPECT_TRUE(makeFixture(t.fixtures.get(), {"--corrupt-payload"}));
             t.mountVolume();
         },
         "Failed to extract archive"},
        {"administrator run refused",
         [](InstallTest& t)
         {
             t.mountVolume();
             t.runnerAnswer = false;
         },
         "Failed to install driver"},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        system.volumes.deleteRecursively();
        system.volumes.createDirectory();
        ASSERT_TRUE(makeFixture(fixtures.get()));
        runnerAnswer = true;

        // Leftovers of an earlier run must be gone before anything else happens.
        work().getChildFile("pkg/leftover").create();
        work().getChildFile("script.sh").replaceWithText("old");

        c.arrange(*this);
        EXPECT_EQ(runInstallJob(), c.text);
        EXPECT_TRUE(work().isDirectory());
        EXPECT_FALSE(work().getChildFile("pkg/leftover").exists());
    }
}

TEST_F(InstallTest, ScriptInstallsTheTreeIntoASandboxRootAndUpdatesInPlace)
{
    SandboxFolder root;
    system.onRunWithPermissions = [&](const juce::String& tool, const juce::StringArray& args)
    { return runScriptInSandbox(root.get(), tool, args); };

    mountVolume();
    ASSERT_EQ(runInstallJob(), "success");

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
    mountVolume("Avid 003 Family 1");
    ASSERT_EQ(runInstallJob(), "success");

    auto kext = library.getChildFile("Extensions/Avid00Family.kext");
    EXPECT_FALSE(kext.getChildFile("Avid00Family.kext").exists());
    EXPECT_TRUE(kext.getChildFile("Contents/MacOS/Avid00Family").loadFileAsString().contains("11.1.6"));
    EXPECT_FALSE(library
                     .getChildFile("Application Support/Avid/{F4CDDB0D-C92E-4914-82D7-178F384992DF}/"
                                   "{F4CDDB0D-C92E-4914-82D7-178F384992DF}")
                     .exists());
}

TEST_F(InstallTest, ScriptFailsWhenAFileIsMissing)
{
    SandboxFolder root;
    system.onExtractArchive = [](const juce::File& archive, const juce::File& destination)
    {
        auto extracted = getNativePlatform().extractArchive(archive, destination);
        destination.getChildFile("Library/Application Support/Digidesign/DHS").deleteRecursively();
        return extracted;
    };
    system.onRunWithPermissions = [&](const juce::String& tool, const juce::StringArray& args)
    { return runScriptInSandbox(root.get(), tool, args); };

    mountVolume();
    EXPECT_EQ(runInstallJob(), "Failed to install driver");
    EXPECT_FALSE((root / "Library/Extensions/Avid00Family.kext").exists())
        << "the script stops at the failure";
}

TEST_F(InstallTest, AWeirdTemporaryFolderNeitherBreaksNorInjects)
{
    SandboxFolder root;
    SandboxFolder outer;
    auto marker = outer / "injected";
    system.temporary = outer / ("Caches/we\"ird $HOME `touch " + marker.getFullPathName() + "` \\ 'dir'");
    ASSERT_TRUE(system.temporary.createDirectory());
    system.onRunWithPermissions = [&](const juce::String& tool, const juce::StringArray& args)
    {
        scriptAtRun = juce::File(args[args.size() - 1]).loadFileAsString();
        return runScriptInSandbox(root.get(), tool, args);
    };

    mountVolume();
    EXPECT_EQ(runInstallJob(), "success");
    EXPECT_FALSE(marker.exists());
    EXPECT_TRUE((root / "Library/Extensions/Avid00Family.kext/Contents/Info.plist").existsAsFile());
    EXPECT_TRUE(scriptAtRun.contains("we\\\"ird \\$HOME \\`touch")) << scriptAtRun;
}

// The page around the job.

class RunInstallPageTest : public InstallTest
{
protected:
    /** The wizard, moved on to the installation page by the user. */
    void goToInstallPage()
    {
        for (int i = 0; i < 4; ++i)
        {
            wizard().nextButton.triggerClick();
            ASSERT_TRUE(runUntil([&] { return wizard().getCurrentPageIndex() == i + 1; }));
        }
    }

    /** The administrator run holds until release is set, then succeeds. */
    void holdTheRunUntilReleased()
    {
        system.onRunWithPermissions =
            [released = release.get_future().share()](const juce::String&, const juce::StringArray&)
        {
            released.wait();
            return true;
        };
    }

    MainComponent& wizard() { return shown->content; }
    std::promise<void> release;
    std::unique_ptr<ShownInWindow<MainComponent>> shown = std::make_unique<ShownInWindow<MainComponent>>();
};

TEST_F(RunInstallPageTest, BusyWhileTheJobRunsThenOnToTheLastPageOnce)
{
    mountVolume();
    holdTheRunUntilReleased();

    goToInstallPage();
    auto& page = *wizard().getPage(4);
    ASSERT_TRUE(runUntil([&] { return system.privilegedRuns == 1; }));
    EXPECT_TRUE(page.isBusy());
    for (auto* button :
         {&wizard().backButton, &wizard().nextButton, &wizard().cancelButton, &wizard().finishButton})
        EXPECT_FALSE(button->isEnabled()) << button->getName();

    release.set_value();
    ASSERT_TRUE(runUntil([&] { return wizard().getCurrentPageIndex() == 5; }));
    pump(200);
    EXPECT_EQ(wizard().getCurrentPageIndex(), 5);
    EXPECT_FALSE(page.isBusy());
    EXPECT_EQ(system.privilegedRuns.load(), 1);
    EXPECT_TRUE(findAlerts().isEmpty());
    EXPECT_TRUE(wizard().finishButton.isEnabled());
}

TEST_F(RunInstallPageTest, FailureShowsTheErrorAndAnotherVisitRunsAgain)
{
    mountVolume();
    runnerAnswer = false;
    goToInstallPage();

    auto* alert = waitForAlert(20000);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->getName(), "Error");
    EXPECT_EQ(alertMessage(alert), "Failed to install driver");
    EXPECT_EQ(alertButtons(alert), juce::StringArray("OK"));
    answerAlert(alert, "OK");

    EXPECT_EQ(wizard().getCurrentPageIndex(), 4);
    EXPECT_FALSE(wizard().getPage(4)->isBusy());
    EXPECT_TRUE(wizard().backButton.isEnabled());
    EXPECT_TRUE(wizard().nextButton.isEnabled());
    EXPECT_TRUE(wizard().cancelButton.isEnabled());

    runnerAnswer = true;
    wizard().backButton.triggerClick();
    ASSERT_TRUE(runUntil([&] { return wizard().getCurrentPageIndex() == 3; }));
    wizard().nextButton.triggerClick();
    ASSERT_TRUE(runUntil([&] { return wizard().getCurrentPageIndex() == 5; }, 20000));
    EXPECT_EQ(system.privilegedRuns.load(), 2);
}

TEST_F(RunInstallPageTest, AResultAfterThePageHasGoneIsDropped)
{
    mountVolume();
    holdTheRunUntilReleased();

    goToInstallPage();
    ASSERT_TRUE(runUntil([&] { return system.privilegedRuns == 1; }));

    // Quitting now: the window goes while the job still runs. Deleting the page waits for the job, whose
    // result is posted after its page is gone.
    std::thread releaser(
        [&]
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            release.set_value();
        });
    shown = nullptr;
    releaser.join();
    pump(200);
    EXPECT_TRUE(findAlerts().isEmpty());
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
    };

    const Case cases[] = {
        {"exit 0", "/bin/sh", {"-c", "exit 0"}, true},
        {"exit 1", "/bin/sh", {"-c", "exit 1"}, false},
        {"exit 255", "/bin/sh", {"-c", "exit 255"}, false},
        {"killed by a signal", "/bin/sh", {"-c", "kill -9 $$"}, false},
        {"missing tool", "/nonexistent/tool", {}, false},
        {"relative tool", "sh", {"-c", "exit 0"}, false},
        {"no arguments", "/bin/true", {}, true},
        {"chatty tool", "/bin/sh", {"-c", "head -c 4000000 /dev/zero; exit 0"}, true},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(runWithPermissions(c.tool, c.args), c.expected);
    }
}

TEST_F(LinuxRunnerTest, ArgumentsArriveIntact)
{
    auto out = sandbox / "args.txt";
    juce::StringArray args{"-c",
                           "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > \"$0\"",
                           out.getFullPathName(),
                           "two words",
                           "it's \"quoted\"",
                           "$HOME `x`",
                           ""};
    ASSERT_TRUE(runWithPermissions("/bin/sh", args));
    EXPECT_EQ(out.loadFileAsString(), "[two words]\n[it's \"quoted\"]\n[$HOME `x`]\n[]\n");

    ASSERT_TRUE(runWithPermissions("/bin/sh", {"-c", "printf '%s' \"$#\" > \"$0\"", out.getFullPathName()}));
    EXPECT_EQ(out.loadFileAsString(), "0");
}
