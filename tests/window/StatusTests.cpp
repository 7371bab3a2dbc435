// Driver Status as the user sees it: each state's findings and what to do, while it checks and when a tool
// does not answer, the removal's questions and boxes, Ask Again and Check Again, and the pages that open
// it. (The engine's tables of the status and the removal are in tests/engine, the command line's in
// tests/cli.)

#include "engine/administrator/AdministratorScript.h"
#include "engine/status/StatusWords.h"
#include "platform/PosixProcess.h"
#include "simulation/SimulatedPlatform.h"
#include "support/MacOutputs.h"
#include "support/StatusFixture.h"
#include "support/Surface.h"
#include "support/TestSupport.h"
#include "window/MainComponent.h"
#include "window/StatusView.h"
#include "window/pages/Pages.h"

#include <gtest/gtest.h>
#include <set>

namespace
{
/** Driver Status on a system whose root holds as much of the driver as the test puts there. */
class StatusViewTest : public StatusTest
{
};

/** The same, where the removal runs the real script in a sandbox. */
class RemovalViewTest : public RemovalTest
{
};
} // namespace

// Where the user sees it.

namespace
{
/** The "Driver Status" window on screen, if any. */
juce::DialogWindow* findStatusWindow()
{
    // The window is recognised by its type and its title together, so renaming it must be done
    // here too. With a stale title the waits for it to open would run out, while the waits for it
    // to close would succeed at once.
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* window = dynamic_cast<juce::DialogWindow*>(juce::TopLevelWindow::getTopLevelWindow(i)))
            if (window->getName() == "Driver Status")
                return window;

    return nullptr;
}

// Looks the view up afresh at each call, because the pointer is good only as long as the window is
// open. It is null when there is no window or when the window holds another kind of content, so
// conditions test it for null before they call isBusy().
StatusView* findStatusView()
{
    auto* window = findStatusWindow();
    return window != nullptr ? dynamic_cast<StatusView*>(window->getContentComponent()) : nullptr;
}
} // namespace

TEST_F(RemovalViewTest, TheIntroductionPageSaysWhenTheDriverIsThereAndOpensItsStatus)
{
    struct Case
    {
        const char* name;
        // What is put on the fresh system before the main window opens. One item out of five is
        // enough for "partly installed".
        DriverItems installed;
        const char* line; // empty: no line, no button
    };

    const Case cases[] = {
        {"nothing installed", {}, ""},
        {"all of it", allItems(), "The driver is installed (version 11.1.5)."},
        {"a part of it", {Item::agent()}, "The driver is partly installed."},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each row gets its own system, so nothing installed for one row is found by the next. The
        // window is declared after it and therefore goes first, while the system it was opened on
        // still exists.
        DriverSystem fresh;
        ASSERT_TRUE(fresh.fixtureMade);
        fresh.install(c.installed);

        ShownInWindow<MainComponent> shown;
        auto& intro = *dynamic_cast<IntroductionPage*>(shown.content.getPage(0));
        // Compares the first 40 characters, exactly the length of the expected text. If the
        // opening words change, the number has to change with them.
        EXPECT_EQ(intro.text.substring(0, 40), "This utility helps install the Avid 003/")
            << "the page's own text";
        // The same expected text drives three checks: whether the label shows, whether the button
        // shows, and what the label says. Label and button must therefore appear and disappear
        // together.
        EXPECT_EQ(intro.driverLabel.isShowing(), juce::String(c.line).isNotEmpty());
        EXPECT_EQ(intro.statusButton.isShowing(), juce::String(c.line).isNotEmpty());
        EXPECT_EQ(intro.driverLabel.getText(), c.line);
    }

    // The button opens the status; a removal there takes the line away.
    install();
    // From here the test uses the fixture's own system, not a row's, since the removal needs the
    // sandbox this fixture provides.
    ShownInWindow<MainComponent> shown;
    auto& intro = *dynamic_cast<IntroductionPage*>(shown.content.getPage(0));
    intro.statusButton.triggerClick();
    // The click is delivered through the message loop, so the window is not there yet when
    // triggerClick() returns. Waiting until the view is no longer busy makes sure the status read
    // below is the finished one.
    ASSERT_TRUE(runUntil([] { return findStatusView() != nullptr && !findStatusView()->isBusy(); }));
    auto* view = findStatusView();
    EXPECT_EQ(decide(view->getStatus()).state, DriverStatus::State::ready);

    view->removeButton.triggerClick();
    auto* confirm = waitForAlert();
    ASSERT_NE(confirm, nullptr);
    answerAlert(confirm, "Remove");
    // The longer limit leaves time for the removal script, which really runs between the question
    // and this box.
    auto* removed = waitForAlert(60000);
    ASSERT_NE(removed, nullptr);
    // "Later" declines the restart. "Restart" would tell the message loop to stop, and the waits
    // below still need it.
    answerAlert(removed, "Later");
    // The introduction page was open all along and nobody reloads it by hand, so the label can
    // only go if the page learns of the removal made in the other window.
    ASSERT_TRUE(runUntil([&] { return !intro.driverLabel.isVisible(); }));

    // The view belongs to the window being closed, so the pointer must not be used after this
    // wait.
    view->closeButton.triggerClick();
    ASSERT_TRUE(runUntil([] { return findStatusWindow() == nullptr; }));
}

