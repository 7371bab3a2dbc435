/*
 * Shows what a driver check found and what to do about it, with buttons to check again, load or
 * remove the driver. Checking, loading and removing run as background jobs; isBusy is true while
 * one of them exists, and the buttons are disabled meanwhile. Results come back through callbacks
 * that hold a weak reference, because the view may be gone by then. After a load request or a
 * removal the handler drops the job, gives back the run lock and starts a new check, whose result
 * showStatus displays.
 */
#include "StatusView.h"

#include "AfterRestart.h"
#include "BackgroundJob.h"
#include "InstallJob.h"
#include "Pages.h"
#include "Platform.h"
#include "SystemCheck.h"
#include "Wizard.h"

class StatusView::CheckJob : public BackgroundJob<DriverStatus>
{
public:
    explicit CheckJob(Callback callback) : BackgroundJob("statusCheckJob", std::move(callback)) {}
    // Waits for run without a time limit (-1). This is done here rather than left to the base
    // class, so that the thread cannot outlive this object's own part.
    ~CheckJob() override { stopThread(-1); }
    void run() override { post(DriverStatus::check()); }
};

class StatusView::RemovalJob : public BackgroundJob<RemovalResult>
{
public:
    explicit RemovalJob(Callback callback) : BackgroundJob("removalJob", std::move(callback)) {}
    ~RemovalJob() override { stopThread(-1); }
    void run() override { post(Removal::run()); }

private:
    // As a member it is destroyed only after the destructor's body has waited for the thread, so
    // it lasts for the whole removal.
    AdministratorJobs::Counted counted;
};

namespace
{
/** What to do, for people, when the status is not right. */
juce::String guidanceFor(const DriverStatus& status)
{
    using State = DriverStatus::State;
    // Collects paragraphs: one for the state, then perhaps one on the FireWire bus. For
    // partlyInstalled and a bus without devices, the text is the advice to install again, a blank
    // line and the advice on cables.
    juce::StringArray advice;
    auto settings = getSecuritySettingsName(getMacOSVersion());

    switch (status.state)
    {
    case State::working:
        advice.add(
            "The driver is working. If the 003 / 002 is not listed in Audio MIDI Setup, check its cable "
            "and that it is switched on, then click \"Check Again\".");
        break;
    case State::ready:
        advice.add("The driver is ready: connect the 003 / 002 and switch it on. macOS loads the driver when "
                   "it sees the interface; then click \"Check Again\".");
        break;
    case State::waitingForApproval:
        advice.add(
            "macOS has not loaded the driver because it waits for your approval. Click \"Open Security "
            "Settings\" (" +
            settings +
            "), click Allow next to the message about system software from Avid, then restart. If "
            "there is no Allow button, click \"Ask Again\".");
        break;
    case State::waitingForRestart:
        advice.add(
            "The driver is allowed and macOS has prepared it: restart your computer to have it loaded.");
        break;
    case State::connectedNotLoaded:
        advice.add(
            "The 003 / 002 is on the FireWire bus, but macOS has not loaded the driver. If you have not "
            "allowed the driver yet, click \"Open Security Settings\" (" +
            settings +
            ") and look for a message about system software from Avid (or click \"Ask Again\" to have "
            "it shown), then restart. If you allowed it and restarted, switch the interface off and on; "
            "if it stays so, the log may tell why (the installation's load request is in it).");
        break;
    case State::damaged:
        advice.add(
            "The driver's kernel extension lacks files (an interrupted copy, or a disk error): install "
            "the driver again with this utility.");
        break;
    case State::partlyInstalled:
        advice.add("Some parts of the driver are missing: install it again with this utility.");
        break;
    case State::notInstalled:
        advice.add("Install the driver with this utility.");
        break;
    case State::unknown:
        advice.add("Click \"Check Again\" in a moment.");
        break;
    }

    // A bus without a value adds nothing, false means no port was seen, and true goes on to look
    // at the devices. When nothing is installed the bus is left out, so the advice to install
    // stands alone.
    if (status.firewire.bus.has_value() && status.state != State::notInstalled)
    {
        if (!*status.firewire.bus)
            advice.add("No FireWire port is seen. Connect the 003 / 002 to a FireWire port, or through a "
                       "Thunderbolt to FireWire adapter, then click \"Check Again\".");
        else if (status.firewire.devices.isEmpty())
            advice.add(
                "Nothing is seen on the FireWire bus. Check the adapter chain (adapters pass on little "
                "power), the cable and that the interface is switched on, then click \"Check Again\".");
    }

    return advice.joinIntoString("\n\n");
}
} // namespace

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

    for (auto* button : {&checkAgainButton, &securityButton, &askAgainButton, &removeButton, &closeButton})
    {
        // Added hidden: updateButtons shows three of them only when the status calls for it. Check
        // Again and Close are made visible below and stay so.
        addChildComponent(button);
        button->setMouseClickGrabsKeyboardFocus(false);
    }

    checkAgainButton.setVisible(true);
    closeButton.setVisible(true);

    checkAgainButton.setDescription("Asks the system again.");
    securityButton.setDescription("Opens the system's security settings, where blocked system software is "
                                  "allowed.");
    askAgainButton.setDescription("Asks macOS again to load the driver, as administrator.");
    removeButton.setDescription("Removes the driver from this Mac, after asking.");
    closeButton.setDescription("Closes this window.");

    checkAgainButton.onClick = [this] { startCheck(); };
    securityButton.onClick = [] { getPlatform().openSecuritySettings(); };
    askAgainButton.onClick = [this] { askAgain(); };
    removeButton.onClick = [this] { confirmRemoval(); };
    closeButton.onClick = [this]
    {
        if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
            window->exitModalState(0);
    };

    // setSize lays out the children through resized, so it comes after they were added. The check
    // starts last, when the heading and buttons it changes are ready.
    setSize(680, 440);
    startCheck();
}

