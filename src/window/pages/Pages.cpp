/*
 * Gives the wizard's pages their texts and controls, and runs the work behind them. The pages that
 * download, install or ask macOS to load the driver share one pattern: return if a job is held,
 * take the run lock, start a job, and get its result in jobFinished, which drops job and lock
 * before it touches a control. Progress and step reports come separately, through onMessageThread,
 * and are ignored once the job pointer is null. When a job starts or ends, the page has the Wizard
 * above it update its buttons. An installation's result leaves its page through onInstalled.
 */
#include "window/pages/Pages.h"

#include "engine/AfterRestart.h"
#include "engine/InstallLog.h"
#include "engine/SystemCheck.h"
#include "engine/administrator/AdministratorRecord.h"
#include "engine/image/InstallerImage.h"
#include "engine/status/DriverStatus.h"
#include "platform/Platform.h"
#include "window/Dialogs.h"
#include "window/StatusView.h"
#include "window/Wizard.h"

IntroductionPage::IntroductionPage()
{
    title = "Introduction";
    text = "This utility helps install the Avid 003/002 driver on Mac OS Intel systems running Catalina and "
           "later. Avid's driver installer is not compatible with Catalina and later, but the driver can be "
           "manually installed. This utility performs the manual steps for you to make it simpler for you.";

    // Added without being shown: refreshDriverLine decides on each look whether the label and the
    // button appear.
    addChildComponent(driverLabel);
    driverLabel.setJustificationType(juce::Justification::centredLeft);

    addChildComponent(statusButton);
    statusButton.setDescription("Shows whether the driver is installed and loaded, and whether the interface "
                                "is seen; also removes the driver.");
    statusButton.setMouseClickGrabsKeyboardFocus(false);
    statusButton.onClick = [this]
    {
        // The callback holds a SafePointer, which turns null when the page is deleted, so a late
        // call does nothing. The refresh is needed because the driver can be removed from that
        // view.
        juce::Component::SafePointer<IntroductionPage> page(this);
        StatusView::show(this,
                         [page]
                         {
                             if (page != nullptr)
                                 page->refreshDriverLine();
                         });
    };
}

void IntroductionPage::didAppear()
{
    WizardPage::didAppear();
    refreshDriverLine();

    // Once a start: a run as administrator that ended while no copy of the program was there to say how
    // (it was closed or killed meanwhile). Said here once, and written into the log.
    if (std::exchange(lastRunLooked, true))
        return;

    // Without an unreported run there is no box. The box is asynchronous, so the page goes on
    // appearing while it is open.
    if (auto run = AdministratorRecord::takeUnreportedRun())
    {
        juce::AlertWindow::showMessageBoxAsync(
            juce::MessageBoxIconType::QuestionIcon, lastRunTitle,
            run->describe() + "\n\nVantrel was closed before it could tell you. The log has the details: " +
                InstallLog::getDefaultFile().getFullPathName() + ".",
            "OK");
    }
}

void IntroductionPage::refreshDriverLine()
{
    // Three outcomes, taking four files as an example: four present reads as installed, with the
    // version if one is known; one to three as partly installed; none leaves the line empty, which
    // hides both the label and the button below.
    auto files = DriverStatus::checkFiles();
    auto present = files.countPresent();
    juce::String line;

    if (present == (int)files.items.size())
        line = files.describeVersion().isNotEmpty()
                   ? "The driver is installed (version " + files.describeVersion() + ")."
                   : juce::String("The driver is installed.");
    else if (present > 0)
        line = "The driver is partly installed.";

    driverLabel.setText(line, juce::dontSendNotification);
    driverLabel.setVisible(line.isNotEmpty());
    statusButton.setVisible(line.isNotEmpty());
}

void IntroductionPage::resized()
{
    WizardPage::resized();
    // At a width of 500 the button is 124 wide and starts at 368, and the label runs from 8 to
    // 360, which leaves a gap of 8. At a width of 100 the button shrinks to 84 and the label to
    // nothing; the jmax calls keep a width from going negative.
    auto buttonWidth = juce::jmin(124, juce::jmax(0, getWidth() - 16));
    driverLabel.setBounds(8, 128, juce::jmax(0, getWidth() - 24 - buttonWidth), 24);
    statusButton.setBounds(getWidth() - 8 - buttonWidth, 128, buttonWidth, 24);
}