TEST_F(StatusViewTest, EachStateShowsItsFindingsAndWhatToDo)
{
    using State = DriverStatus::State;

    /** The buttons that offer what to do, beside Check Again (always there). */
    enum class Offer
    {
        securitySettings,
        askAgain,
        remove
    };

    struct Case
    {
        const char* name;
        // Runs on the fresh system before the view opens, because opening the view starts the
        // check that reads these answers.
        std::function<void(DriverSystem&)> arrange;
        State state;
        // Each text must occur somewhere in the joined heading, findings and guidance. Which of
        // the three holds it is not checked.
        juce::StringArray says; // in the heading, findings or guidance
        // An offer left out is a claim too: its button must be hidden. For "ready" only Remove is
        // listed, so Open Security Settings and Ask Again must not show.
        std::set<Offer> offers;
    };

    const Case cases[] = {
        {"working",
         [](DriverSystem& t)
         {
             t.install();
             // A successful answer that lists the driver's own kext is what makes the state
             // "working".
             t.system.loadedKextAnswer = ranWithStatus(0, kextRow(kextId));
             t.system.fireWireAnswer = ranWithStatus(0, fireWireReport(busWithDevice));
         },
         State::working,
         {"installed and macOS has loaded it", "Loaded: yes", "FireWire: Digi 003"},
         {Offer::remove}},
        {"waiting for approval, and nothing on the bus",
         [](DriverSystem& t)
         {
             t.install();
             // The kext is not loaded here, just as in the "ready" row. The saved answer alone
             // turns "ready" into "waiting for approval" and brings in the two approval buttons.
             LastLoadAnswer::save(LoadAnswer::Kind::approvalNeeded);
         },
         State::waitingForApproval,
         {"waits for you to allow it", "Loaded: no", "Approval: needed", "click Allow next to the message",
          "Check the adapter chain"},
         {Offer::securitySettings, Offer::askAgain, Offer::remove}},
        {"ready, nothing on the bus: no approval advice",
         [](DriverSystem& t) { t.install(); },
         State::ready,
         {"macOS loads it when the 003 / 002 is connected", "connect the 003 / 002 and switch it on",
          "Check the adapter chain"},
         {Offer::remove}},
        {"no FireWire port",
         [](DriverSystem& t)
         {
             t.install();
             // An empty report differs from a bus without the interface: the first says that no
             // FireWire port is seen, the second asks the user to check the adapter chain. The
             // state is "ready" in both.
             t.system.fireWireAnswer = ranWithStatus(0, fireWireReport(""));
         },
         State::ready,
         {"No FireWire port is seen"},
         {Offer::remove}},
        {"the interface on the bus, the driver not loaded",
         [](DriverSystem& t)
         {
             t.install();
             // No load answer is saved, so the approval is an open question. That is why the
             // guidance says "If you have not allowed the driver yet" and the approval buttons are
             // offered although nothing is known to wait.
             t.system.fireWireAnswer = ranWithStatus(0, fireWireReport(busWithDevice));
         },
         State::connectedNotLoaded,
         {"The 003 / 002 is connected, but macOS has not loaded the driver", "FireWire: Digi 003",
          "If you have not allowed the driver yet", "the log may tell why"},
         {Offer::securitySettings, Offer::askAgain, Offer::remove}},
        {"allowed, waiting for the restart",
         [](DriverSystem& t)
         {
             t.install();
             // This answer counts as an approval already given, so neither Security Settings nor
             // Ask Again is offered; only the restart is left to do.
             LastLoadAnswer::save(LoadAnswer::Kind::restartNeeded);
         },
         State::waitingForRestart,
         {"loads it after the next restart", "Approval: granted", "restart your computer"},
         {Offer::remove}},
        {"a damaged kext",
         [](DriverSystem& t)
         {
             t.install();
             // Only the executable inside the kext goes; the bundle itself stays. The item
             // therefore still counts as there, and the state is "damaged", not "partly
             // installed".
             t.system.root.getChildFile("Library/Extensions/Avid00Family.kext/Contents/MacOS/Avid00Family")
                 .deleteFile();
         },
         State::damaged,
         {"The driver is damaged", "install the driver again"},
         {Offer::remove}},
        {"partly installed",
         [](DriverSystem& t) {
             // Two of the five items are installed, so 5 - 2 = 3 are missing, the number the
             // heading has to give.
             t.install({Item::avidSupport(), Item::kext()});
         },
         State::partlyInstalled,
         {"3 of its 5 parts are missing", "Missing: /Library/LaunchAgents/", "install it again"},
         {Offer::remove}},
        {"not installed",
         [](DriverSystem&) {},
         State::notInstalled,
         {"The driver is not installed.", "Install the driver with this utility."},
         {}},
        {"a query failed",
         [](DriverSystem& t)
         {
             t.install();
             // Exit status 1 means that the question got no answer, which must not be read as "not
             // loaded". With the same files and a successful, empty answer the state would be
             // "ready".
             t.system.loadedKextAnswer = ranWithStatus(1, "kmutil: failed");
         },
         State::unknown,
         {"could not be told", "exit status 1", "Check again in a moment"},
         {Offer::remove}},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        DriverSystem fresh;
        ASSERT_TRUE(fresh.fixtureMade);
        c.arrange(fresh);

        ShownInWindow<StatusView> shown;
        auto& view = shown.content;
        // The texts and buttons are final only when the check has ended; before that the heading
        // speaks of checking.
        ASSERT_TRUE(runUntil([&] { return !view.isBusy(); }));
        EXPECT_EQ(decide(view.getStatus()).state, c.state);

        // Joined with line breaks, so that an expected text cannot match across the end of one
        // part and the start of the next.
        auto everything = view.headingLabel.getText() + "\n" + view.findings.getText() + "\n" +
                          view.guidanceLabel.getText();

        for (auto& text : c.says)
            EXPECT_TRUE(everything.contains(text)) << text << "\n" << everything;

        // count() on a set gives 0 or 1, so each comparison demands the button when the row offers
        // it and forbids it otherwise.
        EXPECT_EQ(view.securityButton.isShowing(), c.offers.count(Offer::securitySettings) == 1);
        EXPECT_EQ(view.askAgainButton.isShowing(), c.offers.count(Offer::askAgain) == 1);
        EXPECT_EQ(view.removeButton.isShowing(), c.offers.count(Offer::remove) == 1);
        EXPECT_TRUE(view.checkAgainButton.isShowing());

        // Every text whole, the details' last line too, the buttons unsqueezed; the window fits 1024 x 768.
        for (auto* label :
             {&view.headingLabel, &view.guidanceLabel, &view.lines[0].detail, &view.lines[3].detail})
            EXPECT_TRUE(TextFit::fits(*label)) << label->getText() << " in " << label->getBounds().toString();

        EXPECT_TRUE(showsWholeLines(view.findings)) << "the details' last line is cut by their edge";
        // The guidance grows with its text and sits above the findings; it must end before they
        // begin, even in the states with the longest advice.
        EXPECT_LE(view.guidanceLabel.getBottom(), view.findings.getY());

        for (auto* button :
             {&view.checkAgainButton, &view.securityButton,
              static_cast<juce::TextButton*>(&view.askAgainButton),
              static_cast<juce::TextButton*>(&view.saveReportButton), &view.removeButton, &view.closeButton})
        {
            // Only buttons the state offers are measured. The hidden ones need no width.
            if (button->isVisible())
            {
                EXPECT_GE(button->getWidth(), TextFit::widthFor(*button)) << button->getButtonText();
            }
        }

        // The height is held against the small screen less 28 at its top, the width against the
        // whole screen. A longer guidance text or another button can break this in a single state,
        // so it is checked for every row.
        EXPECT_TRUE(smallScreen.withTrimmedTop(28).getHeight() >= view.getHeight() &&
                    smallScreen.getWidth() >= view.getWidth());
    }
}

