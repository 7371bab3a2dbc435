// The pages around the installation: the steps as they show, what leads on after a failure, a package too
// large, the signer shown before the administrator is asked, the last page and Ask Again. (The
// installation's own tables are in tests/engine.)

#include "engine/administrator/ScriptResult.h"
#include "engine/base/InstallLog.h"
#include "engine/produced/AfterRestart.h"
#include "support/InstallFixture.h"
#include "support/TestSupport.h"
#include "window/Main.h"
#include "window/MainComponent.h"
#include "window/pages/Pages.h"

#include <map>
#include <set>
#include <thread>
#include <unistd.h>

class RunInstallPageTest : public InstallTest
{
protected:
    /** The wizard, moved on to the installation page by the user. (A quick installation may already have
        moved it on to the last page by the time the loop looks.) */
    void goToInstallPage()
    {
        // Leads from page 0 to page 4 with one click for each page. The installation starts by
        // itself on arrival, so a test must set up the volume and the runner before it calls this.
        for (int i = 0; i < 4; ++i)
        {
            wizard().nextButton.triggerClick();
            // Waits for "greater than i" and not for i + 1: after the last click the wizard may
            // already be on page 5. A failed assertion ends only this helper, and the calling test
            // goes on.
            ASSERT_TRUE(runUntil([&] { return wizard().getCurrentPageIndex() > i; }))
                << "stuck on page " << wizard().getCurrentPageIndex();
        }
    }

    MainComponent& wizard() { return shown->content; }
    // The installation page is expected at index 4 and the last page at 5. These numbers, and
    // those in the tests below, must follow when pages are added or moved.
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

    // As a member of the derived class it is destroyed before the base fixture, so the window and
    // its running job end while the simulated system still exists. When a test assigns a new
    // window, the new one is built before the old one goes.
    std::unique_ptr<ShownInWindow<MainComponent>> shown = std::make_unique<ShownInWindow<MainComponent>>();
};

