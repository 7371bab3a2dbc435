// The wizard and the application's window: the buttons each page allows, moving between pages, the
// layout, the keys, Cancel and Restart, and what a screen reader is told. (One file: the cases drive the
// same probe pages and the program's own main component.)

#include "support/TestSupport.h"
#include "window/Main.h"
#include "window/MainComponent.h"
#include "window/pages/Pages.h"

#include <gtest/gtest.h>

namespace
{
/** A page whose hooks answer as the test sets them, and which counts how often it was asked. */
struct ProbePage : WizardPage
{
    // Sets the fields of the page, not its labels. The labels take the texts over when the page
    // appears.
    explicit ProbePage(juce::String name = {})
    {
        title = name;
        text = name + " text";
    }

    // By default a page allows everything and is not busy, so a test changes just the answer it is
    // about. The wizard asks for these answers again in updateButtons, so a change has no effect
    // on the buttons until then.
    bool back = true, next = true, cancelAllowed = true, finishAllowed = true, busy = false;
    // These decide at the click whether the page may be left, whereas back and next decide whether
    // the button is enabled at all. A button can therefore be enabled and its click still be
    // refused.
    bool allowLeaveBack = true, allowLeaveNext = true;
    int willBackCalls = 0, willNextCalls = 0, appearances = 0;

    bool canBack() override { return back; }
    bool canNext() override { return next; }
    bool canCancel() override { return cancelAllowed; }
    bool canFinish() override { return finishAllowed; }
    bool isBusy() override { return busy; }
    bool willBack() override
    {
        ++willBackCalls;
        return allowLeaveBack;
    }
    bool willNext() override
    {
        ++willNextCalls;
        return allowLeaveNext;
    }
    // The base call must stay: it copies title and text to the labels, and without it shownTitle()
    // would stay empty.
    void didAppear() override
    {
        ++appearances;
        WizardPage::didAppear();
    }

    // These read the labels and not the fields, so a test can tell what is on screen from what the
    // page has been set to.
    juce::String shownTitle() const { return titleLabel.getText(); }
    juce::String shownText() const { return textLabel.getText(); }
    juce::Rectangle<int> titleBounds() const { return titleLabel.getBounds(); }
    juce::Rectangle<int> textBounds() const { return textLabel.getBounds(); }
};

// Back and Next are compared by their enabled state alone. Cancel and Restart are compared by
// visibility as well, because they share one place and take turns in it. The tables fill the
// fields by position, so their order must not change.
struct ButtonState
{
    bool backEnabled, nextEnabled, cancelShown, cancelEnabled, finishShown, finishEnabled;

    static ButtonState of(const Wizard& w)
    {
        return {w.backButton.isEnabled(),   w.nextButton.isEnabled(),   w.cancelButton.isVisible(),
                w.cancelButton.isEnabled(), w.finishButton.isVisible(), w.finishButton.isEnabled()};
    }

    // A new field has to be added here too, as well as in of() and operator<<, or a difference in
    // it would go unnoticed.
    bool operator==(const ButtonState& o) const
    {
        return backEnabled == o.backEnabled && nextEnabled == o.nextEnabled && cancelShown == o.cancelShown &&
               cancelEnabled == o.cancelEnabled && finishShown == o.finishShown &&
               finishEnabled == o.finishEnabled;
    }
};

std::ostream& operator<<(std::ostream& os, const ButtonState& s)
{
    // The finish button is printed as "restart", the word it shows to the user.
    return os << "back " << s.backEnabled << ", next " << s.nextEnabled << ", cancel shown " << s.cancelShown
              << " enabled " << s.cancelEnabled << ", restart shown " << s.finishShown << " enabled "
              << s.finishEnabled;
}

/** A wizard of probe pages in a real window. */
struct ProbeWizard
{
    explicit ProbeWizard(int count)
    {
        for (int i = 0; i < count; ++i)
        {
            // The array of raw pointers deletes nothing; once added, a page is left to the wizard.
            auto* page = new ProbePage("Page " + juce::String(i + 1));
            pages.add(page);
            wizard.content.addPage(page);
        }

        // The size is set after the pages are in, because a page gets its bounds when the wizard
        // is resized, not when it is added.
        wizard.content.setSize(600, 400);
    }

