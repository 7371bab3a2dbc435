/*
 * Runs the installation as a job and shows its steps, the package's signer and how it ended.
 * startInstallation() takes the run lock before it starts the job, and a non-null job marks a run
 * in progress. Steps and signer reach the page through onMessageThread(), so the labels change on
 * the message thread only. showStep() remembers the latest step, from which jobFinished() says
 * where a failed run stopped. After a success the result goes to onInstalled and "Next >" is
 * clicked for the user; a failure leaves Try Again.
 */
#include "window/pages/RunInstallPage.h"

#include "engine/base/InstallLog.h"
#include "engine/image/InstallerImage.h"
#include "platform/Platform.h"
#include "window/Boxes.h"
#include "window/Dialogs.h"
#include "window/ReportSaving.h"
#include "window/TextFit.h"
#include "window/Wizard.h"
#include "window/pages/PageSupport.h"

RunInstallPage::RunInstallPage()
{
    title = "Run Installation";

    addChildComponent(statusLabel);
    statusLabel.setJustificationType(juce::Justification::topLeft);
    statusLabel.setMinimumHorizontalScale(1.0f);
    statusLabel.setDescription("What the installation is doing now.");

    addChildComponent(signerLabel);
    signerLabel.setJustificationType(juce::Justification::topLeft);
    signerLabel.setMinimumHorizontalScale(1.0f);
    signerLabel.setDescription("Who signed the installer package.");

    addChildComponent(progressBar);
    progressBar.setTitle("Installation progress");
    progressBar.setDescription("Shown while the installation runs.");

    addChildComponent(showLogButton);
    showLogButton.setDescription("Opens the installation log, which tells what each step did.");
    showLogButton.onClick = [] { getPlatform().openDocument(InstallLog::getDefaultFile()); };
    keepFocusOnClick(showLogButton);

    addChildComponent(tryAgainButton);
    tryAgainButton.setDescription("Runs the installation again.");
    tryAgainButton.onClick = [this]
    {
        allowUntrusted = false; // each try asks again
        startInstallation();
    };
    keepFocusOnClick(tryAgainButton);
}

RunInstallPage::~RunInstallPage()
{
    // The job goes before the lock, so the lock is held for as long as the job exists.
    job = nullptr;
    runLock = nullptr;
}

void RunInstallPage::resized()
{
    // The step (as high as its text), the progress bar or, once it ended, the buttons in its place, then
    // who signed the package.
    WizardPage::resized();
    auto width = juce::jmax(0, getWidth() - 16);
    // Never lower than one row of 24, so the bar and the buttons below keep their place while the
    // text is short or empty.
    auto statusHeight = juce::jmax(24, TextFit::heightFor(statusLabel, width));
    statusLabel.setBounds(8, 40, width, statusHeight);
    auto y = 40 + statusHeight + 8;
    progressBar.setBounds(8, y, width, 24);
    auto logWidth = juce::jmin(juce::jmax(100, TextFit::widthFor(showLogButton)), width);
    showLogButton.setBounds(8, y, logWidth, 24); // where the progress bar was
    // Try Again takes the left edge when the log button is hidden. Beside a log button 100 wide it
    // starts at 116, and on a page 600 wide it may then grow to 476, which ends at the right
    // margin.
    auto againX = showLogButton.isVisible() ? 8 + logWidth + 8 : 8;
    tryAgainButton.setBounds(
        againX, y,
        juce::jmin(juce::jmax(100, TextFit::widthFor(tryAgainButton)), juce::jmax(0, width + 8 - againX)),
        24);
    y += 24 + 8;
    // Cut off at the page's bottom margin when the text needs more height than is left.
    signerLabel.setBounds(
        8, y, width, juce::jmax(0, juce::jmin(TextFit::heightFor(signerLabel, width), getHeight() - 8 - y)));
}

// Coming to the page is what starts the run; there is no start button. Coming back to it starts
// another, unless one is still going.
void RunInstallPage::didAppear()
{
    WizardPage::didAppear();
    startInstallation();
}

void RunInstallPage::startInstallation()
{
    // A second start during a run does nothing, so the running job and its lock are not replaced.
    if (job != nullptr)
        return;

    // Cleared before the lock is tried, so an earlier success does not survive the early return
    // below.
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

    // Results, steps and the signer come back through a pointer that knows when the page has gone.
    InstallOptions options;
    options.allowUntrusted = allowUntrusted;
    options.image = installerImage;
    options.onChecked = onMessageThread(this, &RunInstallPage::showSigner);
    // The job has to be stored before showStep() below, which ignores steps while job is null.
    job = startJob<InstallJob>(this, &RunInstallPage::jobFinished,
                               onMessageThread(this, &RunInstallPage::showStep), options);

    succeeded = false;
    showLogButton.setVisible(false);
    tryAgainButton.setVisible(false);
    progressBar.setVisible(true);
    statusLabel.setVisible(true);
    // The signer of an earlier try is hidden until this run's check reports its own.
    signerLabel.setVisible(false);
    // Steps from the job are posted to the message thread and so arrive after this function
    // returns. "Checking" therefore comes first and cannot overwrite a later step.
    showStep(InstallStep::checking);

    if (auto* wizard = findParentComponentOfClass<Wizard>())
        wizard->updateButtons();
}

