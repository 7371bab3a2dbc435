/*
 * Shows what a status check found about the driver and lets the user act on it. startCheck runs a
 * job whose result reaches showStatus, which stores it, fills in the texts and has updateButtons
 * decide what is offered. Removal goes from confirmRemoval through startRemoval to
 * removalFinished, and that ends in a new check, as does an answered load request. The job
 * pointers double as the busy state, so a handler clears its pointer before the buttons are
 * recomputed.
 */
#include "window/StatusView.h"

#include "engine/Guidance.h"
#include "engine/jobs/RemovalJob.h"
#include "engine/jobs/StatusCheckJob.h"
#include "engine/status/AfterRestart.h"
#include "platform/Platform.h"
#include "window/Dialogs.h"

StatusView::StatusView()
{
    addAndMakeVisible(headingLabel);
    headingLabel.setFont(juce::Font(16.0f, juce::Font::bold));
    headingLabel.setJustificationType(juce::Justification::topLeft);

    addAndMakeVisible(findings);
    findings.setMultiLine(true, true);
    findings.setReadOnly(true);
    findings.setCaretVisible(false);
    findings.setTitle("Findings");
    findings.setDescription("What this Mac says of the driver, one finding a line.");

    addAndMakeVisible(guidanceLabel);
    guidanceLabel.setJustificationType(juce::Justification::topLeft);
    guidanceLabel.setMinimumHorizontalScale(1.0f); // wrapped, never squeezed
    guidanceLabel.setDescription("What to do.");

    for (auto* button : allButtons())
    {
        // Added hidden: the three buttons shown below always apply, while the others wait for
        // updateButtons to find a reason for them in a result.
        addChildComponent(button);
        button->setMouseClickGrabsKeyboardFocus(false);
    }

    checkAgainButton.setVisible(true);
    saveReportButton.setVisible(true);
    closeButton.setVisible(true);

    checkAgainButton.setDescription("Asks the system again.");
    securityButton.setDescription("Opens the system's security settings, where blocked system software is "
                                  "allowed.");
    askAgainButton.setDescription("Asks macOS again to load the driver, as administrator.");
    removeButton.setDescription("Removes the driver from this Mac, after asking.");
    closeButton.setDescription("Closes this window.");

    checkAgainButton.onClick = [this] { startCheck(); };
    securityButton.onClick = [] { showSecuritySettings(); };
    askAgainButton.onStarted = [this] { updateButtons(); };
    // The answer itself is not used: the new check reads the state afresh, so the view shows what
    // the system says after the request.
    askAgainButton.onAnswered = [this](const InstallResult&)
    {
        if (onDriverChanged != nullptr)
            onDriverChanged();

        startCheck();
    };
    removeButton.onClick = [this] { confirmRemoval(); };
    closeButton.onClick = [this]
    {
        if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
            window->exitModalState(0);
    };

    // The check can start before show() has set afterRestart, because that flag is read only when
    // a result is shown.
    setSize(800, 440);
    startCheck();
}

StatusView::~StatusView()
{
    // Both jobs go before the lock, so that the lock is held for as long as a removal job exists,
    // and while the labels and buttons are still there.
    checkJob = nullptr;
    removalJob = nullptr;
    runLock = nullptr;
}

juce::DialogWindow* StatusView::show(juce::Component* over, std::function<void()> onDriverChanged,
                                     bool afterRestart)
{
    auto view = std::make_unique<StatusView>();
    view->onDriverChanged = std::move(onDriverChanged);
    view->afterRestart = afterRestart;

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "Driver Status";
    // From here the window owns the view and deletes it, which is why the callbacks of later
    // message boxes hold weak references.
    options.content.setOwned(view.release());
    options.componentToCentreAround = over != nullptr ? over->getTopLevelComponent() : nullptr;
    options.dialogBackgroundColour =
        juce::LookAndFeel::getDefaultLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId);
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    return options.launchAsync();
}

bool StatusView::isBusy() const
{
    return checkJob != nullptr || askAgainButton.isBusy() || removalJob != nullptr;
}

void StatusView::paint(juce::Graphics& g)
{
    g.fillAll(getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId));
}

void StatusView::resized()
{
    auto area = getLocalBounds().reduced(12);
    headingLabel.setBounds(area.removeFromTop(24));
    area.removeFromTop(8);
    findings.setBounds(area.removeFromTop(150));
    area.removeFromTop(8);

    // The button row is cut off the bottom first, so the guidance gets what is left. At 800 by 440
    // the area is 776 by 416: 190 go to the top parts and 32 to the row with its gap, leaving 194.
    auto row = area.removeFromBottom(24);
    area.removeFromBottom(8);
    guidanceLabel.setBounds(area);

    closeButton.setBounds(row.removeFromRight(80));
    row.removeFromRight(8);
    removeButton.setBounds(row.removeFromRight(130));
    row.removeFromRight(8);
    saveReportButton.setBounds(row.removeFromRight(124));
    row.removeFromRight(8);

    // At a width of 800 the right-hand buttons leave 418. With all three shown, 110 + 8 + 180 + 8
    // + 110 take 416, and the last gap shrinks to the 2 that remain.
    for (auto* button :
         std::initializer_list<juce::TextButton*>{&checkAgainButton, &securityButton, &askAgainButton})
    {
        // A hidden button takes no room, so the next one moves up to the left.
        if (!button->isVisible())
            continue;

        button->setBounds(
            row.removeFromLeft(juce::jmin(button == &securityButton ? 180 : 110, row.getWidth())));
        row.removeFromLeft(juce::jmin(8, row.getWidth()));
    }
}