bool IntroductionPage::willNext()
{
    // The system is checked on each call rather than once for the page, and the same verdict gives
    // both the message and the return value, so a refusal comes with its reason.
    auto verdict = checkSystem();

    if (!verdict.isAccepted())
        showErrorBox(verdict.message);

    return verdict.isAccepted();
}

namespace
{
/** Text with a closing "…" (the texts here are ASCII but for it). */
juce::String withEllipsis(const char* text)
{
    // A juce::String made from a plain char pointer expects ASCII, so the ellipsis has to go
    // through fromUTF8 as its three bytes.
    return juce::String(text) + juce::String::fromUTF8("\xe2\x80\xa6");
}

/** A function for a job's thread that hands its value to the page's method on the message thread, and
    drops it when the page has gone by then. */
template <typename PageType, typename Value>
std::function<void(Value)> onMessageThread(PageType* page, void (PageType::*method)(Value))
{
    // Value may be a const reference, as it is for the download's progress. The queued lambda
    // therefore keeps a decayed copy of its own, because the job's object may have changed or gone
    // by the time the message thread gets to it.
    return [page = juce::Component::SafePointer<PageType>(page), method](Value value)
    {
        juce::MessageManager::callAsync(
            [page, method, copy = std::decay_t<Value>(value)]
            {
                // Tested on the message thread, where components are deleted, so the page cannot
                // vanish between this test and the call.
                if (page != nullptr)
                    (page.getComponent()->*method)(copy);
            });
    };
}

/** Buttons that a click does not focus: Return then keeps meaning "Next >" after a click elsewhere. */
void keepFocusOnClick(juce::Button& button)
{
    button.setMouseClickGrabsKeyboardFocus(false);
}
} // namespace

DownloadPage::DownloadPage()
{
    title = "Download Driver Installer";
    text = juce::String("You must first download the driver installer from Avid's website. You can do it "
                        "manually by navigating to ") +
           "https://avid.secure.force.com/pkb/articles/download/Digi-002-003-Drivers" +
           " in a browser and downloading version 11.1.5. Or this utility can download it for you if you "
           "click the Download button.";

    addAndMakeVisible(downloadButton);
    // The two buttons do not depend on the page's width, so they are placed once, here: 8 + 100 +
    // 8 puts the second at 116. The progress bar stretches with the page and is placed in resized.
    downloadButton.setBounds(8, 120, 100, 24);
    downloadButton.onClick = [this] { startDownload(); };
    downloadButton.setDescription("Downloads the driver installer disk image from Avid and opens it.");
    keepFocusOnClick(downloadButton);

    addAndMakeVisible(chooseButton);
    chooseButton.setBounds(116, 120, 150, 24);
    chooseButton.onClick = [this] { chooseImage(); };
    chooseButton.setDescription("Opens a copy of the driver installer disk image that you already have.");
    keepFocusOnClick(chooseButton);

    addChildComponent(progressBar);
    progressBar.setTitle("Download progress");
    progressBar.setDescription("How much of the driver installer has been downloaded.");
}

DownloadPage::~DownloadPage()
{
    // The job goes first, so that the lock is still held while the job is being torn down and no
    // other copy can begin in between.
    job = nullptr;
    runLock = nullptr;
}

void DownloadPage::resized()
{
    WizardPage::resized();
    progressBar.setBounds(8, 152, juce::jmax(0, getWidth() - 16), 24);
}

void DownloadPage::chooseImage()
{
    // No file is asked for while a job runs; startDownload would turn the choice down anyway.
    if (job != nullptr)
        return;

    juce::Component::SafePointer<DownloadPage> page(this);
    chooseFile("Choose the driver installer's disk image (" + juce::String(InstallerImage::imageName) + ")",
               "*.dmg",
               [page](const juce::File& chosen)
               {
                   // An empty file means that nothing was chosen. It must not be passed on,
                   // because startDownload takes an empty file as the request to download the
                   // image.
                   if (page != nullptr && chosen != juce::File())
                       page->startDownload(chosen);
               });
}

