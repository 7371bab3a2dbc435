/*
 * Takes the user from the system check to the restart notice, one wizard page per stage. The
 * download and installation pages each give their work to a job held in the page's job member, and
 * isBusy() is true exactly while that member is set. Progress and step reports cross from the
 * job's threads to the message thread through onMessageThread(). When a job ends, jobFinished()
 * clears the member first, then either shows the error and stays on the page or triggers the
 * wizard's Next button.
 */
#include "Pages.h"

#include "InstallLog.h"
#include "Platform.h"
#include "Wizard.h"

namespace
{
constexpr int macOSType = 0x0100;
constexpr int32_t arm64CpuType = 0x0100000C;

// Clears value first, so a read that fails without writing leaves 0 and not the caller's earlier
// number.
bool readValue(const char* name, int32_t& value)
{
    value = 0;
    return getPlatform().readSystemValue(name, value);
}

bool isArm(int32_t cpuType)
{
    // All bits of the mask must be present, not just some. Intel's 0x01000007 shares bits with it,
    // but the AND gives 0x01000004, which differs from 0x0100000C, so it is not taken for ARM.
    return (cpuType & arm64CpuType) == arm64CpuType;
}
} // namespace

juce::File findInstallerVolume()
{
    auto folders = getPlatform().getVolumesFolder().findChildFiles(juce::File::findDirectories, false, "*");

    for (auto& folder : folders)
        if (folder.getFileName().containsIgnoreCase("Avid 003 Family"))
            return folder;

    return {};
}

bool isDMGMounted()
{
    // findInstallerVolume() returns a default File when nothing matches, so any other value means
    // a matching folder was found.
    return findInstallerVolume() != juce::File();
}

juce::String escapeInDoubleQuotes(const juce::String& text)
{
    juce::String escaped;

    for (auto c : text)
    {
        // The backslash is itself in the list; left alone, one already in the text would join with
        // the character after it. For example, a"$b becomes a\"\$b.
        if (c == '"' || c == '$' || c == '`' || c == '\\')
            escaped << '\\';

        escaped << juce::String::charToString(c);
    }

    return escaped;
}

void showErrorBox(const juce::String& message, std::function<void()> onClosed)
{
    // Stays null when there is nothing to run afterwards. Otherwise JUCE takes ownership of the
    // callback object and deletes it once the box is closed.
    juce::ModalComponentManager::Callback* callback = nullptr;

    if (onClosed != nullptr)
        callback = juce::ModalCallbackFunction::create([onClosed](int) { onClosed(); });

    juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::QuestionIcon, "Error", message, "OK",
                                           nullptr, callback);
}

IntroductionPage::IntroductionPage()
{
    title = "Introduction";
    text = "This utility helps install the Avid 003/002 driver on Mac OS Intel systems running Catalina and "
           "later. Avid's driver installer is not compatible with Catalina and later, but the driver can be "
           "manually installed. This utility performs the manual steps for you to make it simpler for you.";
}

bool IntroductionPage::willNext()
{
    auto& system = getPlatform();
    auto type = system.getOperatingSystemType();
    // The low byte of JUCE's macOS types is the version code: 0x010F gives 15 (Catalina) and
    // passes below, while 0x010E gives 14 and is refused.
    auto version = type & 0xFF;

    // A macOS type with version code 0 is a macOS newer than JUCE knows (JUCE 7.0.5 reports macOS 14
    // and later so); type 0 is a system JUCE cannot tell.
    auto systemAccepted = type == 0 || ((type & macOSType) != 0 && (version >= 15 || version == 0));

    if (!systemAccepted)
    {
        showErrorBox("macOS Catalina or later is required.\n\nDetected: " + system.getOperatingSystemName() +
                     " (0x" + juce::String::toHexString(type) + ").");
        return false;
    }

    int32_t cpuType = 0;

    // An ARM type goes straight to the error. Any other type, or one that cannot be read, is
    // refused only when the translation value reads 1, because a translated process can be told
    // that the processor is Intel. A failed read of either value therefore does not stop the user
    // by itself.
    if (!(readValue("hw.cputype", cpuType) && isArm(cpuType)))
    {
        int32_t translated = 0;

        if (!readValue("sysctl.proc_translated", translated) || translated != 1)
            return true;
    }

    showErrorBox("An Intel CPU is required. The Avid 003/002 driver is Intel only.\n\nDetected: " +
                 describeProcessor() + ".");
    return false;
}