TEST_F(StatusViewTest, TheLastPageDriverStatusAndTheCommandLineSayTheSameForTheSameAnswer)
{
    using Kind = LoadAnswer::Kind;

    for (auto kind : {Kind::approvalNeeded, Kind::restartNeeded})
    {
        LoadAnswer answer;
        answer.kind = kind;
        SCOPED_TRACE(answer.getName());
        DriverSystem fresh;
        ASSERT_TRUE(fresh.fixtureMade);
        fresh.install();
        // Driver Status and the command line are not handed the answer; they read this saved one.
        // The last page gets it directly through showLoadAnswer(), so both must be given the same
        // kind.
        LastLoadAnswer::save(kind);

        // The last page, as the installation left it.
        RestartPage last;
        last.showLoadAnswer(answer);
        auto lastPageSays = last.approvalLabel.getText();
        // Without this check an empty page text would make the comparisons below pass, since every
        // text starts with and contains an empty one.
        ASSERT_TRUE(lastPageSays.isNotEmpty());

        // Driver Status.
        ShownInWindow<StatusView> shown;
        ASSERT_TRUE(runUntil([&] { return !shown.content.isBusy(); }));
        // Only the beginning has to agree: the view may add advice of its own below the shared
        // words.
        EXPECT_TRUE(shown.content.guidanceLabel.getText().startsWith(lastPageSays))
            << shown.content.guidanceLabel.getText() << "\n---\n"
            << lastPageSays;

        // --status: the same words, where the window names its button the command line names its command.
        auto run = runCommandLine({"--status"});
        // The button's name, quotes included, is the one difference allowed. Where the page's text
        // does not mention the button, nothing is replaced and the words must be identical.
        auto forTheTerminal = lastPageSays.replace("\"Ask Again\"", "Vantrel --ask-again");
        // Both kinds leave the driver installed but not working yet, and the command reports that
        // with exit status 1, not 0.
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        EXPECT_TRUE(run.out.contains(forTheTerminal)) << run.out << "\n---\n" << forTheTerminal;
    }
}

