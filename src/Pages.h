#pragma once

#include "WizardPage.h"

/** The installer volume: the first folder directly in the volumes folder whose name contains
    "Avid 003 Family", ignoring case; a default File when there is none. Keeps no state; any thread. */
juce::File findInstallerVolume();

/** True when the driver installer's volume is mounted. Keeps no state; safe on any thread. */
bool isDMGMounted();

/** A background job: a thread named after its task that reports one result text to the message thread
    through its callback. Each job's own destructor waits for its thread to end, so that run() never
    outlives the object it runs on, nor the callback it reports through. */
class BackgroundJob : public juce::Thread
{
public:
    using Callback = std::function<void(const juce::String&)>;

    BackgroundJob(const juce::String& threadName, Callback callbackToUse);

protected:
    /** Posts a call of the callback with text to the message thread; returns at once. */
    void post(const juce::String& text);

private:
    const Callback callback;
};

/** Downloads the driver disk image into the temporary folder, has the system open (mount) it and waits
    for the installer volume; reports an empty text on success, else a message for the user. The image
    is read in chunks, reported through progress, and written beside its final name until complete.
    Deleting the job stops a download at once and waits only for that. */
class DownloadJob : public BackgroundJob, private juce::Thread::Listener
{
public:
    /** Called on the job's thread with the bytes received so far and the total (-1 when unknown). */
    using Progress = std::function<void(juce::int64 received, juce::int64 total)>;

    explicit DownloadJob(Callback callback, Progress progress = {});
    ~DownloadJob() override;

    void run() override;

    void ok() { post({}); }
    void fail(const juce::String& message) { post(message); }

    static constexpr const char* imageName = "003_Family_11.1.5.dmg";

private:
    enum class Outcome
    {
        saved,
        downloadFailed,
        saveFailed
    };

    Outcome download(const juce::File& target);
    Outcome save(juce::InputStream& stream, const juce::File& target);
    std::unique_ptr<juce::InputStream> open(const juce::URL& address);
    void setWebStream(juce::WebInputStream* stream);
    bool readFailed(juce::InputStream& stream) const;
    void exitSignalSent() override;

    const Progress progress;
    juce::CriticalSection streamLock;
    juce::WebInputStream* webStream = nullptr;
};

/** Installs the driver from the mounted installer volume; reports "success" or a failure message. */
class InstallJob : public BackgroundJob
{
public:
    explicit InstallJob(Callback callback);
    ~InstallJob() override;

    void run() override;

    void ok(const juce::String& text) { post(text); }
    void fail(const juce::String& text) { post(text); }

    /** The text of the install script that copies the files from extractionFolder into the system. */
    static juce::String buildScript(const juce::File& extractionFolder);
};

/** text with the characters that a shell still reads inside double quotes (", $, ` and \) escaped. */
juce::String escapeInDoubleQuotes(const juce::String& text);

/** Shows an asynchronous "Error" box with the message and an "OK" button. */
void showErrorBox(const juce::String& message);

/** First page: introduces the utility and lets the user on only on macOS 10.15 or later with an Intel
    processor, the program not running under translation. */
class IntroductionPage : public WizardPage
{
public:
    IntroductionPage();
    bool willNext() override;

private:
    static juce::String describeProcessor();
};

/** Second page: fetches the driver disk image, showing its progress, and on success moves the wizard
    past the mount page. */
class DownloadPage : public WizardPage
{
public:
    DownloadPage();
    ~DownloadPage() override;

    bool isBusy() override { return job != nullptr; }
    void resized() override;

    /** What the progress bar says now. */
    const juce::String& getProgressText() const { return progressText; }

    juce::TextButton downloadButton{"Download"};
    juce::ProgressBar progressBar{progressValue};

private:
    void startDownload();
    void showProgress(juce::int64 received, juce::int64 total);
    void setProgress(double value, const juce::String& text);
    void jobFinished(const juce::String& message);

    double progressValue = 0.0;
    juce::String progressText;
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

/** Fifth page: runs the installation each time it appears, and moves on to the last page on success. */
class RunInstallPage : public WizardPage
{
public:
    RunInstallPage();
    ~RunInstallPage() override;

    bool isBusy() override { return job != nullptr; }
    void didAppear() override;

private:
    void jobFinished(const juce::String& result);

    std::unique_ptr<InstallJob> job;
};

/** Last page: the driver is installed; offers the restart. */
class RestartPage : public WizardPage
{
public:
    RestartPage();
    bool canBack() override { return false; }
};