StatusView::~StatusView()
{
    // Each job's destructor waits for its thread, so the run lock is given back only after a load
    // request or removal has ended.
    checkJob = nullptr;
    loadJob = nullptr;
    removalJob = nullptr;
    runLock = nullptr;
}

juce::DialogWindow* StatusView::show(juce::Component* over, std::function<void()> onDriverChanged,
                                     bool afterRestart)
{
    auto view = std::make_unique<StatusView>();
    // The constructor has already started a check but reads neither of these: afterRestart is used
    // in showStatus, onDriverChanged after a load request or removal.
    view->onDriverChanged = std::move(onDriverChanged);
    view->afterRestart = afterRestart;

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "Driver Status";
    // The dialog takes over the view and deletes it when it goes. launchAsync returns at once, and
    // the pointer it gives is valid only until the window has been closed.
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
    return checkJob != nullptr || loadJob != nullptr || removalJob != nullptr;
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

    auto row = area.removeFromBottom(24);
    area.removeFromBottom(8);
    guidanceLabel.setBounds(area);

    // These two keep their places at the right even when the remove button is hidden. Of the 656
    // points inside the margins that leaves 430; the three buttons on the left need 110 + 8 + 180
    // + 8 + 110 = 416.
    closeButton.setBounds(row.removeFromRight(80));
    row.removeFromRight(8);
    removeButton.setBounds(row.removeFromRight(130));
    row.removeFromRight(8);

    for (auto* button : {&checkAgainButton, &securityButton, &askAgainButton})
    {
        if (!button->isVisible())
            continue;

        // Hidden buttons were skipped and leave no gap; jmin keeps the bounds inside the row when
        // space runs out.
        button->setBounds(
            row.removeFromLeft(juce::jmin(button == &securityButton ? 180 : 110, row.getWidth())));
        row.removeFromLeft(juce::jmin(8, row.getWidth()));
    }
}

void StatusView::startCheck()
{
    if (checkJob != nullptr)
        return;

    juce::WeakReference<StatusView> view(this);
    checkJob = std::make_unique<CheckJob>(
        [view](const DriverStatus& found)
        {
            if (view != nullptr)
                view->showStatus(found);
        });
    checkJob->startThread();

    headingLabel.setText(juce::String::fromUTF8("Checking the driver\xe2\x80\xa6"),
                         juce::dontSendNotification);
    // Comes after checkJob is set, so that isBusy is true and the buttons are disabled. On a
    // repeated check the earlier status still decides which ones are visible.
    updateButtons();
}