    // The index starts at 0 while the titles start at 1, so page(0) is "Page 1".
    ProbePage& page(int i) { return *pages[i]; }
    Wizard& get() { return wizard.content; }

    juce::Array<ProbePage*> pages;
    ShownInWindow<Wizard> wizard;
};

/** Clicks a button as the user does: the click message is posted, then the loop handles it. */
void click(juce::Button& button)
{
    button.triggerClick();
    pump(20);
}
} // namespace

// With the fake in force, a click on Restart is counted in restartRequests and does not restart
// the machine that runs the tests. The fake is declared before the scope so that it outlives it.
class WizardTest : public ::testing::Test
{
protected:
    FakePlatform system;
    ScopedPlatform scope{system};
};

// Walks through the real pages and compares the buttons on each with the row of the same index. A
// row reads back, next, cancel shown, cancel enabled, restart shown, restart enabled. The first
// row has no way back, and on the last row Restart has taken Cancel's place and nothing leads back
// or on.
TEST_F(WizardTest, ButtonsFollowThePageTableOfTheProgram)
{
    ShownInWindow<MainComponent> shown;
    auto& wizard = shown.content;

    // The installation page after a failure lets the user back and out, but not on.
    const ButtonState expected[] = {
        {false, true, true, true, false, false}, {true, true, true, true, false, false},
        {true, true, true, true, false, false},  {true, true, true, true, false, false},
        {true, false, true, true, false, false}, {false, false, false, false, true, true},
    };

    for (int k = 0; k < 6; ++k)
    {
        SCOPED_TRACE("page " + std::to_string(k + 1));
        ASSERT_EQ(wizard.getCurrentPageIndex(), k);

        if (k == 4)
        {
            // The installation page runs its job as it appears; here it finds no volume and fails.
            ASSERT_TRUE(runUntil([&] { return !wizard.getCurrentPage()->isBusy(); }));
            auto* alert = waitForAlert();
            ASSERT_NE(alert, nullptr);
            answerAlert(alert, "OK");
        }

        EXPECT_EQ(ButtonState::of(wizard), expected[k]);

        if (k == 4)
        {
            // Only a successful run leads on.
            SandboxFolder fixture;
            // The second run needs a package in the volume. It is built in a folder of its own and
            // then copied to where the volume search will find it.
            ASSERT_TRUE(makeFixture(fixture.get()));
            auto volume = system.volumes.getChildFile("Avid 003 Family");
            ASSERT_TRUE(volume.createDirectory());
            ASSERT_TRUE(fixture.get()
                            .getChildFile("Avid 003 Family Installer.pkg")
                            .copyFileTo(volume.getChildFile("Avid 003 Family Installer.pkg")));
            // Takes the place of the step that runs with permissions: nothing is run, and the
            // report says that it succeeded.
            system.onRunWithPermissions = [](const juce::String&, const juce::StringArray&,
                                             const std::function<void()>&, const LineCallback&)
            { return ranWithStatus(0, loadReport(0)); };
            // The second run starts on the same page. When it succeeds the wizard moves on by
            // itself, which is why "Next >" is not clicked for this page.
            dynamic_cast<RunInstallPage*>(wizard.getCurrentPage())->tryAgainButton.triggerClick();
            // An explicit limit, as this run works on a real package file.
            ASSERT_TRUE(runUntil([&] { return wizard.getCurrentPageIndex() == 5; }, 60000));
        }
        else if (k < 5)
        {
            click(wizard.nextButton);
        }
    }
}

