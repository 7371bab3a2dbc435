// The installation as the program runs it (copy, expand, extract, the administrator step, macOS's answer),
// its log, and the pages around it. (One file: the cases share the installation's fixture.)

#include "engine/InstallLog.h"
#include "engine/administrator/ScriptResult.h"
#include "engine/status/AfterRestart.h"
#include "support/InstallFixture.h"
#include "window/Main.h"
#include "window/MainComponent.h"
#include "window/pages/Pages.h"

#include <map>
#include <thread>
#include <unistd.h>

TEST_F(InstallTest, SuccessRunsTheScriptAsAdministratorAsksForTheLoadAndTidiesUp)
{
    mountVolume();
    system.temporary.getChildFile("003_Family_11.1.5.dmg").replaceWithText("the downloaded image");
    auto result = install();
    EXPECT_TRUE(result.succeeded()) << result.message;
    EXPECT_EQ(result.outcome, InstallResult::Outcome::installed);

    // The script starts from a fixed environment, with nothing of the program's, in Apple's bash (whatever
    // /bin/sh selects) in POSIX mode, which keeps root, stops at the first error, and reads it as text: no
    // file that the user's programs could rewrite is run as root. What it works on follows as its
    // arguments, never in its text.
    EXPECT_EQ(runTool, "/usr/bin/env");
    const juce::StringArray start{"-i",
                                  "PATH=/usr/bin:/bin:/usr/sbin:/sbin",
                                  "LC_ALL=C",
                                  "TZ=UTC0",
                                  "HOME=/var/root",
                                  "/bin/bash",
                                  "--posix",
                                  "-p",
                                  "-e",
                                  "-c"};
    ASSERT_GE(runArgs.size(), start.size() + 2);
    EXPECT_EQ(juce::StringArray(runArgs.begin(), start.size()), start);
    EXPECT_EQ(runArgs[start.size() + 1], "vantrel") << "the script's name";

    // The package is not named to root: root reads it from the program, which sends it when asked.
    auto package = system.volumes.getChildFile("Avid 003 Family").getChildFile(packageName);
    auto hash = OutsideFile::sha256(package);
    EXPECT_FALSE(runArgs.contains(package.getFullPathName())) << runArgs.joinIntoString("\n");
    EXPECT_EQ(system.privilegedInput.file, package);
    EXPECT_EQ(system.privilegedInput.size, hash.size);
    EXPECT_EQ(system.privilegedInput.askedBy, "@vantrel send-package");
    EXPECT_TRUE(scriptAtRun().contains("say \"@vantrel send-package\""));
    EXPECT_TRUE(runArgs.contains("package_size=" + juce::String(hash.size))) << "the size root reads at most";
    EXPECT_TRUE(runArgs.contains("package_sha256=" + hash.hex)) << "the hash root holds its copy to";

    for (auto& item : DriverFiles::getItems())
        EXPECT_TRUE(runArgs.contains("item=" + item.path)) << item.path;

    auto script = juce::StringArray::fromLines(scriptAtRun());
    EXPECT_EQ(script[1], "export PATH=/usr/bin:/bin:/usr/sbin:/sbin") << "the search path comes first";
    EXPECT_EQ(script[2], "export LC_ALL=C") << "macOS's tools answer in English, as their text is read";
    EXPECT_FALSE(scriptAtRun().contains("spctl")) << "Gatekeeper's rules have no place for kexts";

    EXPECT_EQ(steps, cannedSteps);
    EXPECT_EQ(result.load.kind, LoadAnswer::Kind::approvalNeeded);
    EXPECT_EQ(result.load.status, 27);
    EXPECT_EQ(result.load.command, "kextload /Library/Extensions/Avid00Family.kext");
    EXPECT_EQ(result.load.output, policyRefusal);

    // What earlier versions left in the user's work folder is gone; the image stays for a reinstallation.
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

    // The package's own steps run as root, in the real script (a sandbox root of the test's own).
    SandboxFolder scriptRoot;

    const Case cases[] = {
        {"no volume", [](InstallTest&) {}, "Installer disk image not mounted", {}, Step::checking},
        {"a plain file named like the volume",
         [](InstallTest& t) { t.system.volumes.getChildFile("Avid 003 Family").replaceWithText("x"); },
         "Installer disk image not mounted",
         {},
         Step::checking},
        {"no package on the volume",
         [](InstallTest& t) { t.system.volumes.getChildFile("Avid 003 Family").createDirectory(); },
         "Could not copy installer", "*", Step::checking},
        {"a FIFO in the package's place (never waited on)",
         [](InstallTest& t)
         {
             auto volume = t.system.volumes.getChildFile("Avid 003 Family");
             volume.createDirectory();
             mkfifo(volume.getChildFile(packageName).getFullPathName().toRawUTF8(), 0644);
         },
         "Could not copy installer", "*", Step::checking},
        {"corrupt package",
         [&](InstallTest& t)
         {
             t.mountVolume().getChildFile(packageName).replaceWithText("this is no xar archive");
             t.runScriptsIn(scriptRoot.get());
         },
         "Failed to expand package", "*", Step::expanding},
        {"corrupt payload",
         [&](InstallTest& t)
         {
             EXPECT_TRUE(makeFixture(t.fixtures.get(), {"--corrupt-payload"}));
             t.mountVolume();
             t.runScriptsIn(scriptRoot.get());
         },
         "Failed to extract archive", "*", Step::extracting},
        {"the script's last lines and step",
         [](InstallTest& t)
         {
             t.mountVolume();
             t.runnerAnswer = ranWithStatus(
                 1,
                 "@vantrel step copying\n@vantrel step expanding\npkgutil: line one\nline 2\n3\n4\n5\n6\n7\n"
                 "Could not open package\n@vantrel result failed expanding 1\n");
         },
         "Failed to expand package",
         "3\n4\n5\n6\n7\nCould not open package\nAdministrator step: it stopped while expanding the package, "
         "and no driver file was left half-copied: each is as it was before, or the new one.",
         Step::expanding},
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
             t.runnerAnswer =
                 ranWithStatus(1, "@vantrel step installing\ncp: /x/DHS: No such file or directory\n\n");
         },
         "Failed to install driver", "cp: /x/DHS: No such file or directory", Step::installing},
        {"script says which step failed",
         [](InstallTest& t)
         {
             t.mountVolume();
             t.runnerAnswer = ranWithStatus(
                 1, "@vantrel step installing\nmv: rename failed\n@vantrel result failed swapping 1\n");
         },
         "Failed to install driver",
         "mv: rename failed\nAdministrator step: it stopped while putting the driver files in place, and no "
         "driver file was left half-copied: each is as it was before, or the new one.",
         Step::installing},
        {"script ended well but never said it installed",
         [](InstallTest& t)
         {
             t.mountVolume();
             t.runnerAnswer = ranWithStatus(0, "@vantrel step installing\ncopied something\n");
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
         Step::approving},
    };

    auto cannedRunner = system.onRunWithPermissions;

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        system.volumes.deleteRecursively();
        system.volumes.createDirectory();
        ASSERT_TRUE(makeFixture(fixtures.get()));
        runnerAnswer = ranWithStatus(0, loadReport(0));
        system.onRunWithPermissions = cannedRunner;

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