void DownloadPage::startDownload(const juce::File& chosenImage)
{
    if (job != nullptr)
        return;

    // The lock is taken before the job exists, and its text names the work according to whether an
    // image was chosen.
    runLock = takeRunLock(chosenImage == juce::File() ? "downloading the driver installer"
                                                      : "opening the driver installer");

    // Nothing on the page has changed yet, so giving up here leaves both buttons usable for
    // another try.
    if (runLock == nullptr)
        return;

    DownloadTask task;
    task.chosenImage = chosenImage;
    // The result goes to jobFinished and progress to showProgress. Progress is queued for the
    // message thread, so no report can be handled before this method has finished setting up the
    // page.
    job = startJob<DownloadJob>(this, &DownloadPage::jobFinished,
                                onMessageThread(this, &DownloadPage::showProgress), DownloadLimits(), task);

    // Back to zero for each attempt. If an earlier one had stopped at 5,000,000 bytes,
    // showProgress would otherwise drop the new one's reports as late until they passed that
    // number.
    shownBytes = 0;
    setProgress(-1.0, chosenImage == juce::File() ? juce::String("Connecting...")
                                                  : withEllipsis("Checking the disk image"));
    progressBar.setVisible(true);
    downloadButton.setEnabled(false);
    chooseButton.setEnabled(false);

    if (auto* wizard = findParentComponentOfClass<Wizard>())
        wizard->updateButtons();
}

void DownloadPage::showProgress(const DownloadJob::Progress& progress)
{
    // A report that was queued before the job ended can still arrive after jobFinished; it must
    // not write over the page's state.
    if (job == nullptr)
        return;

    using Phase = DownloadJob::Progress::Phase;

    // Opening has no byte count to show, so this phase skips the check for late reports and leaves
    // shownBytes alone.
    if (progress.phase == Phase::opening)
        return setProgress(-1.0, withEllipsis("Opening the disk image"));

    // Reports come from two threads; one that arrives late never moves the bar back.
    if (progress.received < shownBytes)
        return;

    shownBytes = progress.received;
    auto size = juce::File::descriptionOfSizeInBytes(progress.received);

    // The full size is not known, so only the received amount is shown. Returning here also keeps
    // a total of zero out of the division below.
    if (progress.total <= 0)
        return setProgress(-1.0, size + " received");

    // 30,000,000 of 120,000,000 bytes gives 0.25, shown as 25%. The casts matter: a division of
    // whole numbers would give 0 until the very end.
    auto fraction = (double)progress.received / (double)progress.total;
    setProgress(fraction, size + " of " + juce::File::descriptionOfSizeInBytes(progress.total) + " (" +
                              juce::String(juce::roundToInt(fraction * 100.0)) + "%)");
}

void DownloadPage::setProgress(double value, const juce::String& text)
{
    // A negative value shows a bar without a known end.
    progressValue = value;
    progressText = text;
    progressBar.setTextToDisplay(text);
    progressBar.setTooltip(text); // what a screen reader reads as its help (no tooltip window is shown)
}

void DownloadPage::jobFinished(const ImageOutcome& outcome)
{
    // Cleared before anything else: late progress reports are dropped from here on, and
    // startDownload can run again.
    job = nullptr;
    runLock = nullptr;
    progressBar.setVisible(false);
    // Null when the page is not inside a Wizard; the outcome is then still shown, but no page is
    // turned.
    auto* wizard = findParentComponentOfClass<Wizard>();
    using Kind = ImageOutcome::Kind;

    switch (outcome.kind)
    {
    case Kind::opened:
        // Past the mount page, whose only step is done, to the pre-check page.
        if (wizard != nullptr)
        {
            // triggerClick only posts the click, so both clicks are handled after this method has
            // returned, with the buttons already updated below.
            wizard->nextButton.triggerClick();
            wizard->nextButton.triggerClick();
        }
        break;
    case Kind::downloadFailed:
        showErrorBox(outcome.download.describe());
        break;
    case Kind::notADiskImage:
        showErrorBox(outcome.headline() + "\n\nChoose the driver installer's disk image, " +
                     InstallerImage::imageName + ".");
        break;
    case Kind::notMounted:
        showErrorBox(outcome.headline());
        break;
    // No box here: a cancelled job is not an error to report.
    case Kind::cancelled:
        break;
    }

    // Enabled again after every outcome, success included, so that a user who comes back to this
    // page can fetch or choose an image once more.
    downloadButton.setEnabled(true);
    chooseButton.setEnabled(true);

    if (wizard != nullptr)
        wizard->updateButtons();
}