TEST_F(WizardTest, PagesShowTheirTitlesAndTexts)
{
    ShownInWindow<MainComponent> shown;
    auto& wizard = shown.content;

    const char* titles[] = {"Introduction",     "Download Driver Installer", "Mount Driver DMG",
                            "Ready To Install", "Run Installation",          "Installation Finished"};

    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(wizard.getPage(i)->title, titles[i]);

    EXPECT_EQ(wizard.getPage(1)->text,
              "You must first download the driver installer from Avid's website. You can do it manually by "
              "navigating to https://avid.secure.force.com/pkb/articles/download/Digi-002-003-Drivers in a "
              "browser and downloading version 11.1.5. Or this utility can download it for you if you click "
              "the Download button.");
    EXPECT_EQ(wizard.getPage(2)->text, "Next, you must mount the driver installer disk image file named "
                                       "'003_Family_11.1.5.dmg.' Double-click the driver installer file to "
                                       "mount it.");
    EXPECT_TRUE(wizard.getPage(4)->text.isEmpty());

    auto* download = dynamic_cast<DownloadPage*>(wizard.getPage(1));
    ASSERT_NE(download, nullptr);
    // The button begins where the text label ends: the label's top at 40 plus its height of 80
    // gives 120.
    EXPECT_EQ(download->downloadButton.getBounds(), juce::Rectangle<int>(8, 120, 100, 24));
    EXPECT_EQ(download->downloadButton.getButtonText(), "Download");
}

/** The texts that a page's title and text labels (its first two labels) show now. */
std::pair<juce::String, juce::String> shownTexts(juce::Component& page)
{
    juce::StringArray shown;

    // Labels are taken in child order, so this relies on the title and the text being the first
    // two labels of the page. A label added before them would be read in their place.
    for (auto* child : page.getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child); label != nullptr && shown.size() < 2)
            shown.add(label->getText());

    // juce::StringArray gives an empty string for an index past its end, so a page with fewer than
    // two labels yields empty texts and no crash.
    return {shown[0], shown[1]};
}

TEST_F(WizardTest, EveryPagesLabelsShowNothingUntilItsFirstAppearance)
{
    ShownInWindow<MainComponent> shown;
    auto& wizard = shown.content;

    // The last page hears macOS's answer before it appears, as after a successful installation.
    auto* last = dynamic_cast<RestartPage*>(wizard.getPage(5));
    ASSERT_NE(last, nullptr);
    LoadAnswer refused;
    refused.kind = LoadAnswer::Kind::couldNotLoad;
    // The answer changes what the page will say, but must not reach the labels yet.
    last->showLoadAnswer(refused);

    // Starts at 1 because page 0 has appeared already, when the wizard was built.
    for (int i = 1; i < 6; ++i)
    {
        SCOPED_TRACE(wizard.getPage(i)->title);
        EXPECT_EQ(shownTexts(*wizard.getPage(i)), std::make_pair(juce::String(), juce::String()));
    }

    EXPECT_EQ(shownTexts(*wizard.getPage(0)),
              std::make_pair(wizard.getPage(0)->title, wizard.getPage(0)->text));

    // On its appearance, the last page shows the title and the text that its answer gave it.
    last->didAppear();
    EXPECT_EQ(shownTexts(*last),
              std::make_pair(juce::String("Installation Finished"), RestartPage::notLoadedText));
}

TEST_F(WizardTest, AddingPagesReturnsToTheFirstAndTellsItEachTime)
{
    ProbeWizard w(6);
    EXPECT_EQ(w.get().getCurrentPageIndex(), 0);
    // Each addPage goes back to the first page and shows it again, so six additions make six
    // appearances. A first page must bear didAppear being called repeatedly.
    EXPECT_EQ(w.page(0).appearances, 6);
    EXPECT_EQ(w.page(1).appearances, 0);
    EXPECT_EQ(w.page(0).shownTitle(), "Page 1");
    EXPECT_EQ(w.page(0).shownText(), "Page 1 text");
    EXPECT_EQ(w.page(1).shownTitle(), "");
}

TEST_F(WizardTest, OnePageIsBothFirstAndLast)
{
    ProbeWizard w(1);
    // The only page counts as the last, so Restart stands in for Cancel, while Back and Next have
    // nowhere to go.
    EXPECT_EQ(ButtonState::of(w.get()), (ButtonState{false, false, false, false, true, true}));

    w.page(0).finishAllowed = false;
    w.get().updateButtons();
    EXPECT_FALSE(w.get().finishButton.isEnabled());
}

