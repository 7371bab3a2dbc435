#pragma once

#include "DownloadJob.h"
#include "InstallJob.h"
#include "WizardPage.h"

/** The installer volume: the first folder directly in the volumes folder whose name contains
    "Avid 003 Family", ignoring case; a default File when there is none. Keeps no state; any thread. */
juce::File findInstallerVolume();

/** True when the driver installer's volume is mounted. Keeps no state; safe on any thread. */
bool isDMGMounted();

/** The processor as the system reports it: "Intel (hw.cputype=0x01000007)", "Apple Silicon (…)" or
    "unknown CPU (…)", with ", running under Rosetta" when translated. Read afresh at every call. */
juce::String describeProcessor();

/** text with the characters that a shell still reads inside double quotes (", $, ` and \) escaped. */
juce::String escapeInDoubleQuotes(const juce::String& text);

/** Shows an asynchronous "Error" box with the message and an "OK" button; onClosed, when given, runs
    once the box has been answered. */
void showErrorBox(const juce::String& message, std::function<void()> onClosed = nullptr);

/** First page: introduces the utility and lets the user on only on macOS 10.15 or later with an Intel
    processor, the program not running under translation. */
class IntroductionPage : public WizardPage
{
public:
    IntroductionPage();
    bool willNext() override;
};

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
    juce::ProgressBar progressBar{progressValue};

private:
    void startDownload();
    void showProgress(const DownloadJob::Progress& progress);
    void setProgress(double value, const juce::String& text);
    void jobFinished(const juce::String& message);

    double progressValue = 0.0;
    juce::String progressText;
    juce::int64 shownBytes = 0;
    std::unique_ptr<DownloadJob> job;
};

/** Third page: asks the user to mount the disk image by hand. */
class MountPagePage : public WizardPage
{
public:
    MountPagePage();
};

/** Fourth page: the installation comes next. */
class PreCheckPage : public WizardPage
{
public:
    PreCheckPage();
    void didAppear() override;
};

/** Fifth page: runs the installation each time it appears, showing its steps, and moves on to the last
    page on success. After a failure it names the step that failed and offers the log. */
class RunInstallPage : public WizardPage
{
public:
    RunInstallPage();
    ~RunInstallPage() override;

    bool isBusy() override { return job != nullptr; }
    void didAppear() override;
    void resized() override;

    juce::Label statusLabel;
    juce::ProgressBar progressBar{progressValue};
    juce::TextButton showLogButton{"Show Log"};

private:
    void showStep(InstallJob::Step step);
    void setStatus(const juce::String& text);
    void jobFinished(const juce::String& result);

    double progressValue = -1.0; // a bar without a known end
    InstallJob::Step currentStep = InstallJob::Step::copying;
    std::unique_ptr<InstallJob> job;
};

/** Last page: the driver is installed; tells about approving it in the system's settings and offers the
    restart. */
class RestartPage : public WizardPage
{
public:
    RestartPage();
    bool canBack() override { return false; }
    void didAppear() override;
    void resized() override;

    juce::Label approvalLabel;
    juce::TextButton securityButton{"Open Security Settings"};
};
