/*
 * Turns macOS's answer to the load request into the page's texts, its visible buttons and the
 * state of the wizard's buttons. showLoadAnswer() stores the answer first and shows it afterwards,
 * because isRestartNext(), getRestartWarning() and the checks in the header read the stored one.
 * It runs with an empty answer during construction, again on appearance, and after each reply to
 * Ask Again. The login item goes its own way: it is added on appearance while its box is ticked,
 * and a failure unticks the box.
 */
#include "window/pages/RestartPage.h"

#include "engine/Guidance.h"
#include "engine/base/InstallLog.h"
#include "engine/produced/AfterRestart.h"
#include "platform/Platform.h"
#include "window/Dialogs.h"
#include "window/StatusView.h"
#include "window/TextFit.h"
#include "window/Wizard.h"
#include "window/pages/PageSupport.h"

const juce::String RestartPage::installedText =
    "The driver has been installed successfully. Please restart your system. After restarting your system, "
    "connect the 003 / 002, and launch the Audio MIDI Setup application. The 003 / 002 will be listed as an "
    "audio device.";

const juce::String RestartPage::notLoadedText =
    "The driver files were installed, but macOS could not load the driver. What macOS said is below; the "
    "log has the details. Restarting may not help until the cause is mended.";

RestartPage::RestartPage()
{
    title = "Installation Finished";
    text = installedText;

    addAndMakeVisible(afterRestartToggle);
    // Ticked without notification, so building the page does not add the login item yet;
    // didAppear() does that.
    afterRestartToggle.setToggleState(true, juce::dontSendNotification);
    afterRestartToggle.setDescription(
        "Starts Vantrel once at the next login to say whether the driver works.");
    // The button has already flipped its state when this runs, so the state read here is the one
    // the user just chose.
    afterRestartToggle.onClick = [this]
    {
        if (afterRestartToggle.getToggleState())
            addLoginItem();
        else
            AfterRestart::remove();
    };

    addChildComponent(loginItemLabel);
    loginItemLabel.setJustificationType(juce::Justification::topLeft);
    loginItemLabel.setMinimumHorizontalScale(1.0f);

    addAndMakeVisible(headlineLabel);
    headlineLabel.setJustificationType(juce::Justification::topLeft);
    headlineLabel.setFont(getHeadlineFont());
    headlineLabel.setMinimumHorizontalScale(1.0f);
    headlineLabel.setDescription("What to do now.");

    addAndMakeVisible(approvalLabel);
    approvalLabel.setJustificationType(juce::Justification::topLeft);
    approvalLabel.setFont(getNoteFont());
    approvalLabel.setMinimumHorizontalScale(1.0f); // wrapped, never squeezed
    approvalLabel.setDescription("What macOS answered when it was asked to load the driver, and what to do.");

    addChildComponent(securityButton);
    securityButton.setDescription("Opens the system's security settings, where blocked system software is "
                                  "allowed. The installer stays open.");
    securityButton.onClick = [] { showSecuritySettings(); };
    keepFocusOnClick(securityButton);

    addChildComponent(askAgainButton);
    askAgainButton.setDescription("Asks macOS again to load the driver, as administrator, so that the Allow "
                                  "button comes back in the security settings.");
    // isBusy() follows this button, so the wizard's buttons are brought up to date when the
    // request starts and again when it is answered.
    askAgainButton.onStarted = [this]
    {
        approvalLabel.setText(withEllipsis("Asking macOS again to load the driver"),
                              juce::dontSendNotification);

        if (auto* wizard = findParentComponentOfClass<Wizard>())
            wizard->updateButtons();
    };
    askAgainButton.onAnswered = [this](const InstallResult& result)
    {
        // A request that did not succeed brings no new answer to show. Showing the stored one
        // again also replaces the "Asking macOS again" text that onStarted put there.
        showLoadAnswer(result.succeeded() ? result.load : answer);

        // No password, no request: said on the page (no error box), and Ask Again stays for another try.
        if (result.outcome == InstallResult::Outcome::notAuthorized)
            approvalLabel.setText(AskAgainButton::notAuthorizedText + "\n\n" + approvalLabel.getText(),
                                  juce::dontSendNotification);

        // The password note makes the text longer after showLoadAnswer() has laid the page out, so
        // the heights are worked out again.
        resized();

        if (auto* wizard = findParentComponentOfClass<Wizard>())
            wizard->updateButtons();
    };

    addChildComponent(showLogButton);
    showLogButton.setDescription("Opens the installation log, which tells what macOS answered.");
    showLogButton.onClick = [] { getPlatform().openDocument(InstallLog::getDefaultFile()); };
    keepFocusOnClick(showLogButton);

    addChildComponent(saveReportButton);
    keepFocusOnClick(saveReportButton);

    addAndMakeVisible(statusButton);
    statusButton.setDescription("Shows whether the driver is installed and loaded, and whether the interface "
                                "is seen.");
    statusButton.onClick = [this] { StatusView::show(this); };
    keepFocusOnClick(statusButton);

    // Gives the buttons and texts a defined state before any answer is known. The page has no
    // parent yet, so the wizard is not touched.
    showLoadAnswer({});
}