TEST_F(WizardTest, RefusedNextLeavesEverythingAsItWas)
{
    ProbeWizard w(3);
    click(w.get().nextButton);
    auto before = ButtonState::of(w.get());

    w.page(1).allowLeaveNext = false;
    // The new title would reach the label only if the page were shown again, so the old one below
    // proves that a refused click does not refresh the page.
    w.page(1).title = "changed";
    click(w.get().nextButton);

    EXPECT_EQ(w.page(1).willNextCalls, 1);
    EXPECT_EQ(w.get().getCurrentPageIndex(), 1);
    EXPECT_EQ(w.page(1).shownTitle(), "Page 2");
    EXPECT_EQ(w.page(2).appearances, 0);
    EXPECT_EQ(ButtonState::of(w.get()), before);
}

TEST_F(WizardTest, BackAsksThePageAndShowsThePreviousOneAgain)
{
    ProbeWizard w(3);
    click(w.get().nextButton);
    click(w.get().nextButton);
    ASSERT_EQ(w.get().getCurrentPageIndex(), 2);
    // The page has appeared before on the way forward, so the test compares with this count and
    // not with a fixed number.
    auto appearancesBefore = w.page(1).appearances;

    // Changed while the page is hidden. Going back has to copy it to the label.
    w.page(1).title = "Page 2 again";
    click(w.get().backButton);

    EXPECT_EQ(w.page(2).willBackCalls, 1);
    EXPECT_EQ(w.get().getCurrentPageIndex(), 1);
    EXPECT_EQ(w.page(1).appearances, appearancesBefore + 1);
    EXPECT_EQ(w.page(1).shownTitle(), "Page 2 again");

    w.page(1).allowLeaveBack = false;
    click(w.get().backButton);
    EXPECT_EQ(w.get().getCurrentPageIndex(), 1);
}

TEST_F(WizardTest, BusyPageDisablesAllButtonsOnceItAsksForARefresh)
{
    ProbeWizard w(3);
    click(w.get().nextButton);
    w.page(1).busy = true;
    // The page is busy already, but nothing has called updateButtons, so the button still has its
    // old state. A page must ask for the refresh itself.
    EXPECT_TRUE(w.get().nextButton.isEnabled()) << "the wizard must not poll";

    w.get().updateButtons();
    // Cancel stays visible and is merely disabled; Restart does not appear, as this is not the
    // last page.
    EXPECT_EQ(ButtonState::of(w.get()), (ButtonState{false, false, true, false, false, false}));

    w.page(1).busy = false;
    w.get().updateButtons();
    EXPECT_EQ(ButtonState::of(w.get()), (ButtonState{true, true, true, true, false, false}));
}

TEST_F(WizardTest, TwoTriggeredClicksMoveTwoPagesAndAClickOnADisabledButtonIsLost)
{
    ProbeWizard w(4);
    // The second click is handled after the first has moved the wizard, so it acts on page 1 and
    // leads to page 2.
    w.get().nextButton.triggerClick();
    w.get().nextButton.triggerClick();
    ASSERT_TRUE(runUntil([&] { return w.get().getCurrentPageIndex() == 2; }));
    // Gives a wrong third move time to happen before the index is checked again.
    pump();
    EXPECT_EQ(w.get().getCurrentPageIndex(), 2);

    w.page(2).next = false;
    w.get().updateButtons();
    w.get().nextButton.triggerClick();
    // The posted click has to be handled while the button is still disabled. If the button were
    // enabled first, the click would count and the test would prove nothing.
    pump(100);
    w.page(2).next = true;
    w.get().updateButtons();
    pump(100);
    EXPECT_EQ(w.get().getCurrentPageIndex(), 2);
    EXPECT_EQ(w.page(2).willNextCalls, 0);
}

