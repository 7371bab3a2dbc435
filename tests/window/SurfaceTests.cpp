// What a musician meets on the surface: the last page's default button and its restart question, boxes
// that fit a 1024 by 768 screen with nothing destructive as their default, a visible focus that Tab and
// Shift-Tab move through every button, and pages whose texts show whole. (One file: the cases share the
// installation's fixture and the program's look.)

#include "engine/base/InstallLog.h"
#include "engine/jobs/AdministratorJobs.h"
#include "support/InstallFixture.h"
#include "support/Surface.h"
#include "window/Main.h"
#include "window/MainComponent.h"
#include "window/pages/Pages.h"

namespace
{
using Kind = LoadAnswer::Kind;
const juce::KeyPress returnKey(juce::KeyPress::returnKey), escapeKey(juce::KeyPress::escapeKey),
    tabKey(juce::KeyPress::tabKey), shiftTabKey(juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0);

/** Which button of the last page Return presses. */
enum class Default
{
    restart,
    quit,
    none
};

struct LastPageCase
{
    const char* name;
    Kind answer;
    const char* headline; // what the headline, first on the page, says
    Default defaultButton;
    bool restartAsks;     // "Restart" asks first, and not restarting is that question's default
    bool settingsOffered; // "Open Security Settings" and "Ask Again" right under the headline
};

std::ostream& operator<<(std::ostream& os, const LastPageCase& c)
{
    return os << c.name;
}

const LastPageCase lastPageCases[] = {
    {"approvalNeeded", Kind::approvalNeeded, "Allow the driver now", Default::none, true, true},
    {"restartNeeded", Kind::restartNeeded, "Restart your Mac", Default::restart, false, false},
    {"loadedNow", Kind::loaded, "No restart is needed", Default::quit, false, false},
    {"couldNotLoad", Kind::couldNotLoad, "macOS could not load the driver", Default::none, true, false},
    {"missingPartOfTheSystem", Kind::missingDependency, "a part of the system that it needs is missing",
     Default::none, true, false},
};

/** The real last page, alone in a wizard (so the last one) in a real window, after macOS's answer. */
class LastPageTest : public ::testing::TestWithParam<LastPageCase>
{
protected:
    void SetUp() override
    {
        page = new RestartPage();
        shown.content.addPage(page);
        shown.content.setSize(600, 400);

        LoadAnswer answer;
        answer.kind = GetParam().answer;
        answer.output = "kextload: the answer of macOS";
        page->showLoadAnswer(answer);
    }

    Wizard& wizard() { return shown.content; }

    juce::TextButton* expectedDefault()
    {
        switch (GetParam().defaultButton)
        {
        case Default::restart:
            return &wizard().finishButton;
        case Default::quit:
            return &wizard().quitButton;
        case Default::none:
            break;
        }

        return nullptr;
    }

    bool ended() { return juce::MessageManager::getInstance()->hasStopMessageBeenSent(); }

    ScopedAppearance appearance{Appearance::Mode::light};
    FakePlatform system;
    ScopedPlatform scope{system};
    ShownInWindow<Wizard> shown;
    RestartPage* page = nullptr;
};
} // namespace