juce::String describeProcessor()
{
    int32_t cpuType = 0;
    auto cpuRead = readValue("hw.cputype", cpuType);

    // Makes the number printed below 0x00000000 after a failed read, whatever the call left in
    // cpuType.
    if (!cpuRead)
        cpuType = 0;

    juce::String description = !cpuRead ? "unknown CPU" : isArm(cpuType) ? "Apple Silicon" : "Intel";
    // Padding to eight digits keeps the leading zero: 0x01000007 is shown as 01000007, not
    // 1000007. The unsigned cast makes the value print as a plain 32-bit pattern.
    description << " (hw.cputype=0x" << juce::String::toHexString((uint32_t)cpuType).paddedLeft('0', 8)
                << ")";

    int32_t translated = 0;

    if (readValue("sysctl.proc_translated", translated) && translated == 1)
        description << ", running under Rosetta";

    return description;
}

namespace
{
/** Text with a closing "…" (the texts here are ASCII but for it). */
juce::String withEllipsis(const char* text)
{
    return juce::String(text) + juce::String::fromUTF8("\xe2\x80\xa6");
}

/** A function for a job's thread that hands its value to the page's method on the message thread, and
    drops it when the page has gone by then. */
template <typename PageType, typename Value>
std::function<void(Value)> onMessageThread(PageType* page, void (PageType::*method)(Value))
{
    // Runs on the job's thread and only queues the call. The method takes its turn on the message
    // thread later, after whatever that thread is doing now.
    return [page = juce::Component::SafePointer<PageType>(page), method](Value value)
    {
        // Value may be a reference, as it is for showProgress(), so the lambda keeps a decayed
        // copy; the job's own object may be gone when the message is handled.
        juce::MessageManager::callAsync(
            [page, method, copy = std::decay_t<Value>(value)]
            {
                if (page != nullptr)
                    (page.getComponent()->*method)(copy);
            });
    };
}

/** Buttons that a click does not focus: Return then keeps meaning "Next >" after a click elsewhere. */
void keepFocusOnClick(juce::Button& button)
{
    button.setMouseClickGrabsKeyboardFocus(false);
}
} // namespace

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

    // Added hidden; startDownload() shows the bar and jobFinished() hides it again.
    addChildComponent(progressBar);
    progressBar.setTitle("Download progress");
    progressBar.setDescription("How much of the driver installer has been downloaded.");
}

DownloadPage::~DownloadPage()
{
    // Ends the job while the page's other members still exist.
    job = nullptr;
}

void DownloadPage::resized()
{
    WizardPage::resized();
    // The margins take 8 pixels on each side, so a page 600 wide gives a bar of 584. The lower
    // limit keeps the width from going negative before the page has a real size.
    progressBar.setBounds(8, 152, juce::jmax(0, getWidth() - 16), 24);
}

void DownloadPage::startDownload()
{
    using Page = juce::Component::SafePointer<DownloadPage>;

    auto newJob = std::make_unique<DownloadJob>(
        [page = Page(this)](const juce::String& message)
        {
            if (page != nullptr)
                page->jobFinished(message);
        },
        onMessageThread(this, &DownloadPage::showProgress));
    // Progress reports are queued for the message thread, which is busy here until this method
    // returns. None can reach showProgress() before job is set below, where it would be dropped.
    newJob->startThread();
    job = std::move(newJob);

    // Must go back to 0 for each download, or showProgress() would ignore a second attempt until
    // it passed the first one's byte count.
    shownBytes = 0;
    setProgress(-1.0, "Connecting...");
    progressBar.setVisible(true);
    // A second click would replace the running job, so the button stays off until jobFinished().
    downloadButton.setEnabled(false);

    if (auto* wizard = findParentComponentOfClass<Wizard>())
        wizard->updateButtons();
}