void RestartPage::didAppear()
{
    WizardPage::didAppear();
    // Must be set before showLoadAnswer(), which leaves textLabel alone until then.
    appeared = true;
    // Here the argument is the stored answer itself, so the assignment inside showLoadAnswer() is
    // a self-assignment, which LoadAnswer has to bear.
    showLoadAnswer(answer);

    // The login item is there whenever the user restarts, with the button or otherwise.
    if (afterRestartToggle.getToggleState())
        addLoginItem();
}

void RestartPage::addLoginItem()
{
    auto added = AfterRestart::add();
    // Set on success too, so that a message from an earlier failed try disappears.
    loginItemLabel.setVisible(added.failed());

    if (added.wasOk())
        return;

    // Without notification, because a notified change would run onClick and with it
    // AfterRestart::remove().
    afterRestartToggle.setToggleState(false, juce::dontSendNotification);
    loginItemLabel.setText(added.getErrorMessage(), juce::dontSendNotification);

    // Spoken only while the page is on screen; otherwise the label alone carries the message.
    if (isShowing())
        juce::AccessibilityHandler::postAnnouncement(
            added.getErrorMessage(), juce::AccessibilityHandler::AnnouncementPriority::medium);
}

void RestartPage::showLoadAnswer(const LoadAnswer& newAnswer)
{
    answer = newAnswer;
    auto advice = Guidance::forLoadAnswer(answer);
    using Action = Guidance::Action;

    // A failure must not read as a success: the page's own text says what did not work.
    auto failed =
        answer.kind == LoadAnswer::Kind::couldNotLoad || answer.kind == LoadAnswer::Kind::missingDependency;
    text = failed ? notLoadedText : installedText;

    // Like every page's, the label shows the text from the page's first appearance on.
    if (appeared)
        textLabel.setText(text, juce::dontSendNotification);

    headlineLabel.setText(Guidance::headline(answer), juce::dontSendNotification);
    approvalLabel.setText(advice.text, juce::dontSendNotification);
    securityButton.setVisible(advice.offers(Action::openSecuritySettings));
    askAgainButton.setVisible(advice.offers(Action::askAgain));
    showLogButton.setVisible(advice.offers(Action::showLog));
    // Goes by the answer and not by the advice: anything but a loaded driver offers the report,
    // including a load that was not asked for.
    saveReportButton.setVisible(answer.kind != LoadAnswer::Kind::loaded);
    // Comes after the texts and visibilities are set, because the layout takes its heights from
    // the texts and skips hidden buttons.
    resized();

    // Which button is the default, and whether "Quit" is there, follows the answer.
    if (auto* wizard = findParentComponentOfClass<Wizard>())
        wizard->updateButtons();

    if (isShowing())
        juce::AccessibilityHandler::postAnnouncement(
            headlineLabel.getText() + " " + advice.text,
            juce::AccessibilityHandler::AnnouncementPriority::medium);
}

