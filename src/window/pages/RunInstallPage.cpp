#include "window/pages/RunInstallPage.h"

#include "engine/InstallLog.h"
#include "platform/Platform.h"
#include "window/Dialogs.h"
#include "window/Wizard.h"
#include "window/pages/PageSupport.h"

RunInstallPage::RunInstallPage()
{
    title = "Run Installation";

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
    tryAgainButton.setBounds(116, 72, juce::jmin(100, juce::jmax(0, width - 108)), 24);
}

void RunInstallPage::didAppear()
{
    WizardPage::didAppear();
    startInstallation();
}

void RunInstallPage::startInstallation()
{
    if (job != nullptr)
        return;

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
    showStep(InstallStep::copying);

    if (auto* wizard = findParentComponentOfClass<Wizard>())
        wizard->updateButtons();
}

void RunInstallPage::showStep(InstallStep step)
{
    if (job == nullptr)
        return;

    currentStep = step;
    setStatus(describeStep(step));
}

void RunInstallPage::setStatus(const juce::String& text)
{
    statusLabel.setText(text, juce::dontSendNotification);
    progressBar.setTooltip(text); // what a screen reader reads as its help (no tooltip window is shown)

    if (isShowing())
        juce::AccessibilityHandler::postAnnouncement(
            text, juce::AccessibilityHandler::AnnouncementPriority::medium);
}

void RunInstallPage::jobFinished(const InstallResult& result)
{
    job = nullptr;
    runLock = nullptr;
    progressBar.setVisible(false);
    auto* wizard = findParentComponentOfClass<Wizard>();
    succeeded = result.succeeded();

    if (!succeeded)
    {
        setStatus(describeStop(currentStep));
        showLogButton.setVisible(InstallLog::getDefaultFile().existsAsFile());
        tryAgainButton.setVisible(true);
        showErrorBox(result.message);
    }
    else if (wizard != nullptr)
    {
        // The last page follows macOS's answer; the click moves there once the buttons allow it.
        if (onInstalled != nullptr)
            onInstalled(result);

        wizard->nextButton.triggerClick();
    }

    if (wizard != nullptr)
        wizard->updateButtons();
}
