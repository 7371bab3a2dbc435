#include "window/pages/RunInstallPage.h"

#include "engine/InstallLog.h"
#include "platform/Platform.h"
#include "window/Dialogs.h"
#include "window/ReportSaving.h"
#include "window/Wizard.h"
#include "window/pages/PageSupport.h"

RunInstallPage::RunInstallPage()
{
    title = "Run Installation";

    addChildComponent(statusLabel);
    statusLabel.setJustificationType(juce::Justification::centredLeft);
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
    signerLabel.setBounds(8, 104, width, 64);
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

    // Results, steps and the signer come back through a pointer that knows when the page has gone.
    InstallOptions options;
    options.allowUntrusted = allowUntrusted;
    options.image = installerImage;
    options.onChecked = onMessageThread(this, &RunInstallPage::showSigner);
    job = startJob<InstallJob>(this, &RunInstallPage::jobFinished,
                               onMessageThread(this, &RunInstallPage::showStep), options);

    succeeded = false;
    showLogButton.setVisible(false);
    tryAgainButton.setVisible(false);
    progressBar.setVisible(true);
    statusLabel.setVisible(true);
    signerLabel.setVisible(false);
    showStep(InstallStep::checking);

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

void RunInstallPage::showSigner(const PackageSignature& signature)
{
    signerLabel.setText(signature.describe(), juce::dontSendNotification);
    signerLabel.setVisible(true);
}

void RunInstallPage::askToInstallUntrusted(const InstallResult& result)
{
    // Return and Escape both keep it from being installed; only a click on "Install Anyway" goes on.
    auto text = (result.signature.has_value() ? result.signature->describe() : juce::String()) +
                "\n\nInstall it only if you know where this disk image came from. The driver runs inside "
                "macOS, with full access to this Mac.";
    auto* box =
        new juce::AlertWindow("Install an Unverified Package?", text, juce::MessageBoxIconType::WarningIcon);
    box->addButton("Don't Install", 0, juce::KeyPress(juce::KeyPress::returnKey),
                   juce::KeyPress(juce::KeyPress::escapeKey));
    box->addButton("Install Anyway", 1);

    juce::Component::SafePointer<RunInstallPage> page(this);
    box->enterModalState(true,
                         juce::ModalCallbackFunction::create(
                             [page](int answer)
                             {
                                 if (page == nullptr || answer != 1)
                                     return;

                                 page->allowUntrusted = true;
                                 page->startInstallation();
                             }),
                         true);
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

        if (result.outcome == InstallResult::Outcome::untrusted)
            askToInstallUntrusted(result);
        else
            showStepErrorBox(result.message);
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
