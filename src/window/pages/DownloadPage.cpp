/*
 * Gets the driver installer's disk image, by download or from a copy the user picks, and moves the
 * wizard on once it is opened. Both buttons lead to startDownload, which takes the run lock and
 * starts the job. showProgress turns the job's reports into the bar's text, and jobFinished puts
 * the page back in order and shows an error box where one is due. A set job means that work is
 * running, and it blocks a second start.
 */
#include "window/pages/DownloadPage.h"

#include "engine/image/InstallerImage.h"
#include "window/Dialogs.h"
#include "window/TextFit.h"
#include "window/Wizard.h"
#include "window/pages/PageSupport.h"

DownloadPage::DownloadPage()
{
    title = "Download Driver Installer";
    text = juce::String("You must first download the driver installer from Avid's website. You can do it "
                        "manually by navigating to ") +
           "https://avid.secure.force.com/pkb/articles/download/Digi-002-003-Drivers" +
           " in a browser and downloading version 11.1.5. Or this utility can download it for you if you "
           "click the Download button.";

    addAndMakeVisible(downloadButton);
    downloadButton.setBounds(8, 120, 100, 24);
    downloadButton.onClick = [this] { startDownload(); };
    downloadButton.setDescription("Downloads the driver installer disk image from Avid and opens it.");
    keepFocusOnClick(downloadButton);

    addAndMakeVisible(chooseButton);
    // Begins 8 pixels after the first button (8 + 100 + 8), and grows past 150 when its text needs
    // more.
    chooseButton.setBounds(116, 120, juce::jmax(150, TextFit::widthFor(chooseButton)), 24);
    chooseButton.onClick = [this] { chooseImage(); };
    chooseButton.setDescription("Opens a copy of the driver installer disk image that you already have.");
    keepFocusOnClick(chooseButton);

    addChildComponent(progressBar);
    progressBar.setTitle("Download progress");
    progressBar.setDescription("How much of the driver installer has been downloaded.");
}

DownloadPage::~DownloadPage()
{
    // The job is deleted before the lock is let go, so the lock covers the job's whole life.
    job = nullptr;
    runLock = nullptr;
}

void DownloadPage::resized()
{
    WizardPage::resized();
    // The buttons end at 120 + 24 = 144, and the bar follows 8 pixels below.
    progressBar.setBounds(8, 152, juce::jmax(0, getWidth() - 16), 24);
}

void DownloadPage::chooseImage()
{
    if (job != nullptr)
        return;

    juce::Component::SafePointer<DownloadPage> page(this);
    askForFile("Choose the driver installer's disk image (" + juce::String(InstallerImage::imageName) + ")",
               "*.dmg",
               [page](const juce::File& chosen)
               {
                   // An empty File must not get through: startDownload would take it as the order
                   // to download.
                   if (page != nullptr && chosen != juce::File())
                       page->startDownload(chosen);
               });
}

void DownloadPage::startDownload(const juce::File& chosenImage)
{
    if (job != nullptr)
        return;

    runLock = takeRunLock(chosenImage == juce::File() ? "downloading the driver installer"
                                                      : "opening the driver installer");

    // Nothing on the page has changed yet, so it stays usable when the lock is refused.
    if (runLock == nullptr)
        return;

    DownloadTask task;
    task.chosenImage = chosenImage;
    job = startJob<DownloadJob>(this, &DownloadPage::jobFinished,
                                onMessageThread(this, &DownloadPage::showProgress), DownloadLimits(), task);

    // Without this, a second try's first reports would lie below the count of the one before, and
    // showProgress would drop them.
    shownBytes = 0;
    setProgress(-1.0, chosenImage == juce::File() ? juce::String("Connecting...")
                                                  : withEllipsis("Checking the disk image"));
    progressBar.setVisible(true);
    downloadButton.setEnabled(false);
    chooseButton.setEnabled(false);

    // The wizard asks a page for its state only in updateButtons(), so it has to be told of the
    // change.
    if (auto* wizard = findParentComponentOfClass<Wizard>())
        wizard->updateButtons();
}

void DownloadPage::showProgress(const DownloadJob::Progress& progress)
{
    // A report may still arrive after jobFinished has cleared job; it must not touch the bar then.
    if (job == nullptr)
        return;

    using Phase = DownloadJob::Progress::Phase;

    // Handled before the byte count is compared, so this phase is shown whatever its report says
    // was received.
    if (progress.phase == Phase::opening)
        return setProgress(-1.0, withEllipsis("Opening the disk image"));

    // Reports come from two threads; one that arrives late never moves the bar back.
    if (progress.received < shownBytes)
        return;

    shownBytes = progress.received;
    auto size = juce::File::descriptionOfSizeInBytes(progress.received);

    // Without a known total there is no share to show, and the division below would have no valid
    // divisor.
    if (progress.total <= 0)
        return setProgress(-1.0, size + " received");

    // 50,000,000 of 200,000,000 bytes gives 0.25: a bar a quarter full, and "25%" in its text.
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
    // Both are cleared before the wizard moves on, so the steps that follow find no job here and
    // the lock free.
    job = nullptr;
    runLock = nullptr;
    progressBar.setVisible(false);
    auto* wizard = findParentComponentOfClass<Wizard>();
    using Kind = ImageOutcome::Kind;

    switch (outcome.kind)
    {
    case Kind::opened:
        if (onImageOpened != nullptr)
            onImageOpened(outcome.image);

        // Past the mount page, whose only step is done, to the pre-check page.
        if (wizard != nullptr)
        {
            // The clicks are only posted, and are handled after this method returns. By then
            // updateButtons() below has run with job cleared, and the second click acts on the
            // page that the first one brought up.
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
    // Ends without a box; the page just becomes usable again.
    case Kind::cancelled:
        break;
    }

    // Reached after success too, so that a user who comes back to this page can start again.
    downloadButton.setEnabled(true);
    chooseButton.setEnabled(true);

    if (wizard != nullptr)
        wizard->updateButtons();
}