TEST_P(LastPageTest, ReturnRestartsOnlyWhenARestartComesNextAndRestartAsksWhenItWouldLoseSomething)
{
    auto& c = GetParam();

    // The step to take now comes first, with its buttons right under it, above the page's own text.
    EXPECT_TRUE(page->headlineLabel.getText().contains(c.headline)) << page->headlineLabel.getText();
    EXPECT_LT(page->headlineLabel.getBottom(), page->approvalLabel.getY());
    EXPECT_EQ(page->securityButton.isShowing(), c.settingsOffered && system.securitySettings);
    EXPECT_EQ(page->askAgainButton.isShowing(), c.settingsOffered);

    for (auto* button : {&page->securityButton, static_cast<juce::TextButton*>(&page->askAgainButton)})
    {
        if (button->isShowing())
        {
            EXPECT_TRUE(page->headlineLabel.getBottom() <= button->getY() &&
                        button->getBottom() <= page->approvalLabel.getY())
                << button->getButtonText() << " stands between the headline and the text";
        }
    }

    // The default button, marked as such; "Quit" wherever a restart is not what comes next.
    EXPECT_EQ(wizard().getDefaultButton(), expectedDefault());
    EXPECT_EQ(Appearance::isMarkedDefault(wizard().finishButton), c.defaultButton == Default::restart);
    EXPECT_EQ(Appearance::isMarkedDefault(wizard().quitButton), c.defaultButton == Default::quit);
    EXPECT_EQ(wizard().quitButton.isShowing(), c.defaultButton != Default::restart);
    EXPECT_TRUE(wizard().finishButton.isShowing() && wizard().finishButton.isEnabled());

    // Return.
    pressKey(wizard(), returnKey);

    switch (c.defaultButton)
    {
    case Default::restart:
        EXPECT_EQ(system.restartRequests.load(), 1);
        EXPECT_TRUE(ended());
        return;
    case Default::quit:
        EXPECT_EQ(system.restartRequests.load(), 0) << "no restart is needed";
        EXPECT_TRUE(ended());
        return;
    case Default::none:
        EXPECT_EQ(system.restartRequests.load(), 0);
        EXPECT_FALSE(ended());
        EXPECT_TRUE(findAlerts().isEmpty()) << "Return does nothing here";
        break;
    }

    // "Restart" asks first; Return and Escape keep the Mac running; only "Restart" in the box restarts.
    ASSERT_TRUE(c.restartAsks);

    for (auto key : {returnKey, escapeKey})
    {
        wizard().finishButton.triggerClick();
        auto* question = waitForBox();
        ASSERT_NE(question, nullptr);
        EXPECT_EQ(question->getName(), Wizard::restartQuestionTitle);
        EXPECT_EQ(alertMessage(question), page->getRestartWarning());
        EXPECT_EQ(alertButtons(question), juce::StringArray({"Restart", "Don't Restart"}));
        ASSERT_NE(question->getDefaultButton(), nullptr);
        EXPECT_EQ(question->getDefaultButton()->getButtonText(), "Don't Restart");
        pressKey(*question, key);
        ASSERT_TRUE(runUntil([] { return findAlerts().isEmpty(); }));
        EXPECT_EQ(system.restartRequests.load(), 0);
        EXPECT_FALSE(ended());
    }

    wizard().finishButton.triggerClick();
    answerAlert(waitForBox(), "Restart");
    EXPECT_TRUE(runUntil([&] { return ended(); }));
    EXPECT_EQ(system.restartRequests.load(), 1);
}

