/*
 * Tells the user how the installation ended and what to do next. An answer from macOS comes in
 * through showLoadAnswer, which keeps it, has Guidance turn it into advice, and sets the texts,
 * the visible buttons and their layout from that. askAgainButton reports back through two
 * callbacks, one for the start of a request and one for its result, and the latter leads into
 * showLoadAnswer again. Beside this, the toggle adds or removes a login item for a check after the
 * restart, and a failure to add it is shown under the toggle.
 */
#include "window/pages/RestartPage.h"

#include "engine/Guidance.h"
#include "engine/InstallLog.h"
#include "engine/status/AfterRestart.h"
#include "platform/Platform.h"
#include "window/Dialogs.h"
#include "window/StatusView.h"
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
    // No notification, so building the page adds no login item; that waits for didAppear.
    afterRestartToggle.setToggleState(true, juce::dontSendNotification);
    afterRestartToggle.setDescription(
        "Starts Vantrel once at the next login to say whether the driver works.");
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

    addAndMakeVisible(approvalLabel);
    approvalLabel.setJustificationType(juce::Justification::topLeft);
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
    // Only the note and the wizard's buttons change here. The stored answer is left alone, so it
    // can be shown again if the request fails.
    askAgainButton.onStarted = [this]
    {
        approvalLabel.setText(withEllipsis("Asking macOS again to load the driver"),
                              juce::dontSendNotification);

        if (auto* wizard = findParentComponentOfClass<Wizard>())
            wizard->updateButtons();
    };
    askAgainButton.onAnswered = [this](const InstallResult& result)
    {
        // A failed request carries no new answer to show, so the earlier one replaces the "Asking
        // macOS" note.
        showLoadAnswer(result.succeeded() ? result.load : answer);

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

    // Sets matching texts and buttons before an answer has come; as the page has not appeared,
    // textLabel is left alone.
    showLoadAnswer({});
}

void RestartPage::didAppear()
{
    WizardPage::didAppear();
    // Set before the call below, which writes to textLabel only once this is true.
    appeared = true;
    showLoadAnswer(answer);

    // The login item is there whenever the user restarts, with the button or otherwise.
    if (afterRestartToggle.getToggleState())
        addLoginItem();
}

void RestartPage::addLoginItem()
{
    auto added = AfterRestart::add();
    // Set on both outcomes, so a message from an earlier failure goes away when a later try
    // succeeds.
    loginItemLabel.setVisible(added.failed());

    if (added.wasOk())
        return;

    // The toggle must show what is really set up. Without dontSendNotification this change would
    // run onClick and call AfterRestart::remove.
    afterRestartToggle.setToggleState(false, juce::dontSendNotification);
    loginItemLabel.setText(added.getErrorMessage(), juce::dontSendNotification);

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

    approvalLabel.setText(advice.text, juce::dontSendNotification);
    securityButton.setVisible(advice.offers(Action::openSecuritySettings));
    askAgainButton.setVisible(advice.offers(Action::askAgain));
    showLogButton.setVisible(advice.offers(Action::showLog));
    // Offered for every answer except a loaded driver, independently of what the advice offers.
    saveReportButton.setVisible(answer.kind != LoadAnswer::Kind::loaded);
    layOutButtons();

    if (isShowing())
        juce::AccessibilityHandler::postAnnouncement(
            advice.text, juce::AccessibilityHandler::AnnouncementPriority::medium);
}

void RestartPage::resized()
{
    WizardPage::resized();
    approvalLabel.setBounds(8, 128, juce::jmax(0, getWidth() - 16), 96);
    layOutButtons();
}

void RestartPage::layOutButtons()
{
    // The visible buttons in a row below the note.
    auto x = 8;
    auto right = juce::jmax(8, getWidth() - 8);

    // The list's type is spelled out because askAgainButton has a type of its own, and plain
    // braces cannot settle on one pointer type.
    for (auto* button : std::initializer_list<juce::TextButton*>{
             &securityButton, &askAgainButton, &showLogButton, &statusButton, &saveReportButton})
    {
        if (!button->isVisible())
            continue;

        // Hidden buttons take no room: with only the last two visible, they start at 8 and at 8 +
        // 124 + 8 = 140. A button that no longer fits is cut to the space left, down to 0.
        auto width = juce::jmin(button == &securityButton                                ? 180
                                : button == &statusButton || button == &saveReportButton ? 124
                                                                                         : 100,
                                juce::jmax(0, right - x));
        button->setBounds(x, 232, width, 24);
        x += width + 8;
    }

    afterRestartToggle.setBounds(8, 264, juce::jmax(0, right - 8), 24);
    // Starts at 290, just below the toggle, which ends at 264 + 24 = 288; the height of 40 leaves
    // room for a wrapped message.
    loginItemLabel.setBounds(8, 290, juce::jmax(0, right - 8), 40);
}