void DownloadPage::showProgress(const DownloadJob::Progress& progress)
{
    // A report queued before the job ended can still arrive after jobFinished(); it is dropped
    // here.
    if (job == nullptr)
        return;

    using Phase = DownloadJob::Progress::Phase;

    if (progress.phase == Phase::opening)
        return setProgress(-1.0, withEllipsis("Opening the disk image"));

    // Reports come from two threads; one that arrives late never moves the bar back.
    if (progress.received < shownBytes)
        return;

    shownBytes = progress.received;
    auto size = juce::File::descriptionOfSizeInBytes(progress.received);

    // Without a known total there is no fraction to show, and returning here also keeps the
    // division below from dividing by zero.
    if (progress.total <= 0)
        return setProgress(-1.0, size + " received");

    // For example, 5,000,000 of 20,000,000 bytes gives 0.25, shown as 25%.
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

void DownloadPage::jobFinished(const juce::String& message)
{
    // Cleared before the wizard is involved, so isBusy() is already false when updateButtons() and
    // the Next clicks are handled.
    job = nullptr;
    progressBar.setVisible(false);
    auto* wizard = findParentComponentOfClass<Wizard>();

    // An empty message means success; anything else is the error text for the user.
    if (message.isNotEmpty())
    {
        showErrorBox(message);
    }
    else if (wizard != nullptr)
    {
        // Past the mount page, whose only step is done, to the pre-check page.
        wizard->nextButton.triggerClick();
        // triggerClick() posts the click and does not run it here, so both clicks are handled
        // after updateButtons() at the end of this method.
        wizard->nextButton.triggerClick();
    }

    // Switched on after success as well, so a user who comes back to this page can download again.
    downloadButton.setEnabled(true);

    if (wizard != nullptr)
        wizard->updateButtons();
}

MountPagePage::MountPagePage()
{
    title = "Mount Driver DMG";
    text = "Next, you must mount the driver installer disk image file named '003_Family_11.1.5.dmg.' "
           "Double-click the driver installer file to mount it.";
}

PreCheckPage::PreCheckPage()
{
    title = "Ready To Install";
    text = "This utility will copy the Avid 003/002 driver files to your system. You will need to allow it "
           "using your account password. Click the Next button to run the installation.";
}

void PreCheckPage::didAppear()
{
    WizardPage::didAppear();

    // Only a look: the volume may be mounted later, and the installation step checks it itself.
    [[maybe_unused]] auto mounted = isDMGMounted();
}

// The three children start hidden: didAppear() shows the label and the bar, and jobFinished() may
// show the log button after a failure.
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
    // The log's path is looked up at each click, not when the page is built.
    showLogButton.onClick = [] { getPlatform().openDocument(InstallLog::getDefaultFile()); };
    keepFocusOnClick(showLogButton);
}

RunInstallPage::~RunInstallPage()
{
    // As in DownloadPage, the job ends before the page's other members go.
    job = nullptr;
}

void RunInstallPage::resized()
{
    WizardPage::resized();
    auto width = juce::jmax(0, getWidth() - 16);
    statusLabel.setBounds(8, 40, width, 24);
    progressBar.setBounds(8, 72, width, 24);
    showLogButton.setBounds(8, 72, 100, 24); // where the progress bar was
}