TEST_F(InstallTest, ALinkInThePayloadIsNamedInTheMessageAndNothingIsInstalled)
{
    SandboxFolder elsewhere;
    auto target = elsewhere / "someone else's folder";
    ASSERT_TRUE(target.createDirectory());
    ASSERT_TRUE(target.getChildFile("precious").replaceWithText("untouched"));

    struct Case
    {
        const char* name;
        juce::StringArray fixture; // make-fixture.sh's options
        const char* link;          // as the message names it
    };

    const Case cases[] = {
        {"the kext is a link",
         {"--symlinked-kext", target.getFullPathName()},
         "Library/Extensions/Avid00Family.kext"},
        {"a file deep inside a folder is a link",
         {"--link", "Library/Application Support/Digidesign/DHS/DHS.txt",
          target.getChildFile("precious").getFullPathName()},
         "DHS/DHS.txt"},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        SandboxFolder root;
        runScriptsIn(root.get());
        system.volumes.deleteRecursively();
        system.volumes.createDirectory();
        ASSERT_TRUE(makeFixture(fixtures.get(), c.fixture));
        mountVolume();

        auto result = install();
        EXPECT_EQ(result.message,
                  juce::String("Failed to install driver\n\nThe driver files hold a symbolic link (") +
                      c.link + "); nothing was installed.\n\n" + fullLogLine());
        EXPECT_EQ(installedItems(root.get()), juce::StringArray());
        EXPECT_EQ(target.getChildFile("precious").loadFileAsString(), "untouched");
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
        EXPECT_TRUE(command.startsWith("kmutil load ") || command.startsWith("ps -o ") ||
                    command.startsWith("rm -f " + lock) || command.startsWith("rm -rf " + lock) ||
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
    juce::StringArray order{
        "---- Checking the installer package\n",
        "SHA-256 " + OutsideFile::sha256(fixtures / packageName).hex,
        "---- Checking the package's signature\n$ /usr/sbin/pkgutil --check-signature",
        "exit status 0",
        "Signature: trusted. The installer package is signed by Avid Technology, Inc. (team "
        "Q7X2M4K9PZ)",
        "---- The script run as administrator\n#!/bin/sh -e\nexport PATH",
        "---- Its arguments\n",
        "---- Installing the driver files\n$ /usr/bin/env -i",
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
    arguments.addArray(runArgs, runArgs.indexOf("vantrel") + 1);
    EXPECT_TRUE(log.contains(ToolRun::quoteCommandLine(arguments)))
        << "and its arguments, as a shell would read them";
    EXPECT_TRUE(
        log.contains("@vantrel signer signed by a developer certificate issued by Apple for distribution | "
                     "Developer ID Installer: Avid Technology, Inc. (Q7X2M4K9PZ) | 3C910E5A"))
        << "what root's copy was held to";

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
    runnerAnswer = ranWithStatus(0, chatty + loadReport(27, policyRefusal));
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

    // Each step waits at a gate until the test has seen it on the page; root's steps are announced by
    // the script's lines.
    auto& checking = gate();
    auto& approving = gate();
    const Step rootSteps[] = {Step::copying, Step::expanding, Step::extracting, Step::installing};
    std::map<Step, Gate*> rootGates;

    for (auto step : rootSteps)
        rootGates[step] = &gate();

    auto& loading = gate();
    auto answer = system.packageSignatureAnswer;
    system.onCheckPackageSignature = [&](const juce::File&)
    {
        checking.wait();
        return answer;
    };
    system.onRunWithPermissions = [&](const juce::String&, const juce::StringArray&,
                                      const std::function<void()>& started, const LineCallback& onLine)
    {
        approving.wait();
        started();

        for (auto step : rootSteps)
        {
            onLine("@vantrel step " + ScriptOutput::getStepWord(step));
            rootGates[step]->wait();
        }

        onLine("@vantrel load-begin");
        loading.wait();
        return ranWithStatus(0, loadReport(27, policyRefusal));
    };

    goToInstallPage();
    std::vector<std::pair<Gate*, Step>> held{{&checking, Step::checking}, {&approving, Step::approving}};

    for (auto step : rootSteps)
        held.emplace_back(rootGates[step], step);

    held.emplace_back(&loading, Step::loading);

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
    EXPECT_FALSE(lastPage().loginItemLabel.isVisible());

    // A folder where the login item goes: the box is unticked and the page says why; the folder stays.
    ASSERT_TRUE(AfterRestart::getLoginItem().deleteFile());
    ASSERT_TRUE(AfterRestart::getLoginItem().getChildFile("keep").create());
    lastPage().afterRestartToggle.triggerClick();
    settle();
    lastPage().afterRestartToggle.triggerClick();
    settle();
    EXPECT_FALSE(lastPage().afterRestartToggle.getToggleState());
    EXPECT_TRUE(lastPage().loginItemLabel.isShowing());
    EXPECT_TRUE(lastPage().loginItemLabel.getText().contains("Vantrel cannot start itself after the restart"))
        << lastPage().loginItemLabel.getText();
    EXPECT_TRUE(AfterRestart::getLoginItem().getChildFile("keep").exists());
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
        juce::String message; // the error box's; none when the password was not given (no error)
    };

    const Case cases[] = {
        {"the script failed", ranWithStatus(1, "cp: DHS: No such file or directory"),
         "Failed to install driver\n\ncp: DHS: No such file or directory\n\n"},
        {"the approval was refused", approvalRefused(), {}},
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

        if (c.message.isNotEmpty())
        {
            auto* alert = waitForAlert(60000);
            ASSERT_NE(alert, nullptr);
            EXPECT_EQ(alert->getName(), "Error");
            EXPECT_EQ(alertMessage(alert), c.message + fullLogLine());
            // A failed step's box also offers a report to send.
            EXPECT_EQ(alertButtons(alert), juce::StringArray(saveReportText, "OK"));
            answerAlert(alert, "OK");
        }
        else
        {
            ASSERT_TRUE(runUntil([&] { return !page().isBusy(); }, 60000));
            pump();
            EXPECT_TRUE(findAlerts().isEmpty()) << "a password not given is no error";
            EXPECT_EQ(page().statusLabel.getText(), RunInstallPage::notAuthorizedText);
        }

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

TEST_F(RunInstallPageTest, APackageOf4GiBIsRefusedBeforeTheAdministratorIsAskedAndSaysWhy)
{
    // A sparse file: 4 GiB long, holding next to nothing on disk (zeros compress to almost nothing in a
    // disk image too). macOS up to 13.0 would check its signature on other bytes than it installs.
    auto package = mountVolume().getChildFile(packageName);
    ASSERT_EQ(truncate(package.getFullPathName().toRawUTF8(), juce::int64(4) << 30), 0);
    runnerAnswer = ranWithStatus(0, loadReport(0));
    goToInstallPage();

    auto* alert = waitForAlert(60000);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->getName(), "Error");
    EXPECT_TRUE(alertMessage(alert).startsWith("Failed to install driver\n\nThe installer package is 4.0 GB "
                                               "(4294967296 bytes). A package of 4 GiB or more is never "
                                               "installed"))
        << alertMessage(alert);
    EXPECT_TRUE(alertMessage(alert).contains("CVE-2022-42841")) << alertMessage(alert);
    answerAlert(alert, "OK");

    EXPECT_EQ(system.privilegedRuns.load(), 0) << "the administrator is never asked";
    EXPECT_EQ(system.signatureChecks.load(), 0) << "its signature proves nothing: it is not even asked about";
    EXPECT_EQ(wizard().getCurrentPageIndex(), 4);
    EXPECT_FALSE(wizard().nextButton.isEnabled());
    EXPECT_TRUE(logText().contains("A package of 4 GiB or more is never installed")) << logText();

    // One byte less is a package like any other (its hash and signature are read): not here, as hashing 4
    // GiB takes a while; the limit itself is InstallerImage::largestPackage.
    static_assert(InstallerImage::largestPackage == (juce::int64(4) << 30) - 1);
}

TEST_F(RunInstallPageTest, EachSignatureEndsAsItShouldAndTheSignerIsShownBeforeTheAdministratorIsAsked)
{
    using Case = SimulatedSignatures::Case;

    enum class Ends
    {
        installs, // on to the last page, with no question
        asks,     // a question whose default is not to install
        refused   // an error box; nothing can install it
    };

    struct Row
    {
        Case signature;
        Ends ends;
        const char* says; // on the page, before the administrator is asked, in plain words (the team and
                          // the dates are in the log)
    };

    const Row rows[] = {
        {Case::signedByMaker, Ends::installs,
         "made by Avid Technology, Inc., and macOS trusts its signature"},
        {Case::expiredTimestamped, Ends::installs,
         "made by Avid Technology, Inc., and macOS trusts its signature"},
        {Case::expired, Ends::asks, "its signature has expired"},
        {Case::notSigned, Ends::asks, "is not signed"},
        {Case::untrusted, Ends::asks, "macOS does not trust its signature"},
        {Case::broken, Ends::refused, "was changed after it was signed"},
    };

    for (auto& row : rows)
    {
        for (auto goOn : {false, true})
        {
            if (row.ends != Ends::asks && goOn)
                continue;

            SCOPED_TRACE(SimulatedSignatures::names()[(int)row.signature] + (goOn ? ", Install Anyway" : ""));
            shown = std::make_unique<ShownInWindow<MainComponent>>();
            system.privilegedRuns = 0;
            mountVolume();
            system.packageSignatureAnswer = SimulatedSignatures::answer(row.signature, {});
            runnerAnswer = ranWithStatus(0, loadReport(0));

            // The signer is on the page while the administrator's dialog is up.
            auto& approving = gate();
            auto canned = system.onRunWithPermissions;
            system.onRunWithPermissions = [&](const juce::String& tool, const juce::StringArray& args,
                                              const std::function<void()>& started,
                                              const LineCallback& onLine)
            {
                approving.wait();
                return canned(tool, args, started, onLine);
            };
            goToInstallPage();

            if (row.ends == Ends::installs)
            {
                ASSERT_TRUE(runUntil([&] { return page().signerLabel.isVisible(); }));
                EXPECT_TRUE(page().signerLabel.getText().contains(row.says)) << page().signerLabel.getText();
                EXPECT_TRUE(
                    runUntil([&] { return page().statusLabel.getText() == describeStep(Step::approving); }));
                approving.open();
                ASSERT_TRUE(runUntil([&] { return wizard().getCurrentPageIndex() == 5; }, 60000));
                EXPECT_EQ(system.privilegedRuns.load(), 1);
                system.onRunWithPermissions = canned;
                continue;
            }

            approving.open();
            auto* alert = waitForAlert(60000);
            ASSERT_NE(alert, nullptr);
            EXPECT_TRUE(alertMessage(alert).contains(row.says)) << alertMessage(alert);
            EXPECT_EQ(system.privilegedRuns.load(), 0) << "asked or refused before any administrator step";

            if (row.ends == Ends::refused)
            {
                EXPECT_EQ(alert->getName(), "Error");
                EXPECT_EQ(alertButtons(alert), juce::StringArray(saveReportText, "OK"));
                answerAlert(alert, "OK");
            }
            else if (!goOn)
            {
                EXPECT_EQ(alert->getName(), "Install an Unverified Package?");
                EXPECT_EQ(alertButtons(alert), juce::StringArray({"Install Anyway", "Don't Install"}));
                // Return keeps it from being installed.
                static_cast<juce::Component*>(alert)->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
                ASSERT_TRUE(runUntil([&] { return findAlerts().isEmpty(); }));
            }
            else
            {
                answerAlert(alert, "Install Anyway");
                ASSERT_TRUE(runUntil([&] { return wizard().getCurrentPageIndex() == 5; }, 60000));
                EXPECT_EQ(system.privilegedRuns.load(), 1);
                EXPECT_TRUE(
                    logText().contains("Going on all the same: the user chose to install this package."));
                system.onRunWithPermissions = canned;
                continue;
            }

            pump(100);
            EXPECT_EQ(wizard().getCurrentPageIndex(), 4);
            EXPECT_FALSE(wizard().nextButton.isEnabled());
            EXPECT_TRUE(page().tryAgainButton.isVisible());
            EXPECT_EQ(system.privilegedRuns.load(), 0) << "nothing was installed";
            system.onRunWithPermissions = canned;
        }
    }

    system.packageSignatureAnswer = SimulatedSignatures::answer(Case::signedByMaker, {});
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
        {"a missing part of the system (macOS 26 has no FireWire family)",
         ranWithStatus(
             0, loadReport(1, "Error Domain=KMErrorDomain Code=1 \"com.avid.driver.Avid00Family names a "
                              "dependency on 'com.apple.iokit.IOFireWireFamily', which was not found.\"")),
         Kind::missingDependency,
         "it needs Apple's FireWire support (com.apple.iokit.IOFireWireFamily), which this macOS does not "
         "have",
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
        if (c.kind == Kind::couldNotLoad || c.kind == Kind::missingDependency)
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

    // The password not given: no error box; the note says so above what it said.
    runnerAnswer = approvalRefused();
    last.askAgainButton.triggerClick();
    ASSERT_TRUE(runUntil([&] { return system.privilegedRuns == 2 && !last.isBusy(); }, 60000));
    pump();
    EXPECT_TRUE(findAlerts().isEmpty());
    EXPECT_EQ(last.approvalLabel.getText(), AskAgainButton::notAuthorizedText + "\n\n" + approvalNote);

    // Held while it asks: the page is busy and Restart waits.
    auto& answered = gate();
    system.onRunWithPermissions = [&](const juce::String&, const juce::StringArray& args,
                                      const std::function<void()>& started, const LineCallback&)
    {
        if (started != nullptr)
            started();

        answered.wait();
        EXPECT_FALSE(args[args.indexOf("-c") + 1].contains("cp -RX")) << "only the load request";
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