// Only text: nothing here looks whether the image is mounted. After DownloadPage has opened the
// image itself, its two clicks lead past this page.
MountPagePage::MountPagePage()
{
    title = "Mount Driver DMG";
    text = "Next, you must mount the driver installer disk image file named '003_Family_11.1.5.dmg.' "
           "Double-click the driver installer file to mount it.";
}

// The password is announced here because the next page starts the installation as soon as it
// appears, without another click.
PreCheckPage::PreCheckPage()
{
    title = "Ready To Install";
    text = "This utility will copy the Avid 003/002 driver files to your system. You will need to allow it "
           "using your account password. Click the Next button to run the installation.";
}

void PreCheckPage::didAppear()
{
    WizardPage::didAppear();

    // Only a look: the volume may be mounted later, and the installation step checks it itself.
    [[maybe_unused]] auto mounted = isDMGMounted();
}

RunInstallPage::RunInstallPage()
{
    title = "Run Installation";

    // All four controls start hidden. startInstallation shows the label and the bar, and
    // jobFinished swaps the bar for the buttons when the installation fails.
    addChildComponent(statusLabel);
    statusLabel.setJustificationType(juce::Justification::centredLeft);
    statusLabel.setDescription("What the installation is doing now.");

    addChildComponent(progressBar);
    progressBar.setTitle("Installation progress");
    progressBar.setDescription("Shown while the installation runs.");

    addChildComponent(showLogButton);
    showLogButton.setDescription("Opens the installation log, which tells what each step did.");
    showLogButton.onClick = [] { getPlatform().openDocument(InstallLog::getDefaultFile()); };
    keepFocusOnClick(showLogButton);

    addChildComponent(tryAgainButton);
    tryAgainButton.setDescription("Runs the installation again.");
    tryAgainButton.onClick = [this] { startInstallation(); };
    keepFocusOnClick(tryAgainButton);
}

RunInstallPage::~RunInstallPage()
{
    // Same order as in DownloadPage: the lock outlives the job, so the driver stays reserved until
    // the job is gone.
    job = nullptr;
    runLock = nullptr;
}

void RunInstallPage::resized()
{
    WizardPage::resized();
    auto width = juce::jmax(0, getWidth() - 16);
    statusLabel.setBounds(8, 40, width, 24);
    progressBar.setBounds(8, 72, width, 24);
    showLogButton.setBounds(8, 72, juce::jmin(100, width), 24); // where the progress bar was
    // The second button starts at 8 + 100 + 8 = 116. With a width of 150 there are 150 - 108 = 42
    // left for it, and below 108 it shrinks to nothing.
    tryAgainButton.setBounds(116, 72, juce::jmin(100, juce::jmax(0, width - 108)), 24);
}

void RunInstallPage::didAppear()
{
    WizardPage::didAppear();
    // Appearing is what starts the installation, so coming back to this page after a finished run
    // starts another one. While a job is held, the call does nothing.
    startInstallation();
}