TEST_F(WizardTest, ButtonsAndPagesAreLaidOut)
{
    struct Case
    {
        int width, height;
        juce::Rectangle<int> back, next, cancel, page;
    };

    // At 600 by 400 with a margin of 8, Cancel starts at 600 - 8 - 100 = 492 and the row at 400 -
    // 8 - 24 = 368. Next ends 24 before Cancel, Back ends 8 before Next, and the page gets 600 -
    // 16 = 584 by 368 - 16 = 352. At 150 wide Cancel keeps its 100, Next is left with 10 and Back
    // with 0. At 10 by 10 the margins use up everything, and sizes stop at 0 and do not go
    // negative.
    const Case cases[] = {
        {600, 400, {260, 368, 100, 24}, {368, 368, 100, 24}, {492, 368, 100, 24}, {8, 8, 584, 352}},
        {150, 40, {8, 8, 0, 24}, {8, 8, 10, 24}, {42, 8, 100, 24}, {8, 8, 134, 0}},
        {10, 10, {8, 8, 0, 0}, {8, 8, 0, 0}, {8, 8, 0, 0}, {8, 8, 0, 0}},
    };

    ProbeWizard w(2);

    for (auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        w.get().setSize(c.width, c.height);
        EXPECT_EQ(w.get().backButton.getBounds(), c.back);
        EXPECT_EQ(w.get().nextButton.getBounds(), c.next);
        EXPECT_EQ(w.get().cancelButton.getBounds(), c.cancel);
        // Cancel and Restart have the same bounds, so the two must not be visible together.
        EXPECT_EQ(w.get().finishButton.getBounds(), c.cancel);
        EXPECT_EQ(w.page(0).getBounds(), c.page);
        EXPECT_EQ(w.page(1).getBounds(), c.page);
    }
}

TEST_F(WizardTest, PageAddedAfterSizingGetsNoBoundsUntilTheNextResize)
{
    ProbeWizard w(1);
    auto* late = new ProbePage("late");
    w.get().addPage(late);
    EXPECT_EQ(late->getBounds(), juce::Rectangle<int>());
    // The width changes by one pixel because a JUCE component is told of a resize only when its
    // size really changes. The page then gets 601 - 16 = 585.
    w.get().setSize(601, 400);
    EXPECT_EQ(late->getBounds(), juce::Rectangle<int>(8, 8, 585, 352));
}

TEST(WizardPageLayout, LabelsSitAtTheTopClampedAtZero)
{
    struct Case
    {
        int width, height;
        juce::Rectangle<int> title, text;
    };

    // Inside a margin of 8, the title takes 24 and the text starts 8 below it, at 40, with a
    // height of up to 80. At a height of 50 there are 34 inside the margins, and 34 - 24 - 8
    // leaves 2 for the text.
    const Case cases[] = {
        {584, 352, {8, 8, 568, 24}, {8, 40, 568, 80}},
        {10, 10, {8, 8, 0, 0}, {8, 8, 0, 0}},
        {600, 50, {8, 8, 584, 24}, {8, 40, 584, 2}},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        ProbePage page;
        page.setSize(c.width, c.height);
        EXPECT_EQ(page.titleBounds(), c.title);
        EXPECT_EQ(page.textBounds(), c.text);
    }
}

TEST_F(WizardTest, CancelAsksAndNoKeepsTheWizard)
{
    ProbeWizard w(3);
    click(w.get().nextButton);
    click(w.get().cancelButton);

    auto* alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->getName(), "Cancel");
    EXPECT_EQ(alertMessage(alert), "Are you sure you want to exit the install process?");
    EXPECT_EQ(alertButtons(alert), juce::StringArray({"No", "Yes"})) << "the default last, as a Mac shows it";

    answerAlert(alert, "No");
    pump();
    // Closing the box with No must not stop the loop, and the wizard stays on its page.
    EXPECT_FALSE(juce::MessageManager::getInstance()->hasStopMessageBeenSent());
    EXPECT_EQ(w.get().getCurrentPageIndex(), 1);
    EXPECT_TRUE(w.get().isShowing());
}

TEST_F(WizardTest, CancelThenYesEndsTheLoop)
{
    ProbeWizard w(2);
    click(w.get().cancelButton);
    auto* alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    alert->triggerButtonClick("Yes");
    // The stop comes from the box's answer, which is handled by the loop, so the test waits for
    // it.
    EXPECT_TRUE(runUntil([] { return juce::MessageManager::getInstance()->hasStopMessageBeenSent(); }));
    // Leaving through Cancel ends the program without asking for a restart.
    EXPECT_EQ(system.restartRequests.load(), 0);
}