INSTANTIATE_TEST_SUITE_P(EachAnswer, LastPageTest, ::testing::ValuesIn(lastPageCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Boxes.

namespace
{
/** The installation's fixture, the program's look and the program's main component in a real window. */
class SurfaceTest : public InstallTest
{
public:
    MainComponent& wizard() { return shown->content; }

    /** Clicks "Next >" count times, each once the wizard lets it. */
    void goOn(int count)
    {
        for (int i = 0; i < count; ++i)
        {
            auto from = wizard().getCurrentPageIndex();
            ASSERT_TRUE(runUntil([&] { return wizard().nextButton.isEnabled(); }, 60000));
            wizard().nextButton.triggerClick();
            ASSERT_TRUE(runUntil([&] { return wizard().getCurrentPageIndex() > from; }, 60000));
        }
    }

    /** The box that opened is laid out for a 1024 by 768 screen and a 600-pixel main window, in both
        appearances: it fits, and its default is marked, is what Return presses and is none of destructive.
        (That it has the keyboard focus is KeyboardFocus's, under an X server of its own.) */
    void expectFits(Box* box, const juce::StringArray& destructive)
    {
        ASSERT_NE(box, nullptr) << "no box of the program's own";
        expectBoxFits(*box, appearance.look);

        auto* chosen = box->getDefaultButton();
        ASSERT_NE(chosen, nullptr);
        EXPECT_TRUE(chosen->isRegisteredForShortcut(returnKey)) << "Return presses the default";
        EXPECT_FALSE(destructive.contains(chosen->getButtonText())) << chosen->getButtonText();
        EXPECT_EQ(box->getButtons().getLast(), chosen) << "the default stands last, as on a Mac";

        for (auto* button : box->getButtons())
        {
            if (destructive.contains(button->getButtonText()))
            {
                EXPECT_FALSE(button->isRegisteredForShortcut(returnKey)) << button->getButtonText();
            }
        }
    }

    ScopedAppearance appearance{Appearance::Mode::light};
    std::unique_ptr<ShownInWindow<MainComponent>> shown = std::make_unique<ShownInWindow<MainComponent>>();
};
} // namespace

TEST_F(SurfaceTest, EveryBoxFitsASmallScreenAndItsDefaultIsNeverDestructive)
{
    struct Row
    {
        const char* name;
        std::function<void(SurfaceTest&)> open;
        juce::StringArray destructive;
        const char* answer; // what closes it, keeping the program open
    };

    auto longPath = "/Users/" + juce::String::repeatedString("musician", 6) +
                    "/Library/Logs/Vantrel/a folder with a long name/install.log";

    const Row rows[] = {
        {"the cancel question", [](SurfaceTest& t) { t.wizard().cancelButton.triggerClick(); }, {}, "No"},
        {"a download that could not connect",
         [](SurfaceTest& t)
         {
             t.goOn(1);
             dynamic_cast<DownloadPage*>(t.wizard().getCurrentPage())->downloadButton.triggerClick();
         },
         {},
         "OK"},
        {"a failed step with a long path",
         [&](SurfaceTest&)
         {
             showStepErrorBox(
                 "Failed to install driver\n\ncp: DHS: No such file or directory\nAdministrator "
                 "step: it stopped while putting the driver files in place.\n\nThe full log is in " +
                 longPath + ".");
         },
         {},
         "OK"},
        {"macOS 26",
         [](SurfaceTest& t)
         {
             t.claimVersion("26.2", 0x100);
             t.system.systemTexts["kern.osrelease"] = "25.2.0";
             t.wizard().nextButton.triggerClick();
         },
         {IntroductionPage::installAnywayText},
         "OK"},
        {"an unverified package",
         [](SurfaceTest& t)
         {
             t.mountVolume();
             t.system.packageSignatureAnswer =
                 SimulatedSignatures::answer(SimulatedSignatures::Case::notSigned, {});
             t.goOn(4);
         },
         {"Install Anyway"},
         "Don't Install"},
        {"no installer disk image", [](SurfaceTest& t) { t.goOn(4); }, {}, "OK"},
        {"the restart question",
         [](SurfaceTest& t)
         {
             t.mountVolume();
             t.goOn(4);
             ASSERT_TRUE(runUntil([&] { return t.wizard().getCurrentPageIndex() == 5; }, 60000));
             t.wizard().finishButton.triggerClick();
         },
         {"Restart"},
         "Don't Restart"},
        {"the finishing box",
         [](SurfaceTest&)
         {
             AdministratorJobs::Counted running;
             EXPECT_FALSE(VantrelApplication::mayQuitNow());
         },
         {},
         "OK"},
        {"the last run",
         [](SurfaceTest& t)
         {
             AdministratorRecord::Run run;
             run.kind = "installation";
             run.started = "2026-12-15 18:31:28 +0000";
             dynamic_cast<IntroductionPage*>(t.wizard().getPage(0))->showLastRun(run);
         },
         {},
         "OK"},
    };

    for (auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        shown = std::make_unique<ShownInWindow<MainComponent>>();
        system.volumes.deleteRecursively();
        system.volumes.createDirectory();
        system.packageSignatureAnswer =
            SimulatedSignatures::answer(SimulatedSignatures::Case::signedByMaker, {});
        claimVersion("10.15.7", 0x10f);
        system.systemTexts.clear();

        row.open(*this);
        auto* box = waitForBox(60000);
        expectFits(box, row.destructive);

        if (box != nullptr)
            answerAlert(box, row.answer);

        EXPECT_FALSE(juce::MessageManager::getInstance()->hasStopMessageBeenSent());
    }
}

TEST_F(SurfaceTest, TheBoxesThatEndTheProgramFitToo)
{
    // A restart that could not be requested: the program ends once the box is answered.
    system.restartAnswer =
        juce::Result::fail("Not authorized to send Apple events to System Events. (-1743)");
    auto& last = *dynamic_cast<RestartPage*>(wizard().getPage(5));
    LoadAnswer answer;
    answer.kind = Kind::restartNeeded;
    mountVolume();
    runnerAnswer = ranWithStatus(0, loadReport(0, "a system restart is required"));
    goOn(4);
    ASSERT_TRUE(runUntil([&] { return wizard().getCurrentPageIndex() == 5; }, 60000));
    last.showLoadAnswer(answer);
    wizard().finishButton.triggerClick();
    auto* failed = waitForBox();
    expectFits(failed, {});
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->getName(), "Error");

    // Another copy at work: this one says so and ends.
    VantrelApplication::showAlreadyRunning({4242, "installing the driver", true});
    Box* running = nullptr;
    ASSERT_TRUE(runUntil(
        [&]
        {
            for (auto* alert : findAlerts())
                if (alert->getName() == "Vantrel is already running")
                    running = dynamic_cast<Box*>(alert);

            return running != nullptr;
        }));
    expectFits(running, {});
}

TEST_F(SurfaceTest, TheReportsBoxesFitAndSayWhereToSendTheFile)
{
    // The tools are held while the progress box is looked at.
    struct Held : FakePlatform
    {
        Gate* gate = nullptr;
        ToolRun queryFireWire() override
        {
            gate->wait();
            return FakePlatform::queryFireWire();
        }
    } held;
    auto& tools = this->gate();
    held.gate = &tools;
    held.chosenFile = held.temporary.getChildFile("Report.zip");
    ScopedPlatform inner{held};

    ReportSaving::start();
    auto* reading = waitForBox();
    ASSERT_NE(reading, nullptr);
    EXPECT_EQ(reading->getName(), "Reading This Mac");
    expectFits(reading, {});
    tools.open();

    Box* listing = nullptr;
    ASSERT_TRUE(runUntil(
        [&]
        {
            listing = findBox();
            return listing != nullptr && listing->getName() == "Save a Diagnostic Report";
        },
        60000));
    expectFits(listing, {});
    EXPECT_TRUE(alertMessage(listing).endsWith(DiagnosticReport::whereToSend())) << alertMessage(listing);
    auto* list = dynamic_cast<juce::TextEditor*>(listing->getCustomComponent(0));
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(showsWholeLines(*list)) << "the listing's last line is cut by its edge";
    list->grabKeyboardFocus(); // an editor with the focus scrolls to show its caret
    settle();
    EXPECT_TRUE(showsWholeLines(*list)) << "with the focus, the listing's last line is cut by its edge";
    answerAlert(listing, juce::String::fromUTF8("Save\xe2\x80\xa6"));

    Box* saved = nullptr;
    ASSERT_TRUE(runUntil(
        [&]
        {
            saved = findBox();
            return saved != nullptr && saved->getName() == "Report Saved";
        }));
    expectFits(saved, {});
    EXPECT_TRUE(alertMessage(saved).contains(DiagnosticReport::whereToSend())) << alertMessage(saved);
    answerAlert(saved, "OK");
    EXPECT_TRUE(held.chosenFile.existsAsFile());
}

// The keyboard.

namespace
{
/** Every visible, enabled button in window's content. */
juce::Array<juce::Button*> buttonsIn(juce::Component& window)
{
    juce::Array<juce::Button*> found;
    std::function<void(juce::Component&)> look = [&](juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
        {
            if (!child->isVisible() || !child->isEnabled())
                continue;

            if (auto* button = dynamic_cast<juce::Button*>(child))
                found.add(button);
            else
                look(*child);
        }
    };

    look(window);
    return found;
}

/** What Tab (or Shift-Tab) reaches from start, which has the focus, until it comes round to start again,
    each checked to draw the focus ring while it has the focus (and the one before it no longer to). */
juce::Array<juce::Component*> tabRound(juce::Component& window, juce::Component& start, Appearance& look,
                                       const juce::KeyPress& key)
{
    juce::Array<juce::Component*> reached{&start};

    for (int i = 0; i < 40; ++i)
    {
        auto* before = dynamic_cast<juce::Button*>(reached.getLast());
        pressKey(window, key);
        auto* focused = settledFocus();

        if (before != nullptr && focused != before)
        {
            EXPECT_FALSE(drawsFocusRing(*before, look)) << before->getButtonText() << " keeps its ring";
        }

        if (focused == nullptr || reached.contains(focused))
        {
            EXPECT_EQ(focused, &start) << "round again to the first";
            break;
        }

        if (auto* button = dynamic_cast<juce::Button*>(focused))
        {
            EXPECT_TRUE(drawsFocusRing(*button, look)) << button->getButtonText() << " shows no focus";
        }

        reached.add(focused);
    }

    return reached;
}

/** Tab from the first control reaches every button of the window's content with its ring drawn and comes
    round to the first again; Shift-Tab goes the same way back. */
void expectTabReachesEveryButton(juce::Component& content, Appearance& look)
{
    auto order = content.createKeyboardFocusTraverser()->getAllComponents(&content);
    ASSERT_FALSE(order.empty());
    auto& first = *order.front();
    ASSERT_TRUE(keepFocusOn(first));

    // Once round the window before looking: the system's focus events of a window shown a moment ago come
    // late under a bare X server.
    pressKey(content, tabKey);
    ASSERT_TRUE(keepFocusOn(first));

    if (auto* button = dynamic_cast<juce::Button*>(&first))
    {
        EXPECT_TRUE(drawsFocusRing(*button, look)) << button->getButtonText() << " shows no focus";
    }

    auto forwards = tabRound(content, first, look, tabKey);

    for (auto* button : buttonsIn(content))
        EXPECT_TRUE(forwards.contains(button)) << "Tab never reaches " << button->getButtonText();

    auto backwards = tabRound(content, first, look, shiftTabKey);
    std::reverse(backwards.begin() + 1, backwards.end());
    EXPECT_EQ(backwards, forwards) << "Shift-Tab goes the other way";
}
} // namespace

// The keyboard focus needs the system's: each of these tests runs under an X server of its own (another
// test's window would take the system's focus meanwhile).
class KeyboardFocus : public SurfaceTest
{
};

TEST_F(KeyboardFocus, ABoxOpensWithItsDefaultFocusedWhateverStandsLeftOfIt)
{
    // The restart question: "Restart" stands first, "Don't Restart" last has the focus.
    mountVolume();
    goOn(4);
    ASSERT_TRUE(runUntil([&] { return wizard().getCurrentPageIndex() == 5; }, 60000));
    wizard().finishButton.triggerClick();
    auto* box = waitForBox();
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(alertButtons(box), juce::StringArray({"Restart", "Don't Restart"}));
    EXPECT_EQ(settledFocus(), box->getDefaultButton());
    EXPECT_TRUE(drawsFocusRing(*box->getDefaultButton(), appearance.look));

    // Tab moves the focus to "Restart", with its ring, and Shift-Tab back; Return then answers the default.
    pressKey(*box, tabKey);
    EXPECT_EQ(settledFocus(), box->getButtons().getFirst());
    EXPECT_TRUE(drawsFocusRing(*box->getButtons().getFirst(), appearance.look));
    pressKey(*box, shiftTabKey);
    EXPECT_EQ(settledFocus(), box->getDefaultButton());
    pressKey(*box, returnKey);
    ASSERT_TRUE(runUntil([] { return findAlerts().isEmpty(); }));
    EXPECT_EQ(system.restartRequests.load(), 0);
}

TEST_F(KeyboardFocus, TabReachesEveryButtonOfEachPageWithAVisibleFocusInBothAppearances)
{
    // The driver is there, so that the first page offers its status; the installation will succeed and
    // macOS then waits for the approval.
    for (auto& item : DriverFiles::getItems())
    {
        auto file = system.root.getChildFile(item.path);
        ASSERT_TRUE(item.isFolder ? file.createDirectory().wasOk() : file.create().wasOk());
    }

    for (auto mode : {Appearance::Mode::light, Appearance::Mode::dark})
    {
        SCOPED_TRACE(nameOf(mode));
        appearance.look.setMode(mode);
        shown = std::make_unique<ShownInWindow<MainComponent>>();
        system.volumes.deleteRecursively();
        system.volumes.createDirectory();

        auto& window = wizard();

        for (int page = 0; page < 6; ++page)
        {
            SCOPED_TRACE(wizard().getCurrentPage()->title);

            if (page == 4)
            {
                // The installation page after a failure: no disk image; Go Back, Try Again, Show Log.
                answerAlert(waitForBox(60000), "OK");
                expectTabReachesEveryButton(window, appearance.look);
                mountVolume();
                dynamic_cast<RunInstallPage*>(wizard().getCurrentPage())->tryAgainButton.triggerClick();
                ASSERT_TRUE(runUntil([&] { return wizard().getCurrentPageIndex() == 5; }, 60000));
                continue;
            }

            expectTabReachesEveryButton(window, appearance.look);

            if (page < 4)
                goOn(1);
        }
    }
}

// The layout.

namespace
{
/** What does not fit on a page: a sentence cut by its label's edge, a label or a button outside the page,
    a button whose text is squeezed, two controls over each other. */
juce::StringArray findPageFaults(juce::Component& page)
{
    juce::StringArray faults;
    juce::Array<juce::Component*> shown;

    for (auto* child : page.getChildren())
    {
        if (!child->isVisible() || child->getHeight() == 0)
            continue;

        if (auto* label = dynamic_cast<juce::Label*>(child); label != nullptr && label->getText().isEmpty())
            continue; // an empty label draws nothing (the installation page's body text)

        shown.add(child);

        if (!page.getLocalBounds().contains(child->getBounds()))
            faults.add("outside the page: " + child->getBounds().toString());

        if (auto* label = dynamic_cast<juce::Label*>(child);
            label != nullptr && label->getJustificationType().testFlags(juce::Justification::top) &&
            !TextFit::fits(*label))
            faults.add("cut: " + label->getText().substring(0, 60));

        if (auto* button = dynamic_cast<juce::TextButton*>(child);
            button != nullptr && button->getWidth() < TextFit::widthFor(*button))
            faults.add("squeezed: " + button->getButtonText());
    }

    for (auto* a : shown)
        for (auto* b : shown)
            if (a < b && a->getBounds().intersects(b->getBounds()) &&
                dynamic_cast<juce::ProgressBar*>(a) == nullptr &&
                dynamic_cast<juce::ProgressBar*>(b) == nullptr)
                faults.add("over each other: " + a->getBounds().toString() + " and " +
                           b->getBounds().toString());

    return faults;
}
} // namespace

TEST_F(SurfaceTest, TheWindowHasAFixedSizeAtWhichEveryPageShowsItsTextsWhole)
{
    VantrelApplication app;
    app.initialise({});
    ASSERT_NE(app.getMainWindow(), nullptr);
    EXPECT_FALSE(app.getMainWindow()->isResizable()) << "an installer's fixed size";
    app.shutdown();

    // Each page, and the last page for every answer of macOS, at the window's size.
    for (int page = 0; page < 5; ++page)
    {
        auto* shownPage = wizard().getPage(page);
        SCOPED_TRACE(shownPage->title);
        shownPage->didAppear();
        auto faults = findPageFaults(*shownPage);
        EXPECT_TRUE(faults.isEmpty()) << faults.joinIntoString("\n");
        EXPECT_EQ(dynamic_cast<juce::Label*>(shownPage->getChildComponent(0))->getFont().isBold(), true)
            << "the title is drawn as a title";
    }

    auto& last = *dynamic_cast<RestartPage*>(wizard().getPage(5));
    last.didAppear();

    for (auto kind : {Kind::notAsked, Kind::approvalNeeded, Kind::restartNeeded, Kind::loaded,
                      Kind::couldNotLoad, Kind::missingDependency})
    {
        LoadAnswer answer;
        answer.kind = kind;
        answer.output = "line one of what macOS answered\nline two of it, with a path: " +
                        system.logs.getChildFile("install.log").getFullPathName();
        SCOPED_TRACE(answer.getName());
        last.showLoadAnswer(answer);
        auto faults = findPageFaults(last);
        EXPECT_TRUE(faults.isEmpty()) << faults.joinIntoString("\n");
    }

    // The installation page when the password was not given, and after a failure.
    auto& install = *dynamic_cast<RunInstallPage*>(wizard().getPage(4));

    for (auto* text : {&RunInstallPage::notAuthorizedText, &RunInstallPage::noVolumeText})
    {
        install.statusLabel.setVisible(true);
        install.statusLabel.setText(*text, juce::dontSendNotification);
        install.resized();
        auto faults = findPageFaults(install);
        EXPECT_TRUE(faults.isEmpty()) << faults.joinIntoString("\n");
    }
}

TEST(TextFit, BreaksAtSpacesAndAfterAPathsSlashesNeverInsideAName)
{
    const juce::Font font(14.0f);

    struct Case
    {
        const char* name;
        juce::String text;
        float width;
        juce::StringArray lines;
    };

    const Case cases[] = {
        {"fits on one line", "The driver is installed.", 400.0f, {"The driver is installed."}},
        {"broken at a space",
         "The driver is installed.",
         font.getStringWidthFloat("The driver is") + 1.0f,
         {"The driver is", "installed."}},
        {"a line break kept", "one\n\ntwo", 400.0f, {"one", "", "two"}},
        {"a path wider than the line, after its slashes",
         "The log is in /Users/someone/Library/Logs/Vantrel/install.log.",
         font.getStringWidthFloat("The log is in /Users/someone/") + 1.0f,
         {"The log is in /Users/someone/", "Library/Logs/Vantrel/", "install.log."}},
        {"a word with no slash wider than the line is cut",
         "abcdefghij",
         font.getStringWidthFloat("abcde") + 1.0f,
         {"abcde", "fghij"}},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto lines = TextFit::wrap(c.text, font, c.width);
        EXPECT_EQ(lines, c.lines) << lines.joinIntoString("|");

        for (auto& line : lines)
            EXPECT_LE(font.getStringWidthFloat(line), c.width) << line;
    }
}

// No dead end, and what the first pages say at once.

TEST_F(SurfaceTest, NoDiskImageLeadsBackToTheDownloadPage)
{
    // On past the download page without a disk image, to the installation.
    goOn(4);
    auto* box = waitForBox(60000);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->getName(), "Error");
    EXPECT_TRUE(alertMessage(box).startsWith("Installer disk image not mounted\n\n")) << alertMessage(box);
    EXPECT_TRUE(alertMessage(box).contains("click Download, or Choose Disk Image")) << alertMessage(box);
    EXPECT_EQ(alertButtons(box), juce::StringArray({"OK", "Go Back"}));
    auto& install = *dynamic_cast<RunInstallPage*>(wizard().getCurrentPage());
    EXPECT_EQ(install.statusLabel.getText(), RunInstallPage::noVolumeText);
    ASSERT_TRUE(answerAlert(box, "Go Back"));

    // Where the image comes from.
    auto& download = *dynamic_cast<DownloadPage*>(wizard().getCurrentPage());
    EXPECT_EQ(download.title, "Download Driver Installer");
    EXPECT_TRUE(download.downloadButton.isShowing() && download.downloadButton.isEnabled());
    EXPECT_TRUE(download.chooseButton.isShowing() && download.chooseButton.isEnabled());
}