void RunInstallPage::startInstallation()
{
    if (job != nullptr)
        return;

    // Reset before the lock is asked for, so that an earlier success does not stand when this
    // attempt cannot even begin.
    succeeded = false;
    runLock = takeRunLock("installing the driver");

    if (runLock == nullptr)
    {
        // Another copy is at it: this page waits to be tried again.
        setStatus("Another copy of Vantrel is busy with the driver.");
        statusLabel.setVisible(true);
        progressBar.setVisible(false);
        tryAgainButton.setVisible(true);

        if (auto* wizard = findParentComponentOfClass<Wizard>())
            wizard->updateButtons();

        return;
    }

    // Results and steps come back through a pointer that knows when the page has gone.
    job = startJob<InstallJob>(this, &RunInstallPage::jobFinished,
                               onMessageThread(this, &RunInstallPage::showStep));

    succeeded = false;
    showLogButton.setVisible(false);
    tryAgainButton.setVisible(false);
    progressBar.setVisible(true);
    statusLabel.setVisible(true);
    // The first step is set by hand instead of waiting for a report, so jobFinished has a step to
    // name even if the job stops early. It must come after job is set, since showStep returns
    // without one.
    showStep(InstallStep::copying);

    if (auto* wizard = findParentComponentOfClass<Wizard>())
        wizard->updateButtons();
}

void RunInstallPage::showStep(InstallStep step)
{
    // Drops a step that arrives after the end, which would otherwise replace the closing status
    // with one that reads as still running.
    if (job == nullptr)
        return;

    // Kept for jobFinished, which tells from it where the installation stopped.
    currentStep = step;
    setStatus(describeStep(step));
}

void RunInstallPage::setStatus(const juce::String& text)
{
    statusLabel.setText(text, juce::dontSendNotification);
    progressBar.setTooltip(text); // what a screen reader reads as its help (no tooltip window is shown)

    // Spoken only while the page is on screen, so that a hidden page does not talk over the one in
    // use.
    if (isShowing())
        juce::AccessibilityHandler::postAnnouncement(
            text, juce::AccessibilityHandler::AnnouncementPriority::medium);
}

void RunInstallPage::jobFinished(const InstallResult& result)
{
    // With the job gone, showStep ignores late reports and the "try again" button can start a new
    // run.
    job = nullptr;
    runLock = nullptr;
    progressBar.setVisible(false);
    auto* wizard = findParentComponentOfClass<Wizard>();
    // Set before updateButtons is called below, so that the wizard's buttons are updated with this
    // run's result in place.
    succeeded = result.succeeded();

    if (!succeeded)
    {
        setStatus(describeStop(currentStep));
        // Offered only if the log file exists, as there would be nothing to open otherwise.
        showLogButton.setVisible(InstallLog::getDefaultFile().existsAsFile());
        tryAgainButton.setVisible(true);
        showErrorBox(result.message);
    }
    else if (wizard != nullptr)
    {
        // The last page follows macOS's answer; the click moves there once the buttons allow it.
        if (onInstalled != nullptr)
            onInstalled(result);

        // The click is only posted here, which is why updateButtons can follow it and still be in
        // time.
        wizard->nextButton.triggerClick();
    }

    if (wizard != nullptr)
        wizard->updateButtons();
}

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
    // Ticked without a notification, so that building the page does not add the login item;
    // didAppear does that when the page is reached.
    afterRestartToggle.setToggleState(true, juce::dontSendNotification);
    afterRestartToggle.setDescription(
        "Starts Vantrel once at the next login to say whether the driver works.");
    afterRestartToggle.onClick = [this]
    {
        if (afterRestartToggle.getToggleState())
            AfterRestart::add();
        else
            AfterRestart::remove();
    };

    addAndMakeVisible(approvalLabel);
    approvalLabel.setJustificationType(juce::Justification::topLeft);
    approvalLabel.setMinimumHorizontalScale(1.0f); // wrapped, never squeezed
    approvalLabel.setDescription("What macOS answered when it was asked to load the driver, and what to do.");

    addChildComponent(securityButton);
    securityButton.setDescription("Opens the system's security settings, where blocked system software is "
                                  "allowed. The installer stays open.");
    securityButton.onClick = [] { openSecuritySettings(); };
    keepFocusOnClick(securityButton);

    addChildComponent(askAgainButton);
    askAgainButton.setDescription("Asks macOS again to load the driver, as administrator, so that the Allow "
                                  "button comes back in the security settings.");
    askAgainButton.onClick = [this] { askAgain(); };
    keepFocusOnClick(askAgainButton);

    addChildComponent(showLogButton);
    showLogButton.setDescription("Opens the installation log, which tells what macOS answered.");
    showLogButton.onClick = [] { getPlatform().openDocument(InstallLog::getDefaultFile()); };
    keepFocusOnClick(showLogButton);

    addAndMakeVisible(statusButton);
    statusButton.setDescription("Shows whether the driver is installed and loaded, and whether the interface "
                                "is seen.");
    statusButton.onClick = [this] { StatusView::show(this); };
    keepFocusOnClick(statusButton);

    // Brings the texts and buttons into a matching state before macOS has answered. The page has
    // no width yet, so the buttons get none either until resized runs.
    showLoadAnswer({});
}