TEST_F(WizardTest, RestartAsksTheSystemOnceThenEndsTheLoop)
{
    ProbeWizard w(2);
    click(w.get().nextButton);
    ASSERT_TRUE(w.get().finishButton.isVisible());

    auto* messageManager = juce::MessageManager::getInstance();
    // Makes sure the stop seen after the click comes from that click and not from earlier.
    ASSERT_FALSE(messageManager->hasStopMessageBeenSent());

    // The request comes first; only then does the program end.
    class Recording : public FakePlatform
    {
    public:
        juce::Result requestRestart() override
        {
            // Notes at the moment of the request whether the loop was still meant to run. Checking
            // after the click could not show which of the two came first.
            askedWhileRunning = !juce::MessageManager::getInstance()->hasStopMessageBeenSent();
            return FakePlatform::requestRestart();
        }
        bool askedWhileRunning = false;
    } recording;
    // Puts this platform in force over the fixture's for the rest of the test, so the count to
    // check is recording's and not system's.
    ScopedPlatform inner{recording};

    click(w.get().finishButton);
    EXPECT_TRUE(messageManager->hasStopMessageBeenSent());
    EXPECT_EQ(recording.restartRequests.load(), 1);
    EXPECT_TRUE(recording.askedWhileRunning);
    EXPECT_TRUE(findAlerts().isEmpty());
}

TEST_F(WizardTest, ARestartThatCannotBeRequestedIsExplainedBeforeTheProgramEnds)
{
    ProbeWizard w(2);
    click(w.get().nextButton);
    // The text of this failure appears in brackets in the box below.
    system.restartAnswer =
        juce::Result::fail("Not authorized to send Apple events to System Events. (-1743)");

    click(w.get().finishButton);
    auto* alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->getName(), "Error");
    EXPECT_EQ(alertMessage(alert),
              "The restart could not be requested (Not authorized to send Apple events to "
              "System Events. (-1743)).\n\nThe driver is installed. Please restart your "
              "computer yourself.");
    EXPECT_FALSE(juce::MessageManager::getInstance()->hasStopMessageBeenSent())
        << "not before the user read it";
    // While the box is open the button stays disabled, so a second click cannot send a second
    // request. The count of 1 at the end confirms it.
    EXPECT_FALSE(w.get().finishButton.isEnabled());

    alert->triggerButtonClick("OK");
    EXPECT_TRUE(runUntil([] { return juce::MessageManager::getInstance()->hasStopMessageBeenSent(); }));
    EXPECT_EQ(system.restartRequests.load(), 1);
}

TEST_F(WizardTest, ApplicationOpensItsWindowAndQuitsFromTheCloseButtonWithoutAQuestion)
{
    VantrelApplication app;
    EXPECT_EQ(app.getApplicationName(), "Vantrel");
    EXPECT_EQ(app.getApplicationVersion(), "1.0.1.2");
    EXPECT_TRUE(app.moreThanOneInstanceAllowed());

    // The test calls initialise and shutdown itself, as no JUCE start-up code runs the application
    // here.
    app.initialise({});
    auto* window = app.getMainWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->getName(), "Vantrel");

    auto* content = dynamic_cast<MainComponent*>(window->getContentComponent());
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->getWidth(), 600);
    EXPECT_EQ(content->getHeight(), 400);
    EXPECT_EQ(content->getCurrentPageIndex(), 0);
    EXPECT_EQ(content->getCurrentPage()->title, "Introduction");

    auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    // Only the horizontal centre is compared, with 2 pixels to spare for rounding.
    EXPECT_NEAR(window->getScreenBounds().getCentreX(), screen.getCentreX(), 2);

    // Calls the window's handler directly. Unlike Cancel, it stops the loop without a question.
    window->closeButtonPressed();
    pump();
    EXPECT_TRUE(juce::MessageManager::getInstance()->hasStopMessageBeenSent());
    EXPECT_TRUE(findAlerts().isEmpty());

    // Shutdown has to let go of the window, and getMainWindow gives null from then on.
    app.shutdown();
    EXPECT_EQ(app.getMainWindow(), nullptr);
}

// Keys a wizard user expects, pressed as the window receives them.