TEST_F(StatusViewTest, AfterTheRestartTheHeadlineSaysWhatTheRestartChanged)
{
    struct Case
    {
        const char* name;
        std::function<void(DriverSystem&)> arrange;
        const char* headline;
        const char* guidance = ""; // what the text under it says too
    };

    // The system starts again after the answer was given: a restart.
    auto restarted = [](DriverSystem& t)
    { t.system.bootTime = juce::Time::getCurrentTime() + juce::RelativeTime::seconds(1); };

    const Case cases[] = {
        {"loaded", [](DriverSystem& t) { t.system.loadedKextAnswer = ranWithStatus(0, kextRow(kextId)); },
         "The 003 / 002 driver is working."},
        {"approval needed, then a restart without allowing",
         [&](DriverSystem& t)
         {
             // Saved first, then the start of the system is set one second after the present. An
             // answer saved at 10:00:00 meets a boot time of 10:00:01 and so counts as given
             // before the restart.
             LastLoadAnswer::save(LoadAnswer::Kind::approvalNeeded);
             restarted(t);
         },
         "macOS still waits for your approval of the driver.", "a restart does not allow it"},
        {"approval needed, then a restart, the interface connected",
         [&](DriverSystem& t)
         {
             // A connected interface would otherwise give "connected, not loaded". The saved need
             // for approval outranks it in the headline, and the guidance turns to switching the
             // interface off and on.
             LastLoadAnswer::save(LoadAnswer::Kind::approvalNeeded);
             restarted(t);
             t.system.fireWireAnswer = ranWithStatus(0, fireWireReport(busWithDevice));
         },
         "macOS still waits for your approval of the driver.", "switch it on (off and on again if it is on)"},
        {"restart needed, then the restart, nothing on the bus",
         [&](DriverSystem& t)
         {
             // The restart that was asked for has happened, so the saved answer no longer holds
             // the state at "waiting for the restart" and the headline moves on to connecting the
             // interface.
             LastLoadAnswer::save(LoadAnswer::Kind::restartNeeded);
             restarted(t);
         },
         "Connect the interface: the driver is ready, and macOS loads it when it sees the 003 / 002."},
        {"restart needed, then the restart, connected",
         [&](DriverSystem& t)
         {
             // The restart is done and the interface is there, yet no kext is loaded. The headline
             // then names approval as a possible cause only, since the saved answer did not ask
             // for it.
             LastLoadAnswer::save(LoadAnswer::Kind::restartNeeded);
             restarted(t);
             t.system.fireWireAnswer = ranWithStatus(0, fireWireReport(busWithDevice));
         },
         "The 003 / 002 is connected, but macOS has not loaded the driver: it may still wait for your "
         "approval."},
        {"not loaded, nothing on the bus", [](DriverSystem&) {},
         "Connect the interface: the driver is ready, and macOS loads it when it sees the 003 / 002."},
        {"connected, not loaded",
         [](DriverSystem& t) { t.system.fireWireAnswer = ranWithStatus(0, fireWireReport(busWithDevice)); },
         "The 003 / 002 is connected, but macOS has not loaded the driver: it may still wait for your "
         "approval."},
        {"macOS asked again since the restart, and waits",
         [](DriverSystem&) { LastLoadAnswer::save(LoadAnswer::Kind::approvalNeeded); },
         "macOS still waits for your approval of the driver."},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        DriverSystem fresh;
        ASSERT_TRUE(fresh.fixtureMade);
        // The whole driver is installed for every row before its arrangement, unlike in the table
        // of states, where each row decides what is installed.
        fresh.install();
        c.arrange(fresh);

        ShownInWindow<StatusView> shown;
        // Set before the wait, so that it is in place when the finished check chooses its
        // headline.
        shown.content.afterRestart = true;
        ASSERT_TRUE(runUntil([&] { return !shown.content.isBusy(); }));
        EXPECT_EQ(shown.content.headingLabel.getText(), c.headline);
        EXPECT_TRUE(shown.content.guidanceLabel.getText().contains(c.guidance))
            << shown.content.guidanceLabel.getText();
    }
}