TEST_F(SurfaceTest, TheFirstPageSaysAtOnceWhatThisMacsMacOSMeansForTheInterface)
{
    struct Case
    {
        const char* name;
        const char* version;
        int type;
        const char* kernel;
        const char* says; // empty: no note
    };

    const Case cases[] = {
        {"macOS 10.15", "10.15.7", 0x10f, "19.6.0", ""},
        {"macOS 14", "14.7", 0x100, "23.6.0", ""},
        {"macOS 15: the last one", "15.3", 0x100, "24.3.0",
         "macOS 15 (Sequoia) is the last macOS on which the 003"},
        {"macOS 26: it cannot work", "26.2", 0x100, "25.2.0", "cannot be used on this Mac with any driver"},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        claimVersion(c.version, c.type);
        system.systemTexts["kern.osrelease"] = c.kernel;
        shown = std::make_unique<ShownInWindow<MainComponent>>();
        auto& intro = *dynamic_cast<IntroductionPage*>(wizard().getPage(0));
        EXPECT_EQ(intro.macOSLabel.isShowing(), juce::String(c.says).isNotEmpty());
        EXPECT_TRUE(intro.macOSLabel.getText().contains(c.says)) << intro.macOSLabel.getText();
        EXPECT_TRUE(findAlerts().isEmpty()) << "said before anyone clicks Next";
        auto faults = findPageFaults(intro);
        EXPECT_TRUE(faults.isEmpty()) << faults.joinIntoString("\n");
    }
}