void RunInstallPage::showStep(InstallStep step)
{
    // A step that was posted just before the end can arrive after jobFinished(). It is dropped, so
    // it does not replace the closing text.
    if (job == nullptr)
        return;

    currentStep = step;
    setStatus(describeStep(step));
}

void RunInstallPage::setStatus(const juce::String& text)
{
    statusLabel.setText(text, juce::dontSendNotification);
    // The text may wrap to another number of lines, which moves everything below it.
    resized();
    progressBar.setTooltip(text); // what a screen reader reads as its help (no tooltip window is shown)

    if (isShowing())
        juce::AccessibilityHandler::postAnnouncement(
            text, juce::AccessibilityHandler::AnnouncementPriority::medium);
}

void RunInstallPage::showSigner(const PackageSignature& signature)
{
    signerLabel.setText(signature.describePlainly(), juce::dontSendNotification);
    signerLabel.setVisible(true);
    resized();
}

void RunInstallPage::askToInstallUntrusted(const InstallResult& result)
{
    // Return and Escape both keep it from being installed; only a click on "Install Anyway" goes on.
    auto text = (result.signature.has_value() ? result.signature->describePlainly() : juce::String()) +
                "\n\nInstall it only if you know where this disk image came from. The driver runs inside "
                "macOS, with full access to this Mac.";
    BoxRequest box{"Install an Unverified Package?", text, juce::MessageBoxIconType::WarningIcon};
    box.choices = {{"Install Anyway", 1}, {"Don't Install", 0}};
    box.over = this;

    juce::Component::SafePointer<RunInstallPage> page(this);
    showBox(box,
            [page](int answer)
            {
                if (page == nullptr || answer != 1)
                    return;

                // Set before the start, because startInstallation() copies it into the job's
                // options. Try Again clears it, so consent given here does not carry over to that
                // button's run.
                page->allowUntrusted = true;
                page->startInstallation();
            });
}

const juce::String RunInstallPage::notAuthorizedText =
    "Nothing was installed: the administrator's password was not given. Click Try Again when you are ready.";

const juce::String RunInstallPage::noVolumeText = juce::String::fromUTF8(
    "The installer disk image is not open: go back and click Download, or Choose Disk Image\xe2\x80\xa6.");

void RunInstallPage::askForTheImage()
{
    // No dead end: the box says where the image comes from, and "Go Back" leads there.
    BoxRequest box{
        "Error",
        juce::String::fromUTF8(
            "Installer disk image not mounted\n\nGo back to the download page and click Download, or "
            "Choose Disk Image\xe2\x80\xa6 if you have the driver installer's disk image (") +
            InstallerImage::imageName + ") already."};
    // Only answer 1 leaves the page. With 0, which is also the result set for Escape, the page
    // stays as it is, with Try Again there.
    box.choices = {{"OK", 0}, {"Go Back", 1}};
    box.escapeResult = 0;
    box.over = this;
    juce::Component::SafePointer<RunInstallPage> page(this);
    showBox(box,
            [page](int answer)
            {
                if (answer != 1 || page == nullptr)
                    return;

                if (auto* wizard = page->findParentComponentOfClass<Wizard>())
                    wizard->goBackTo(downloadPageIndex);
            });
}

void RunInstallPage::jobFinished(const InstallResult& result)
{
    // Cleared first, because a new start is refused while job is set. The result is still read
    // further down, so it must not be owned by the job.
    job = nullptr;
    runLock = nullptr;
    progressBar.setVisible(false);
    auto* wizard = findParentComponentOfClass<Wizard>();
    // Stored before the wizard's buttons are updated and before the click on "Next >" is handled.
    succeeded = result.succeeded();

    if (!succeeded)
    {
        // Set before setStatus(), whose layout places Try Again according to whether this button
        // is visible. It stays hidden when there is no log file to open.
        showLogButton.setVisible(InstallLog::getDefaultFile().existsAsFile());
        tryAgainButton.setVisible(true);

        if (result.outcome == InstallResult::Outcome::notAuthorized)
        {
            setStatus(notAuthorizedText); // the user's own choice, not an error: no box
        }
        else if (result.volumeMissing)
        {
            setStatus(noVolumeText);
            askForTheImage();
        }
        else
        {
            // A run that ends before it reports a step counts as stopped while checking, the step
            // that startInstallation() sets.
            setStatus(describeStop(currentStep));

            // An untrusted package leads to a question and not to an error box, since the user may
            // still choose to install it.
            if (result.outcome == InstallResult::Outcome::untrusted)
                askToInstallUntrusted(result);
            else
                showStepErrorBox(result.message);
        }
    }
    else if (wizard != nullptr)
    {
        // The last page follows macOS's answer; the click moves there once the buttons allow it.
        if (onInstalled != nullptr)
            onInstalled(result);

        // triggerClick() only posts the click, so updateButtons() below runs before it is handled.
        // A click that reaches a disabled button would do nothing.
        wizard->nextButton.triggerClick();
    }

    if (wizard != nullptr)
        wizard->updateButtons();
}