namespace
{
// Sends the key through the native window's peer, so it takes the same way through the components
// as a real key. The component may be anything inside a window that is on the desktop; otherwise
// there is no peer. ASSERT_NE then leaves just this helper, and the calling test goes on.
void press(juce::Component& inWindow, const juce::KeyPress& key)
{
    auto* peer = inWindow.getPeer();
    ASSERT_NE(peer, nullptr);
    peer->handleKeyPress(key);
    pump(30);
}

const juce::KeyPress returnKey(juce::KeyPress::returnKey), escapeKey(juce::KeyPress::escapeKey);
} // namespace

TEST_F(WizardTest, ReturnGoesOnAndOnTheLastPageRestartsWhenEnabled)
{
    ProbeWizard w(3);

    press(w.get(), returnKey);
    EXPECT_EQ(w.get().getCurrentPageIndex(), 1);

    // Not while "Next >" is disabled: the page may not go on, or is busy.
    w.page(1).next = false;
    w.get().updateButtons();
    press(w.get(), returnKey);
    EXPECT_EQ(w.get().getCurrentPageIndex(), 1);

    // Allows Next again, so that being busy is the one thing left that can stop the key.
    w.page(1).next = true;
    w.page(1).busy = true;
    w.get().updateButtons();
    press(w.get(), returnKey);
    EXPECT_EQ(w.get().getCurrentPageIndex(), 1);

    w.page(1).busy = false;
    w.get().updateButtons();
    press(w.get(), returnKey);
    ASSERT_EQ(w.get().getCurrentPageIndex(), 2);
    // No request has been made so far, so the one counted next comes from the last Return.
    EXPECT_EQ(system.restartRequests.load(), 0);

    press(w.get(), returnKey);
    EXPECT_EQ(system.restartRequests.load(), 1);
    EXPECT_TRUE(juce::MessageManager::getInstance()->hasStopMessageBeenSent());
}

TEST_F(WizardTest, EscapeAsksToCancelWhenCancelIsEnabled)
{
    ProbeWizard w(3);

    // Being busy disables Cancel, and Escape follows the button's state.
    w.page(0).busy = true;
    w.get().updateButtons();
    press(w.get(), escapeKey);
    EXPECT_TRUE(findAlerts().isEmpty()) << "Cancel is disabled while the page is busy";

    w.page(0).busy = false;
    w.get().updateButtons();
    press(w.get(), escapeKey);
    auto* alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->getName(), "Cancel");
    answerAlert(alert, "No");
    EXPECT_FALSE(juce::MessageManager::getInstance()->hasStopMessageBeenSent());
}

TEST_F(WizardTest, APageMayKeepCancelUsableWhileBusy)
{
    struct AbandonablePage : ProbePage
    {
        // The one difference from ProbePage, whose Cancel is disabled while it is busy.
        bool canCancelWhileBusy() override { return true; }
    };

    ShownInWindow<Wizard> shown;
    auto* page = new AbandonablePage();
    shown.content.addPage(page);
    // A second page is needed: a page on its own would be the last and would show Restart where
    // Cancel is tested.
    shown.content.addPage(new ProbePage());
    shown.content.setSize(600, 400);

    page->busy = true;
    shown.content.updateButtons();
    // The same row as for an ordinary busy page, except that Cancel is enabled.
    EXPECT_EQ(ButtonState::of(shown.content), (ButtonState{false, false, true, true, false, false}));

    press(shown.content, escapeKey);
    auto* alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    alert->triggerButtonClick("Yes");
    EXPECT_TRUE(runUntil([] { return juce::MessageManager::getInstance()->hasStopMessageBeenSent(); }));
}

TEST_F(WizardTest, CommandQQuitsAsTheCloseButtonDoes)
{
    VantrelApplication app;
    app.initialise({});
    auto* window = app.getMainWindow();
    ASSERT_NE(window, nullptr);

    // Outside macOS, JUCE maps commandModifier to Ctrl, so there this presses Ctrl+Q.
    press(*window, juce::KeyPress('q', juce::ModifierKeys::commandModifier, 0));
    EXPECT_TRUE(juce::MessageManager::getInstance()->hasStopMessageBeenSent());
    EXPECT_TRUE(findAlerts().isEmpty()) << "no question, as with the close button";
    // The application was started by hand, so the test has to close its window as well.
    app.shutdown();
}

