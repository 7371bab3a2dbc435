#pragma once

#include "engine/base/RunLock.h"
#include "engine/jobs/InstallJob.h"
#include "window/WizardPage.h"

/** Fifth page: runs the installation each time it appears, showing its steps and, before the
    administrator is asked, who signed the installer package; moves on to the last page only after a
    success, handing it macOS's answer to the load request. A package that is not signed, or whose signer
    macOS does not trust, is installed only when the user chooses so in a question whose default is not
    to. After a failure it names the step that stopped, offers the log and another try, and does not let
    the user on. */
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
    juce::Label signerLabel; // who signed the package, once it was checked
    juce::ProgressBar progressBar{progressValue};
    juce::TextButton showLogButton{"Show Log"};
    juce::TextButton tryAgainButton{"Try Again"};

    /** What the page says when the administrator's password was not given (no error box), and when there
        was no installer volume (its box then offers the way back). */
    static const juce::String notAuthorizedText, noVolumeText;

    /** The download page's place in the wizard, where "Go Back" leads. */
    static constexpr int downloadPageIndex = 1;

    /** Called after a successful installation, with its result (the wizard hands it to the last page). */
    std::function<void(const InstallResult&)> onInstalled;

    /** The disk image that the download page had the system open: the installation takes that image's own
        volume. None (the user opened the image by hand): a volume of the user's own image. */
    void setInstallerImage(const juce::File& image) { installerImage = image; }

private:
    void startInstallation();
    void showStep(InstallStep step);
    void setStatus(const juce::String& text);
    void jobFinished(const InstallResult& result);
    void showSigner(const PackageSignature& signature);
    void askToInstallUntrusted(const InstallResult& result);
    void askForTheImage();

    double progressValue = -1.0; // a bar without a known end
    InstallStep currentStep = InstallStep::checking;
    bool succeeded = false;
    bool allowUntrusted = false; // the user chose to install a package that is not signed or not trusted
    juce::File installerImage;
    std::unique_ptr<RunLock> runLock;
    std::unique_ptr<InstallJob> job;
};