TEST_F(StatusViewTest, WhileWaitingTheViewAsksAgainAndChecksAgain)
{
    install();
    LastLoadAnswer::save(LoadAnswer::Kind::approvalNeeded);
    ShownInWindow<StatusView> shown;
    auto& view = shown.content;
    ASSERT_TRUE(runUntil([&] { return !view.isBusy(); }));
    // The two buttons used below are offered for this state, so the rest of the test depends on
    // starting from it.
    ASSERT_EQ(decide(view.getStatus()).state, DriverStatus::State::waitingForApproval);

    view.securityButton.triggerClick();
    ASSERT_TRUE(runUntil([&] { return system.securitySettingsOpened == 1; }));

    // The load request runs as administrator; macOS loads the driver this time.
    juce::StringArray asked;
    // Stands in for the run as administrator. Besides recording the arguments it changes the
    // answer about loaded kexts, so the check that follows the request finds the driver loaded, as
    // it would after a real load.
    system.onRunWithPermissions = [&](const juce::String&, const juce::StringArray& args,
                                      const std::function<void()>&, const LineCallback&)
    {
        asked = args;
        system.loadedKextAnswer = ranWithStatus(0, kextRow(kextId));
        return ranWithStatus(0, loadReport(0));
    };
    view.askAgainButton.triggerClick();
    // Both conditions are needed. The click is only posted, so right after it the view is still
    // idle with the old state, and waiting for "not busy" alone could end before anything has
    // begun.
    ASSERT_TRUE(runUntil(
        [&] { return decide(view.getStatus()).state == DriverStatus::State::working && !view.isBusy(); }));
    auto request = AdministratorScript::loadRequest(DriverFiles::KextTool::kextload);
    // The argument after "-c" is the script's whole text; the values it works on follow as
    // separate name=value arguments at the end of the list.
    EXPECT_EQ(asked[asked.indexOf("-c") + 1], request.text) << "the load request's own script";
    EXPECT_EQ(asked[asked.size() - 2], "kext_tool=kextload") << asked.joinIntoString("\n");
    // The path has no leading slash: it is relative to the root the script works on.
    EXPECT_EQ(asked[asked.size() - 1], "kext=Library/Extensions/Avid00Family.kext");
    EXPECT_FALSE(view.askAgainButton.isShowing());

    // Check Again asks the system afresh: the interface switched off, the allowed driver is ready.
    system.loadedKextAnswer = ranWithStatus(0, {});
    view.checkAgainButton.triggerClick();
    ASSERT_TRUE(runUntil(
        [&] { return decide(view.getStatus()).state == DriverStatus::State::ready && !view.isBusy(); }));
    // The test began with "approval needed" saved. Were that answer still in force, the unloaded
    // driver would be "waiting for approval" again; the successful load has replaced it.
    EXPECT_EQ(decide(view.getStatus()).approval, DriverStatus::Approval::granted);
}