void StatusView::startCheck()
{
    if (checkJob != nullptr)
        return;

    // Set before updateButtons, which sees the view as busy through this pointer. The earlier
    // findings and advice stay on screen until the new result replaces them.
    checkJob = startJob<StatusCheckJob>(this, &StatusView::showStatus);

    headingLabel.setText(juce::String::fromUTF8("Checking the driver\xe2\x80\xa6"),
                         juce::dontSendNotification);
    updateButtons();
}

void StatusView::showStatus(const DriverStatus& found)
{
    // Cleared first, or updateButtons below would still find the view busy and leave the buttons
    // disabled.
    checkJob = nullptr;
    status = found;
    checked = true;

    headingLabel.setText(afterRestart ? AfterRestart::headline(status) : status.describeState(),
                         juce::dontSendNotification);
    // Drops the first line of the text and keeps the rest: "A\nB\nC" becomes "B\nC". A text
    // without a line break would leave the box empty.
    findings.setText(status.toText().fromFirstOccurrenceOf("\n", false, false), false);
    advice = Guidance::forStatus(status);
    guidanceLabel.setText(advice.text, juce::dontSendNotification);
    updateButtons();

    if (isShowing())
        juce::AccessibilityHandler::postAnnouncement(
            headingLabel.getText(), juce::AccessibilityHandler::AnnouncementPriority::medium);
}

void StatusView::updateButtons()
{
    auto busy = isBusy();
    using Action = Guidance::Action;
    // Until the first result, status and advice hold only their initial values, so checked keeps
    // them from deciding anything.
    securityButton.setVisible(checked && advice.offers(Action::openSecuritySettings));
    askAgainButton.setVisible(checked && advice.offers(Action::askAgain));
    // One present part is enough, so a partly installed driver can be removed too.
    removeButton.setVisible(checked && status.countPresent() > 0);

    for (auto* button : allButtons())
        button->setEnabled(!busy);

    // Showing or hiding a button does not lay out its parent, so the row is closed up here.
    resized();
}

void StatusView::confirmRemoval()
{
    auto items = Removal::findItems();

    // With nothing to remove, no question is asked.
    if (isBusy() || items.isEmpty())
        return;

    // The box does not block: the view may be closed before the answer comes, and the reference is
    // then null.
    juce::WeakReference<StatusView> view(this);
    juce::AlertWindow::showOkCancelBox(
        juce::MessageBoxIconType::QuestionIcon, "Remove Driver",
        "These parts of the driver will be removed:\n" + items.joinIntoString("\n") +
            "\n\nmacOS will ask for an administrator's password. A restart finishes the removal.",
        "Remove", "Cancel", this,
        juce::ModalCallbackFunction::create(
            [view](int result)
            {
                if (result == 1 && view != nullptr)
                    view->startRemoval();
            }));
}

void StatusView::startRemoval()
{
    // Busy is tested again, as something may have started while the question stood. It is tested
    // first, so that a running removal's lock is never replaced by a new one. Without a lock
    // nothing starts.
    if (isBusy() || (runLock = takeRunLock("removing the driver")) == nullptr)
        return;

    removalJob = startJob<RemovalJob>(this, &StatusView::removalFinished);
    headingLabel.setText(juce::String::fromUTF8("Removing the driver\xe2\x80\xa6"),
                         juce::dontSendNotification);
    updateButtons();
}

void StatusView::removalFinished(const RemovalResult& result)
{
    // Job and lock are released before the callback and the new check; startCheck would otherwise
    // leave the view looking busy with the removal.
    removalJob = nullptr;
    runLock = nullptr;

    if (!result.succeeded())
    {
        showStepErrorBox(result.message);
    }
    else
    {
        // This question does not block either, so the callback and the check below run while it is
        // still open.
        juce::WeakReference<StatusView> view(this);
        juce::AlertWindow::showOkCancelBox(
            juce::MessageBoxIconType::QuestionIcon, "Driver Removed", result.message, "Restart", "Later",
            this,
            juce::ModalCallbackFunction::create(
                [view](int answer)
                {
                    if (answer == 1)
                        requestRestartAndQuit(view.get(), "The driver was removed. Please restart your "
                                                          "computer yourself.");
                }));
    }

    // Runs after a failed removal as well as a successful one, so the opener can look at the
    // driver again in both cases.
    if (onDriverChanged != nullptr)
        onDriverChanged();

    startCheck();
}
