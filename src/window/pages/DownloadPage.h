#pragma once

#include "engine/base/RunLock.h"
#include "engine/jobs/DownloadJob.h"
#include "window/WizardPage.h"

/** Second page: fetches the driver disk image, showing its progress, and on success moves the wizard
    past the mount page. While it downloads, "Cancel" stays usable. */
class DownloadPage : public WizardPage
{
public:
    DownloadPage();
    ~DownloadPage() override;

    bool isBusy() override { return job != nullptr; }
    bool canCancelWhileBusy() override { return true; }
    void resized() override;

    /** What the progress bar says now. */
    const juce::String& getProgressText() const { return progressText; }

    juce::TextButton downloadButton{"Download"};
    juce::TextButton chooseButton{juce::String::fromUTF8("Choose Disk Image\xe2\x80\xa6")};
    juce::ProgressBar progressBar{progressValue};

    /** Called with the disk image once the system has opened it and its volume is there (the wizard tells
        the installation page: that image's own volume is the one it installs from). */
    std::function<void(const juce::File&)> onImageOpened;

private:
    /** Downloads the image, or, given a file the user chose, opens that instead. */
    void startDownload(const juce::File& chosenImage = {});
    void chooseImage();
    void showProgress(const DownloadJob::Progress& progress);
    void setProgress(double value, const juce::String& text);
    void jobFinished(const ImageOutcome& outcome);

    double progressValue = 0.0;
    juce::String progressText;
    juce::int64 shownBytes = 0;
    std::unique_ptr<RunLock> runLock;
    std::unique_ptr<DownloadJob> job;
};
