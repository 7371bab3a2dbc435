#pragma once

#include "WizardPage.h"

/** The installer volume: the first folder directly in the volumes folder whose name contains
    "Avid 003 Family", ignoring case; a default File when there is none. Keeps no state; any thread. */
juce::File findInstallerVolume();

/** True when the driver installer's volume is mounted. Keeps no state; safe on any thread. */
bool isDMGMounted();

/** A background job: a thread named after its task that reports one result text to the message thread
    through its callback. Deleting a job waits for its thread to end before the callback is released. */
class BackgroundJob : public juce::Thread
{
public:
    using Callback = std::function<void(const juce::String&)>;

    BackgroundJob(const juce::String& threadName, Callback callbackToUse);
    ~BackgroundJob() override;

protected:
    /** Posts a call of the callback with text to the message thread; returns at once. */
    void post(const juce::String& text);

private:
    const Callback callback;
};

/** Installs the driver from the mounted installer volume; reports "success" or a failure message. */
class InstallJob : public BackgroundJob
{
public:
    explicit InstallJob(Callback callback);

    void run() override;

    void ok(const juce::String& text) { post(text); }
    void fail(const juce::String& text) { post(text); }

    /** The text of the install script that copies the files from extractionFolder into the system. */
    static juce::String buildScript(const juce::File& extractionFolder);
};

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

/** Second page: fetches the driver disk image. */
class DownloadPage : public WizardPage
{
public:
    DownloadPage();

    juce::TextButton downloadButton{"Download"};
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