TEST_F(RemovalViewTest, RemovalAsksNamingEachItemAndEndsWithTheRestart)
{
    install();
    ShownInWindow<StatusView> shown;
    auto& view = shown.content;
    ASSERT_TRUE(runUntil([&] { return !view.isBusy(); }));

    // Asked first, each item named; Cancel leaves everything.
    view.removeButton.triggerClick();
    auto* question = waitForAlert();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->getName(), "Remove Driver");
    EXPECT_EQ(alertButtons(question), juce::StringArray({"Remove", "Cancel"})) << "Cancel is the default";

    // The line break is part of the search, so each path must end its line. A path that is merely
    // the beginning of a longer one does not count.
    for (auto& item : DriverFiles::getItems())
        EXPECT_TRUE(alertMessage(question).contains(item.getInstalledPath() + "\n"))
            << alertMessage(question);

    ASSERT_TRUE(answerAlert(question, "Cancel"));
    // Gives a removal started by mistake the chance to do its work before the files are counted.
    settle();
    EXPECT_EQ(DriverStatus::checkFiles().countPresent(), 5);

    // The administrator dialog cancelled: not an error (no box); the view says nothing was removed.
    system.onRunWithPermissions = nullptr;
    view.removeButton.triggerClick();
    ASSERT_TRUE(answerAlert(waitForAlert(), "Remove"));
    // Waits for the notice as well as for the end of the work, because the view may still be idle
    // just after the question is answered.
    ASSERT_TRUE(runUntil([&] { return view.noticeLabel.isShowing() && !view.isBusy(); }, 60000));
    EXPECT_EQ(view.noticeLabel.getText(), StatusView::removalNotAuthorizedText);
    EXPECT_TRUE(findAlerts().isEmpty());
    EXPECT_EQ(DriverStatus::checkFiles().countPresent(), 5);

    // Removed: what went and that a restart finishes it, with Restart.
    runScriptsInSandbox();
    // The cancelled attempt must be over before the next one starts, or the click could meet a
    // busy view.
    ASSERT_TRUE(runUntil([&] { return !view.isBusy(); }));
    view.removeButton.triggerClick();
    ASSERT_TRUE(answerAlert(waitForAlert(), "Remove"));
    auto* done = waitForAlert(60000);
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->getName(), "Driver Removed");
    EXPECT_TRUE(alertMessage(done).contains("/Library/Extensions/Avid00Family.kext")) << alertMessage(done);
    EXPECT_TRUE(alertMessage(done).contains("Restart your computer to finish")) << alertMessage(done);
    EXPECT_EQ(alertButtons(done), juce::StringArray({"Later", "Restart"}));
    // Counted on disk, so the box's claim is checked against what the script really removed.
    EXPECT_EQ(DriverStatus::checkFiles().countPresent(), 0);

    done->triggerButtonClick("Restart");
    // "Restart" has two effects that are checked separately: the application is told to quit, and
    // the system is asked for a restart exactly once.
    EXPECT_TRUE(runUntil([] { return juce::MessageManager::getInstance()->hasStopMessageBeenSent(); }));
    EXPECT_EQ(system.restartRequests.load(), 1);
}

TEST_F(StatusViewTest, TheLastPageOpensTheStatusToo)
{
    install();
    ShownInWindow<MainComponent> shown;
    // Pages count from 0, so this is the sixth. Adding or moving a page changes the index.
    auto& last = *dynamic_cast<RestartPage*>(shown.content.getPage(5));
    // isVisible() asks only about the button itself. isShowing() would also need its page on
    // screen, and the main window opens on page 0.
    ASSERT_TRUE(last.statusButton.isVisible());
    last.statusButton.triggerClick();
    ASSERT_TRUE(runUntil([] { return findStatusView() != nullptr && !findStatusView()->isBusy(); }));
    EXPECT_EQ(decide(findStatusView()->getStatus()).state, DriverStatus::State::ready);
    findStatusView()->closeButton.triggerClick();
    ASSERT_TRUE(runUntil([] { return findStatusWindow() == nullptr; }));
}

// While the status is checked, and when a tool does not answer.