// canQuit() is the opposite of this. While approval is awaited or the load has failed, the answer
// is no, so quitting is allowed and a restart is not presented as the next step.
bool RestartPage::isRestartNext()
{
    using Kind = LoadAnswer::Kind;
    return answer.kind == Kind::restartNeeded || answer.kind == Kind::notAsked;
}

// An empty string means that a restart needs no question first.
juce::String RestartPage::getRestartWarning()
{
    using Kind = LoadAnswer::Kind;

    switch (answer.kind)
    {
    case Kind::approvalNeeded:
        return "macOS still waits for you to allow the driver. If you restart now, the Allow button goes "
               "away: after the restart you will have to ask again (Ask Again) and allow it then.\n\n"
               "Allow the driver first, within 30 minutes of the installation, then restart.";
    case Kind::couldNotLoad:
        return "macOS could not load the driver, and a restart does not mend that. The log says what macOS "
               "answered (Show Log).";
    case Kind::missingDependency:
        return "macOS could not load the driver: a part of the system that it needs is missing, and a "
               "restart "
               "does not bring it back.";
    // There is no default label, so a compiler that warns about unhandled enum values points here
    // when a kind is added.
    case Kind::notAsked:
    case Kind::restartNeeded:
    case Kind::loaded:
        break;
    }

    return {};
}

void RestartPage::resized()
{
    // From the top: the title, the step to take now with its buttons, the page's own text, what macOS
    // answered, the other buttons and the login item's box; each as high as its text needs.
    WizardPage::resized();
    auto width = juce::jmax(0, getWidth() - 16);
    // Read before place() moves textLabel down to make room for the headline and its buttons.
    auto y = textLabel.getY();

    // Puts a component at y and moves y past it with a gap of 8: one 20 high at y 40 leaves y at
    // 68.
    auto place = [&](juce::Component& component, int height)
    {
        component.setBounds(8, y, width, height);
        y += height + 8;
    };

    place(headlineLabel, TextFit::heightFor(headlineLabel, width));

    // A row with no visible button takes no height, so the page's text moves up. With y at 68 the
    // text starts there, or at 100 when the row is shown.
    if (layOutRow({&securityButton, &askAgainButton}, y))
        y += 24 + 8;

    place(textLabel, TextFit::heightFor(textLabel, width));
    // An empty note gets height 0, but the gap of 8 after it stays.
    place(approvalLabel, approvalLabel.getText().isEmpty() ? 0 : TextFit::heightFor(approvalLabel, width));

    if (layOutRow({&showLogButton, &statusButton, &saveReportButton}, y))
        y += 24 + 8;

    afterRestartToggle.setBounds(8, y, width, 24);
    y += 24;
    // Gets whatever height is left, never less than 0. It is placed even while hidden, because
    // addLoginItem() shows it without another layout.
    loginItemLabel.setBounds(8, y, width, juce::jmax(0, getHeight() - 8 - y));
}

bool RestartPage::layOutRow(std::initializer_list<juce::TextButton*> buttons, int y)
{
    // The visible ones from the left, each as wide as its text needs.
    auto x = 8;
    auto any = false;

    for (auto* button : buttons)
    {
        if (!button->isVisible())
            continue;

        // At least 100 wide, but never past the right margin. On a page 400 wide, a first button
        // that needs 150 gets it, the next starts at 166, and 226 is left for it. Once no room
        // remains, the width is 0.
        auto buttonWidth =
            juce::jmin(juce::jmax(100, TextFit::widthFor(*button)), juce::jmax(0, getWidth() - 8 - x));
        button->setBounds(x, y, buttonWidth, 24);
        x += buttonWidth + 8;
        any = true;
    }

    return any;
}