void RunInstallPage::didAppear()
{
    WizardPage::didAppear();

    // Results and steps come back through a pointer that knows when the page has gone.
    using Page = juce::Component::SafePointer<RunInstallPage>;

    auto newJob = std::make_unique<InstallJob>(
        [page = Page(this)](const juce::String& result)
        {
            if (page != nullptr)
                page->jobFinished(result);
        },
        onMessageThread(this, &RunInstallPage::showStep));
    newJob->startThread();
    job = std::move(newJob);

    // The log button and the progress bar share one place, so one is hidden whenever the other is
    // shown. This also removes the button left by an earlier failed run.
    showLogButton.setVisible(false);
    progressBar.setVisible(true);
    statusLabel.setVisible(true);
    // Has to follow the assignment of job, since showStep() does nothing without one. It also sets
    // currentStep back to copying, so a new run does not start with the step where the last one
    // stopped.
    showStep(InstallJob::Step::copying);

    if (auto* wizard = findParentComponentOfClass<Wizard>())
        wizard->updateButtons();
}

void RunInstallPage::showStep(InstallJob::Step step)
{
    // A step still queued when the job ended must not overwrite the closing status that
    // jobFinished() has set.
    if (job == nullptr)
        return;

    // Kept so that jobFinished() can name the step at which a failed run stopped.
    currentStep = step;
    setStatus(InstallJob::describe(step));
}

void RunInstallPage::setStatus(const juce::String& text)
{
    statusLabel.setText(text, juce::dontSendNotification);
    progressBar.setTooltip(text); // what a screen reader reads as its help (no tooltip window is shown)

    // Announced only while the page is on screen, so a screen reader does not speak for a hidden
    // page.
    if (isShowing())
        juce::AccessibilityHandler::postAnnouncement(
            text, juce::AccessibilityHandler::AnnouncementPriority::medium);
}

void RunInstallPage::jobFinished(const juce::String& result)
{
    job = nullptr;
    progressBar.setVisible(false);
    auto* wizard = findParentComponentOfClass<Wizard>();

    // The exact text "success" is the only good result; any other text, even an empty one, is
    // treated as a failure and shown as the error message.
    if (result != "success")
    {
        setStatus(InstallJob::describeStop(currentStep));
        // Offered only when the log file exists, so that the button has something to open.
        showLogButton.setVisible(InstallLog::getDefaultFile().existsAsFile());
        showErrorBox(result);
    }
    else if (wizard != nullptr)
    {
        // One click is enough here, since RestartPage comes next. It is posted, so it is handled
        // after the buttons are updated below.
        wizard->nextButton.triggerClick();
    }

    if (wizard != nullptr)
        wizard->updateButtons();
}

RestartPage::RestartPage()
{
    title = "Installation Finished";
    text = "The driver has been installed successfully. Please restart your system. After restarting your "
           "system, connect the 003 / 002, and launch the Audio MIDI Setup application. The 003 / 002 will "
           "be listed as an audio device.";

    addAndMakeVisible(approvalLabel);
    approvalLabel.setJustificationType(juce::Justification::topLeft);
    approvalLabel.setText(
        juce::String::fromUTF8(
            "macOS may report that system software from the driver's developer was blocked from loading. "
            "If it does, allow it in Security & Privacy (System Settings \xe2\x86\x92 Privacy & Security on "
            "macOS 13 and later), then restart your system."),
        juce::dontSendNotification);

    addChildComponent(securityButton);
    securityButton.setDescription("Opens the system's security settings, where blocked system software is "
                                  "allowed. The installer stays open.");
    securityButton.onClick = [] { getPlatform().openSecuritySettings(); };
    keepFocusOnClick(securityButton);
}

void RestartPage::didAppear()
{
    WizardPage::didAppear();
    // Asked at each appearance; the button stays hidden on a platform without such settings.
    securityButton.setVisible(getPlatform().hasSecuritySettings());
}

void RestartPage::resized()
{
    WizardPage::resized();
    auto width = juce::jmax(0, getWidth() - 16);
    approvalLabel.setBounds(8, 128, width, 64);
    // At most 200 wide, and narrower when the page has less room: a page 150 wide gives 134.
    securityButton.setBounds(8, 200, juce::jmin(200, width), 24);
}