RestartPage::~RestartPage()
{
    job = nullptr;
    runLock = nullptr;
}

void RestartPage::didAppear()
{
    WizardPage::didAppear();
    // The answer may have come while the page was hidden, when it could not be announced. Showing
    // it again on arrival lets it be read out.
    showLoadAnswer(answer);

    // The login item is there whenever the user restarts, with the button or otherwise.
    if (afterRestartToggle.getToggleState())
        AfterRestart::add();
}

void RestartPage::showLoadAnswer(const LoadAnswer& newAnswer)
{
    // Kept for the next appearance and for a failed request. The argument can be this very member,
    // as didAppear and jobFinished pass it, so the assignment must stand being given itself.
    answer = newAnswer;
    auto advice = Guidance::forLoadAnswer(answer);
    using Action = Guidance::Action;

    // A failure must not read as a success: the page's own text says what did not work.
    text = answer.kind == LoadAnswer::Kind::couldNotLoad ? notLoadedText : installedText;
    // The label is set as well as text, because an answer can change while the page is already on
    // screen.
    textLabel.setText(text, juce::dontSendNotification);
    approvalLabel.setText(advice.text, juce::dontSendNotification);
    securityButton.setVisible(advice.offers(Action::openSecuritySettings));
    askAgainButton.setVisible(advice.offers(Action::askAgain));
    showLogButton.setVisible(advice.offers(Action::showLog));
    // Must come after the visibility is set, because the row is packed from the visible buttons
    // only.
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

    for (auto* button : {&securityButton, &askAgainButton, &showLogButton, &statusButton})
    {
        if (!button->isVisible())
            continue;

        // With all four visible and a page width of 500, right is 492: the buttons start at 8,
        // 196, 304 and 412, and the last one gets the remaining 80 instead of 124. Once x has
        // passed right, the width is 0 rather than negative.
        auto width = juce::jmin(button == &securityButton ? 180
                                : button == &statusButton ? 124
                                                          : 100,
                                juce::jmax(0, right - x));
        button->setBounds(x, 232, width, 24);
        x += width + 8;
    }

    afterRestartToggle.setBounds(8, 264, juce::jmax(0, right - 8), 24);
}

void RestartPage::askAgain()
{
    if (job != nullptr)
        return;

    runLock = takeRunLock("asking macOS to load the driver");

    // Without the lock the page stays as it was, with the earlier answer and the button still
    // there.
    if (runLock == nullptr)
        return;

    job = startJob<LoadRequestJob>(this, &RestartPage::jobFinished);

    // Disabled, not hidden, so the row does not shift while the request runs; jobFinished enables
    // it again.
    askAgainButton.setEnabled(false);
    approvalLabel.setText(withEllipsis("Asking macOS again to load the driver"), juce::dontSendNotification);

    if (auto* wizard = findParentComponentOfClass<Wizard>())
        wizard->updateButtons();
}

void RestartPage::jobFinished(const InstallResult& result)
{
    job = nullptr;
    runLock = nullptr;
    askAgainButton.setEnabled(true);

    if (result.succeeded())
    {
        showLoadAnswer(result.load);
    }
    else
    {
        // A failed request brings no new answer, so the earlier one is put back in place of the
        // "Asking macOS" note before the box opens.
        showLoadAnswer(answer);
        showErrorBox(result.message);
    }

    if (auto* wizard = findParentComponentOfClass<Wizard>())
        wizard->updateButtons();
}