TEST_F(WizardTest, ControlsTellAScreenReaderWhatTheyAreAndDo)
{
    // The download is held before it connects, so that the page is seen busy however fast it would fail.
    Gate connecting;
    system.beforeWebRequest = [&connecting] { connecting.wait(); };
    ShownInWindow<MainComponent> shown;
    // Declared after the window so that it is destroyed before it. If an ASSERT leaves the test
    // early, the gate opens and the waiting download is let go before its page is torn down.
    OpenedAtExit letGo{connecting};
    auto& wizard = shown.content;
    auto& download = *dynamic_cast<DownloadPage*>(wizard.getPage(1));
    auto& install = *dynamic_cast<RunInstallPage*>(wizard.getPage(4));
    auto& restart = *dynamic_cast<RestartPage*>(wizard.getPage(5));

    struct Case
    {
        juce::Component* component;
        juce::String title;
    };

    const Case cases[] = {
        {&wizard.backButton, "< Back"},
        {&wizard.nextButton, "Next >"},
        {&wizard.cancelButton, "Cancel"},
        {&wizard.finishButton, "Restart"},
        {&download.downloadButton, "Download"},
        {&download.progressBar, "Download progress"},
        {&install.progressBar, "Installation progress"},
        {&install.showLogButton, "Show Log"},
        {&restart.securityButton, "Open Security Settings"},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.title.toStdString());
        // JUCE hands out a handler only for a component inside a native window, which is why the
        // wizard is really shown here.
        auto* handler = c.component->getAccessibilityHandler();
        ASSERT_NE(handler, nullptr);
        EXPECT_EQ(handler->getTitle(), c.title);
        EXPECT_TRUE(handler->getDescription().isNotEmpty());
    }

    // A progress bar's help is what it says now.
    download.downloadButton.triggerClick();
    // The gate is still closed, so the page stays busy until the checks on the progress text are
    // done.
    ASSERT_TRUE(runUntil([&] { return download.isBusy(); }));
    EXPECT_TRUE(download.getProgressText().isNotEmpty());
    EXPECT_EQ(download.progressBar.getAccessibilityHandler()->getHelp(), download.getProgressText());
    connecting.open();
    ASSERT_TRUE(runUntil([&] { return !download.isBusy(); }, 60000));
    // The download ends with a box, which is answered here so that it does not stay open.
    ASSERT_TRUE(answerAlert(waitForAlert(), "OK"));

    // The status line's name is what it says now.
    install.statusLabel.setText("Expanding the package", juce::dontSendNotification);
    auto* status = install.statusLabel.getAccessibilityHandler();
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->getTitle(), "Expanding the package");
    EXPECT_TRUE(status->getDescription().isNotEmpty());
}

TEST_F(WizardTest, TheLastPageOffersTheSecuritySettingsOnlyWhereThereAreSome)
{
    for (auto hasPane : {true, false})
    {
        SCOPED_TRACE(hasPane ? "a system with the pane" : "a system without it");
        // Set before the wizard is built and the page appears, so that both see the same answer.
        system.securitySettings = hasPane;
        ShownInWindow<MainComponent> shown;
        auto& last = *dynamic_cast<RestartPage*>(shown.content.getPage(5));
        last.didAppear();

        // The text about approval is shown in both rounds; only the button depends on there being
        // a pane to open.
        EXPECT_TRUE(last.approvalLabel.isVisible());
        EXPECT_EQ(last.securityButton.isVisible(), hasPane);
    }

    // The button opens the pane and leaves the wizard as it is.
    system.securitySettings = true;
    ShownInWindow<MainComponent> shown;
    auto& last = *dynamic_cast<RestartPage*>(shown.content.getPage(5));
    last.didAppear();
    last.securityButton.triggerClick();
    // The counter has to stand at exactly 1, so one click opens the pane once.
    ASSERT_TRUE(runUntil([&] { return system.securitySettingsOpened == 1; }));
    EXPECT_FALSE(juce::MessageManager::getInstance()->hasStopMessageBeenSent());
}