TEST_F(StatusViewTest, WhileTheStatusIsCheckedTheListShowsWhatIsKnownAndCloseWorksAtOnce)
{
    // system_profiler is held until the test opens the gate: the files and kextstat have answered.
    struct Held : FakePlatform
    {
        Gate bus;
        ToolRun queryFireWire() override
        {
            // Blocks the thread that asks about the bus, not the message thread: the window goes
            // on drawing and taking clicks, which is what this test relies on.
            bus.wait();
            return FakePlatform::queryFireWire();
        }
    } held;
    // Both platforms share one root, so the files that install() puts there are the ones the held
    // platform finds.
    held.root = system.root;
    ScopedPlatform inner{held};
    install();

    auto* window = StatusView::show(nullptr);
    ASSERT_NE(window, nullptr);
    auto& view = *dynamic_cast<StatusView*>(window->getContentComponent());
    ASSERT_TRUE(runUntil([&] { return view.lines[2].getMark() != StatusView::Line::Mark::asking; }));

    using Mark = StatusView::Line::Mark;
    EXPECT_TRUE(view.isChecking());
    EXPECT_EQ(view.headingLabel.getText(), juce::String::fromUTF8("Checking the driver\xe2\x80\xa6"));
    EXPECT_EQ(view.lines[0].getMark(), Mark::yes) << "the files, at once";
    EXPECT_EQ(view.lines[2].getMark(), Mark::no) << "kextstat's answer, as it came";
    EXPECT_EQ(view.lines[3].getMark(), Mark::asking) << view.lines[3].detail.getText();
    EXPECT_TRUE(view.findings.getText().contains("Installed: /Library/Extensions/Avid00Family.kext"));
    EXPECT_TRUE(view.closeButton.isEnabled());
    EXPECT_TRUE(view.saveReportButton.isEnabled());
    EXPECT_FALSE(view.checkAgainButton.isEnabled()) << "one check at a time";

    // Closed while the bus is still not answered: at once, without waiting for the tool.
    view.closeButton.triggerClick();
    ASSERT_TRUE(runUntil([] { return findStatusWindow() == nullptr; }));
    // The check outlives its window: the view is gone, but one piece of work is still counted
    // because its query waits at the gate.
    EXPECT_EQ(countLeftToFinish(), 1) << "the check finishes alone";
    // The gate has to open and the count reach 0 before the test returns, since the leftover check
    // still uses "held", a local object that is destroyed at the end.
    held.bus.open();
    EXPECT_TRUE(runUntil([] { return countLeftToFinish() == 0; }));
}

TEST_F(StatusViewTest, AToolThatNeverAnswersMakesTheStateUnknownNamingItWithinItsLimit)
{
    // The simulated Mac, whose tool hangs (a process that never ends, leaving a child behind).
    struct Row
    {
        // The tool's internal name, also used in the status's list of unanswered tools. The user
        // reads another one: "loaded-kexts" appears as kextstat, "firewire" as system_profiler.
        const char* tool;
        const char* named; // in the heading
        int line;          // the checklist's line that waits for it; -1: none
    };

    const Row rows[] = {
        {"codesign", "codesign (the driver's signature)", -1},
        {"loaded-kexts", "kextstat (whether macOS has loaded the driver)", 2},
        {"firewire", "system_profiler (the FireWire bus)", 3},
    };

    const int limitMs = 1500;
    // The limit is shared by whatever runs after this test, so the earlier value is kept here and
    // put back after the last row.
    auto previous = ToolTimeLimit::getMs();
    ToolTimeLimit::setMs(limitMs);

    for (auto& row : rows)
    {
        SCOPED_TRACE(row.tool);
        SandboxFolder sandbox;
        SimulatedPlatform mac{sandbox.get(), juce::URL("https://127.0.0.1:9/none.dmg")};
        ScopedPlatform inner{mac};
        ASSERT_TRUE(mac.installDirectly(fixtures / "003_Family_11.1.5.dmg"));
        // Set only after the installation, so that the hanging tool can hold up nothing but the
        // status check.
        mac.hangingTool = row.tool;

        ShownInWindow<StatusView> shown;
        auto& view = shown.content;
        // Checked before any waiting: the user can close the window or save a report while the
        // tool still hangs.
        EXPECT_TRUE(view.closeButton.isEnabled() && view.saveReportButton.isEnabled());
        // Allows 1500 + 15000 = 16500 ms, so a slow machine does not fail the test, while a check
        // that ignores its limit does.
        ASSERT_TRUE(runUntil([&] { return !view.isChecking(); }, limitMs + 15000)) << "ended at its limit";

        EXPECT_EQ(decide(view.getStatus()).state, DriverStatus::State::unknown);
        // The list must hold this tool and no other: one hanging tool must not make the rest count
        // as unanswered.
        EXPECT_EQ(view.getStatus().unanswered, juce::StringArray(row.tool));
        EXPECT_TRUE(view.headingLabel.getText().contains(row.named)) << view.headingLabel.getText();
        EXPECT_TRUE(view.guidanceLabel.getText().contains("Check again in a moment"))
            << view.guidanceLabel.getText();
        EXPECT_TRUE(view.guidanceLabel.getText().contains(saveReportText)) << view.guidanceLabel.getText();
        EXPECT_TRUE(view.checkAgainButton.isShowing() && view.checkAgainButton.isEnabled());
        EXPECT_TRUE(view.saveReportButton.isShowing() && view.saveReportButton.isEnabled());
        // The files are looked at without the hanging tool, so their line keeps its "yes" even
        // though the state as a whole is unknown.
        EXPECT_EQ(view.lines[0].getMark(), StatusView::Line::Mark::yes);

        // codesign has no line of its own, and its -1 must never become an index: converted to
        // size_t it would be a huge number.
        if (row.line >= 0)
        {
            EXPECT_EQ(view.lines[(size_t)row.line].getMark(), StatusView::Line::Mark::unknown);
            EXPECT_TRUE(view.lines[(size_t)row.line].detail.getText().contains("did not answer within"))
                << view.lines[(size_t)row.line].detail.getText();
        }
    }

    ToolTimeLimit::setMs(previous);
}