void StatusView::showStatus(const DriverStatus& found)
{
    // Dropped first, since updateButtons below asks isBusy. Destroying the job waits for its
    // thread, so this handler must never run on that thread.
    checkJob = nullptr;
    status = found;
    checked = true;

    headingLabel.setText(afterRestart ? AfterRestart::headline(status) : status.describeState(),
                         juce::dontSendNotification);
    findings.setText(status.toText().fromFirstOccurrenceOf("\n", false, false), false);
    guidanceLabel.setText(guidanceFor(status), juce::dontSendNotification);
    updateButtons();

    if (isShowing())
        juce::AccessibilityHandler::postAnnouncement(
            headingLabel.getText(), juce::AccessibilityHandler::AnnouncementPriority::medium);
}

void StatusView::updateButtons()
{
    auto busy = isBusy();
    // Until the first check has ended, status holds no finding, so checked is asked before it.
    auto waiting = checked && (status.state == DriverStatus::State::waitingForApproval ||
                               status.state == DriverStatus::State::connectedNotLoaded);

    securityButton.setVisible(waiting && getPlatform().hasSecuritySettings());
    askAgainButton.setVisible(waiting);
    removeButton.setVisible(checked && status.countPresent() > 0);

    for (auto* button : {&checkAgainButton, &securityButton, &askAgainButton, &removeButton, &closeButton})
        button->setEnabled(!busy);

    // Showing or hiding a child does not lay out its parent again, so the row is arranged anew
    // here.
    resized();
}

void StatusView::askAgain()
{
    // The order matters: while a job runs, the test stops at isBusy, and the lock that job may
    // hold is not overwritten. Without a lock the request is not made.
    if (isBusy() || (runLock = takeRunLock("asking macOS to load the driver")) == nullptr)
        return;

    juce::WeakReference<StatusView> view(this);
    loadJob = std::make_unique<LoadRequestJob>(
        [view](const InstallResult& result)
        {
            if (view != nullptr)
                view->loadAnswered(result);
        });
    loadJob->startThread();
    updateButtons();
}

void StatusView::loadAnswered(const InstallResult& result)
{
    loadJob = nullptr;
    runLock = nullptr;

    if (!result.succeeded)
        showErrorBox(result.message);

    if (onDriverChanged != nullptr)
        onDriverChanged();

    startCheck();
}

void StatusView::confirmRemoval()
{
    // Looks for the parts anew instead of using the last status, so the question lists what is
    // there now. When nothing is found, no question is asked.
    auto items = Removal::findItems();

    if (isBusy() || items.isEmpty())
        return;

    juce::WeakReference<StatusView> view(this);
    // The box is not waited for: the call returns at once and the answer comes later, when the
    // window may be closed. Only the answer 1, the "Remove" button, goes on.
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
    // isBusy is asked again, since a job may have started while the question stood open.
    if (isBusy() || (runLock = takeRunLock("removing the driver")) == nullptr)
        return;

    juce::WeakReference<StatusView> view(this);
    removalJob = std::make_unique<RemovalJob>(
        [view](const RemovalResult& result)
        {
            if (view != nullptr)
                view->removalFinished(result);
        });
    removalJob->startThread();
    headingLabel.setText(juce::String::fromUTF8("Removing the driver\xe2\x80\xa6"),
                         juce::dontSendNotification);
    updateButtons();
}

void StatusView::removalFinished(const RemovalResult& result)
{
    removalJob = nullptr;
    runLock = nullptr;

    if (!result.succeeded)
    {
        showErrorBox(result.message);
    }
    else
    {
        juce::WeakReference<StatusView> view(this);
        // This box is not waited for either, so the new check below starts while it is open. If
        // the window is closed before the answer, view.get() is null and the restart is still
        // requested, unlike the removal, which needs the view.
        juce::AlertWindow::showOkCancelBox(juce::MessageBoxIconType::QuestionIcon, "Driver Removed",
                                           result.message, "Restart", "Later", this,
                                           juce::ModalCallbackFunction::create(
                                               [view](int answer)
                                               {
                                                   if (answer == 1)
                                                       Wizard::requestRestartAndQuit(
                                                           view.get(),
                                                           "The driver was removed. Please restart your "
                                                           "computer yourself.");
                                               }));
    }

    if (onDriverChanged != nullptr)
        onDriverChanged();

    startCheck();
}