// The job and the test take turns. The job blocks at a gate within a step, the test looks at the
// page and then opens that gate. Without the gates a quick step could be over before the page was
// looked at.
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
    // Copied before the callback is replaced, as the replacement only delays the answer and then
    // returns the usual one.
    auto answer = system.packageSignatureAnswer;
    system.onCheckPackageSignature = [&](const juce::File&)
    {
        checking.wait();
        return answer;
    };
    // Plays root's script by hand. Until started() is called the page stays on the approval step,
    // and after that the script's lines alone move it. The captured gates are locals, so the job
    // must have ended before this test returns.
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

        // The load request is announced by a line of its own, not by a "step" line, and the page
        // has to turn it into the loading step.
        onLine("@vantrel load-begin");
        loading.wait();
        return ranWithStatus(0, loadReport(27, policyRefusal));
    };

    goToInstallPage();
    // Pairs each gate with the step it holds, in the order in which the page must show them:
    // checking, approving, the four steps run as root, loading. A wrong order leaves the loop
    // below waiting for a text that does not come.
    std::vector<std::pair<Gate*, Step>> held{{&checking, Step::checking}, {&approving, Step::approving}};

    for (auto step : rootSteps)
        held.emplace_back(rootGates[step], step);

    held.emplace_back(&loading, Step::loading);

    for (auto& [gate, step] : held)
    {
        SCOPED_TRACE(describeStep(step));
        // The gate is opened only after all checks of its step, so the page cannot move on between
        // them.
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
    // Creating a file below the login item's path makes that path a folder with something in it,
    // which can be neither overwritten as a file nor removed like an empty folder.
    ASSERT_TRUE(AfterRestart::getLoginItem().getChildFile("keep").create());
    // The box is still ticked from before. The first click unticks it, and the second asks for the
    // login item again, which cannot be written, so the page has to take the tick back.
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
    // Only the installation itself ran as administrator. Adding and removing the login item
    // several times did not ask again.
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

    /** The buttons that offer what to do next, beside Restart. */
    enum class Offer
    {
        securitySettings,
        askAgain,
        showLog
    };

    struct Case
    {
        const char* name;
        ToolRun answer;
        Kind kind;
        const char* noteSays;
        std::set<Offer> offers;
    };

    const Case cases[] = {
        {"approval needed",
         ranWithStatus(0, loadReport(27, policyRefusal)),
         Kind::approvalNeeded,
         "click Allow",
         {Offer::securitySettings, Offer::askAgain}},
        {"restart needed",
         ranWithStatus(0, loadReport(0, "A system reboot is required for the operation.")),
         Kind::restartNeeded,
         "will load it after the restart",
         {}},
        {"loaded", ranWithStatus(0, loadReport(0)), Kind::loaded, "has loaded the driver", {}},
        {"could not load",
         ranWithStatus(0, loadReport(71, "first line\nX.kext failed to load - link error")),
         Kind::couldNotLoad,
         "could not load the driver. It answered:\nfirst line\nX.kext failed to load - "
         "link error\nThe log is in ",
         {Offer::showLog}},
        {"a missing part of the system (macOS 26 has no FireWire family)",
         ranWithStatus(
             0, loadReport(1, "Error Domain=KMErrorDomain Code=1 \"com.avid.driver.Avid00Family names a "
                              "dependency on 'com.apple.iokit.IOFireWireFamily', which was not found.\"")),
         Kind::missingDependency,
         "it needs Apple's FireWire support (com.apple.iokit.IOFireWireFamily), which this macOS does not "
         "have",
         {Offer::showLog}},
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
        EXPECT_EQ(last.securityButton.isShowing(), c.offers.count(Offer::securitySettings) == 1);
        EXPECT_EQ(last.askAgainButton.isShowing(), c.offers.count(Offer::askAgain) == 1);
        EXPECT_EQ(last.showLogButton.isShowing(), c.offers.count(Offer::showLog) == 1);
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

// Closes the window while the job is still in the runner, then lets the result arrive with no page
// left to take it.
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
    // The run is counted before the runner's callback waits at the gate, so reaching 1 means that
    // the job is now held inside it.
    ASSERT_TRUE(runUntil([&] { return system.privilegedRuns == 1; }));

    // Quitting now: the window goes while the job still runs. Deleting the page waits for the job, whose
    // result is posted after its page is gone.
    std::thread releaser([&] { release.open(); });
    // Blocks this thread until the job has ended, so the gate has to be opened from another
    // thread. With nobody to open it, the two would wait for each other for ever.
    shown = nullptr;
    releaser.join();
    // Handles the messages still in the queue, among them the late result, which must neither
    // reach the deleted page nor raise a box.
    pump(200);
    EXPECT_TRUE(findAlerts().isEmpty());
}

// For each holding point it installs once without a hold, starts a second installation that stops
// there, asks to quit twice, and then lets the script finish. Quitting must be turned down at
// once, without blocking the message loop.
TEST_F(RunInstallPageTest, QuittingWhileTheScriptRunsNeverWaitsForItAndTheResultIsShownFirst)
{
    // The real script, held where it copies, where an earlier item is set aside, and at the load request.
    for (auto* point : {"stage", "swap", "load"})
    {
        SCOPED_TRACE(point);
        SandboxFolder root;
        SandboxTools tools;
        tools.holdAt = point;
        // The script waits at the point until this file exists, and shows that it got there by the
        // ".reached" file. For a root named "abc" these are "abc-go" and "abc-go.reached", both
        // beside the root, so they do not mix with the installed files and are deleted by hand at
        // the end.
        tools.holdFile = root.get().getSiblingFile(root.get().getFileName() + "-go");
        auto reached = tools.holdFile.getSiblingFile(tools.holdFile.getFileName() + ".reached");

        // An earlier version, which the swap sets aside.
        runScriptsIn(root.get());
        mountVolume();
        ASSERT_TRUE(install().succeeded());

        // Switches to the holding tools only after the first installation is complete, as that one
        // would otherwise stop at the same point.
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
        // The script was held partway, so a full set of driver files shows that the attempt to
        // quit did not cut it short.
        EXPECT_EQ(missingDriverFiles(root / "Library"), juce::StringArray());
        EXPECT_EQ(lastPage().getLoadAnswer().kind, LoadAnswer::Kind::approvalNeeded);
        // The window goes before the sandbox root and the tools of this round, which its
        // installation worked with.
        shown = nullptr;
        tools.holdFile.deleteFile();
        reached.deleteFile();
    }
}