TEST_F(RemovalViewTest, TheRemovalsBoxesFitASmallScreenAndReturnNeverRemoves)
{
    install();
    // Fixes the look, so the boxes are measured with the same one whatever the system's appearance
    // is.
    ScopedAppearance appearance{Appearance::Mode::light};
    ShownInWindow<StatusView> shown;
    auto& view = shown.content;
    ASSERT_TRUE(runUntil([&] { return !view.isBusy(); }));

    // Returns nothing because ASSERT_NE can only be used in a function that returns void.
    auto fits = [&](Box* box)
    {
        ASSERT_NE(box, nullptr);
        expectBoxFits(*box, appearance.look);
    };

    // The question: "Remove" is never the default; Return and Escape keep the driver.
    for (auto key : {juce::KeyPress(juce::KeyPress::returnKey), juce::KeyPress(juce::KeyPress::escapeKey)})
    {
        view.removeButton.triggerClick();
        auto* question = waitForBox();
        fits(question);
        ASSERT_NE(question->getDefaultButton(), nullptr);
        EXPECT_EQ(question->getDefaultButton()->getButtonText(), "Cancel");
        pressKey(*question, key);
        // The box must close on either key. The count after it shows that it closed as a Cancel,
        // with the five parts still in place.
        ASSERT_TRUE(runUntil([] { return findAlerts().isEmpty(); }));
        EXPECT_EQ(DriverStatus::checkFiles().countPresent(), 5);
    }

    view.removeButton.triggerClick();
    answerAlert(waitForBox(), "Remove");
    // The result's box can name every removed item and is measured like the question, but it comes
    // only after the script has run.
    auto* removed = waitForBox(60000);
    fits(removed);
    EXPECT_EQ(removed->getName(), "Driver Removed");
    answerAlert(removed, "Later");
}

TEST_F(StatusViewTest, AskAgainWithoutThePasswordIsNoErrorAndSaysSoInTheViewAndOnTheLastPage)
{
    install();
    LastLoadAnswer::save(LoadAnswer::Kind::approvalNeeded);
    system.onRunWithPermissions = nullptr; // the administrator's dialog is cancelled

    ShownInWindow<StatusView> shown;
    auto& view = shown.content;
    ASSERT_TRUE(runUntil([&] { return !view.isBusy(); }));
    ASSERT_TRUE(view.askAgainButton.isShowing());
    view.askAgainButton.triggerClick();
    ASSERT_TRUE(runUntil([&] { return view.noticeLabel.isShowing() && !view.isBusy(); }));
    EXPECT_EQ(view.noticeLabel.getText(), AskAgainButton::notAuthorizedText);
    // Lets pending messages run first; an error box that was merely late would otherwise be
    // missed.
    pump();
    EXPECT_TRUE(findAlerts().isEmpty()) << "no error box";
    // A refused password is no answer from macOS, so the saved "approval needed" stands and the
    // state does not change.
    EXPECT_EQ(decide(view.getStatus()).state, DriverStatus::State::waitingForApproval);

    // The last page.
    ShownInWindow<Wizard> wizard;
    auto* last = new RestartPage();
    wizard.content.addPage(last);
    // The page needs a real size to lay out its label; the check of the text's fit at the end
    // depends on it.
    wizard.content.setSize(600, 400);
    LoadAnswer answer;
    answer.kind = LoadAnswer::Kind::approvalNeeded;
    last->showLoadAnswer(answer);
    last->askAgainButton.triggerClick();
    // The last page puts the notice at the start of its approval text, where Driver Status has a
    // separate label for it.
    ASSERT_TRUE(runUntil(
        [&] { return last->approvalLabel.getText().startsWith(AskAgainButton::notAuthorizedText); }));
    pump();
    EXPECT_TRUE(findAlerts().isEmpty()) << "no error box";
    EXPECT_TRUE(last->askAgainButton.isShowing() && last->askAgainButton.isEnabled()) << "for another try";
    // The notice makes the text longer than the one the page first showed, so the fit is checked
    // after it has been added.
    EXPECT_TRUE(TextFit::fits(last->approvalLabel));
}
