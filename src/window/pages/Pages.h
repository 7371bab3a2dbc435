#pragma once

#include "engine/Guidance.h"
#include "engine/RunLock.h"
#include "engine/jobs/DownloadJob.h"
#include "engine/jobs/InstallJob.h"
#include "window/WizardPage.h"

/** First page: introduces the utility and lets the user on only on macOS 10.15 or later with an Intel
    processor, the program not running under translation. */
class IntroductionPage : public WizardPage
{
public:
    IntroductionPage();
    bool willNext() override;
    void didAppear() override;
    void resized() override;

    /** Looks again whether the driver is installed, and shows or hides the line that says so. */
    void refreshDriverLine();

    /** The title of the box that tells, once, how a run as administrator ended while the program was not
        there to see it. */
    static constexpr const char* lastRunTitle = "The last run of Vantrel";

    /** "The driver is installed (version …)." under the page's text, when any part of it is. */
    juce::Label driverLabel;
    juce::TextButton statusButton{juce::String::fromUTF8("Driver Status\xe2\x80\xa6")};

private:
    bool lastRunLooked = false;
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
    juce::TextButton chooseButton{juce::String::fromUTF8("Choose Disk Image\xe2\x80\xa6")};
    juce::ProgressBar progressBar{progressValue};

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
    page only after a success, handing it macOS's answer to the load request. After a failure it names
    the step that stopped, offers the log and another try, and does not let the user on. */
class RunInstallPage : public WizardPage
{
public:
    RunInstallPage();
    ~RunInstallPage() override;

    bool isBusy() override { return job != nullptr; }
    bool canNext() override { return succeeded; }
    void didAppear() override;
    void resized() override;

    juce::Label statusLabel;
    juce::ProgressBar progressBar{progressValue};
    juce::TextButton showLogButton{"Show Log"};
    juce::TextButton tryAgainButton{"Try Again"};

    /** Called after a successful installation, with its result (the wizard hands it to the last page). */
    std::function<void(const InstallResult&)> onInstalled;

private:
    void startInstallation();
    void showStep(InstallStep step);
    void setStatus(const juce::String& text);
    void jobFinished(const InstallResult& result);

    double progressValue = -1.0; // a bar without a known end
    InstallStep currentStep = InstallStep::copying;
    bool succeeded = false;
    std::unique_ptr<RunLock> runLock;
    std::unique_ptr<InstallJob> job;
};

/** Last page: the driver is installed. Below the page's text, a note says what macOS answered to the
    request to load the driver and what to do now, with the buttons that help: the security settings and
    another request while macOS waits for the user's approval, the log when it could not load. */
class RestartPage : public WizardPage
{
public:
    RestartPage();
    ~RestartPage() override;

    bool canBack() override { return false; }
    bool isBusy() override { return job != nullptr; }
    void didAppear() override;
    void resized() override;

    /** Shows the answer's note and buttons; when macOS could not load the driver, the page's text says so
        instead of that the driver was installed successfully. */
    void showLoadAnswer(const LoadAnswer& answer);

    /** The page's text, after a load request that macOS answered, and after one it could not answer. */
    static const juce::String installedText, notLoadedText;

    const LoadAnswer& getLoadAnswer() const { return answer; }

    juce::Label approvalLabel;
    juce::TextButton securityButton{"Open Security Settings"};
    juce::TextButton askAgainButton{"Ask Again"};
    juce::TextButton showLogButton{"Show Log"};
    juce::TextButton statusButton{juce::String::fromUTF8("Driver Status\xe2\x80\xa6")};

    /** On by default: a one-time login item starts Vantrel after the restart to say what it changed. */
    juce::ToggleButton afterRestartToggle{"Check the driver after the restart"};

private:
    void askAgain();
    void jobFinished(const InstallResult& result);
    void layOutButtons();

    LoadAnswer answer;
    std::unique_ptr<RunLock> runLock;
    std::unique_ptr<LoadRequestJob> job;
};
