#include "Pages.h"

#include "Platform.h"
#include "Wizard.h"

namespace
{
constexpr int macOSType = 0x0100;
constexpr int32_t arm64CpuType = 0x0100000C;

bool readValue(const char* name, int32_t& value)
{
    value = 0;
    return getPlatform().readSystemValue(name, value);
}

bool isArm(int32_t cpuType)
{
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
    return findInstallerVolume() != juce::File();
}

BackgroundJob::BackgroundJob(const juce::String& threadName, Callback callbackToUse)
    : juce::Thread(threadName), callback(std::move(callbackToUse))
{
}

void BackgroundJob::post(const juce::String& text)
{
    juce::MessageManager::callAsync([callbackCopy = callback, text] { callbackCopy(text); });
}

juce::String escapeInDoubleQuotes(const juce::String& text)
{
    juce::String escaped;

    for (auto c : text)
    {
        if (c == '"' || c == '$' || c == '`' || c == '\\')
            escaped << '\\';

        escaped << juce::String::charToString(c);
    }

    return escaped;
}

void showErrorBox(const juce::String& message)
{
    juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::QuestionIcon, "Error", message, "OK",
                                           nullptr, nullptr);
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

juce::String IntroductionPage::describeProcessor()
{
    int32_t cpuType = 0;
    auto cpuRead = readValue("hw.cputype", cpuType);

    if (!cpuRead)
        cpuType = 0;

    juce::String description = !cpuRead ? "unknown CPU" : isArm(cpuType) ? "Apple Silicon" : "Intel";
    description << " (hw.cputype=0x" << juce::String::toHexString((uint32_t)cpuType).paddedLeft('0', 8)
                << ")";

    int32_t translated = 0;

    if (readValue("sysctl.proc_translated", translated) && translated == 1)
        description << ", running under Rosetta";

    return description;
}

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
    addChildComponent(progressBar);
}

DownloadPage::~DownloadPage()
{
    job = nullptr;
}

void DownloadPage::resized()
{
    WizardPage::resized();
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
        [page = Page(this)](juce::int64 received, juce::int64 total)
        {
            juce::MessageManager::callAsync(
                [page, received, total]
                {
                    if (page != nullptr)
                        page->showProgress(received, total);
                });
        });
    newJob->startThread();
    job = std::move(newJob);

    setProgress(-1.0, "Connecting...");
    progressBar.setVisible(true);
    downloadButton.setEnabled(false);

    if (auto* wizard = findParentComponentOfClass<Wizard>())
        wizard->updateButtons();
}

void DownloadPage::showProgress(juce::int64 received, juce::int64 total)
{
    if (job == nullptr)
        return;

    auto size = juce::File::descriptionOfSizeInBytes(received);

    if (total <= 0)
        return setProgress(-1.0, size + " received");

    auto fraction = (double)received / (double)total;
    setProgress(fraction, size + " of " + juce::File::descriptionOfSizeInBytes(total) + " (" +
                              juce::String(juce::roundToInt(fraction * 100.0)) + "%)");
}

void DownloadPage::setProgress(double value, const juce::String& text)
{
    // A negative value shows a bar without a known end.
    progressValue = value;
    progressText = text;
    progressBar.setTextToDisplay(text);
}

void DownloadPage::jobFinished(const juce::String& message)
{
    job = nullptr;
    progressBar.setVisible(false);
    auto* wizard = findParentComponentOfClass<Wizard>();

    if (message.isNotEmpty())
    {
        showErrorBox(message);
    }
    else if (wizard != nullptr)
    {
        // Past the mount page, whose only step is done, to the pre-check page.
        wizard->nextButton.triggerClick();
        wizard->nextButton.triggerClick();
    }

    downloadButton.setEnabled(true);

    if (wizard != nullptr)
        wizard->updateButtons();
}

DownloadJob::DownloadJob(Callback callback, Progress progressToReport)
    : BackgroundJob("downloadJob", std::move(callback)), progress(std::move(progressToReport))
{
    addListener(this);
}

DownloadJob::~DownloadJob()
{
    // Stopping cancels a read that is waiting for the server (exitSignalSent), then waits for run().
    stopThread(-1);
    removeListener(this);
}

void DownloadJob::exitSignalSent()
{
    const juce::ScopedLock lock(streamLock);

    if (webStream != nullptr)
        webStream->cancel();
}

void DownloadJob::run()
{
    auto& system = getPlatform();
    auto target = system.getTemporaryFolder().getChildFile(imageName);
    target.getParentDirectory().createDirectory();

    switch (download(target))
    {
    case Outcome::downloadFailed:
        return fail("Unable to download driver.");
    case Outcome::saveFailed:
        return fail("Failed saving driver.");
    case Outcome::saved:
        break;
    }

    if (target.exists())
        system.openDocument(target);

    for (int i = 0; i < 29 && !threadShouldExit(); ++i)
    {
        if (isDMGMounted())
            break;

        wait(100);
    }

    if (isDMGMounted())
        ok();
    else
        fail("Unable to mount driver DMG.");
}

void DownloadJob::setWebStream(juce::WebInputStream* stream)
{
    const juce::ScopedLock lock(streamLock);
    webStream = stream;
}

std::unique_ptr<juce::InputStream> DownloadJob::open(const juce::URL& address)
{
    if (address.isLocalFile())
        return address.getLocalFile().createInputStream();

    auto stream = std::make_unique<juce::WebInputStream>(address, false);
    stream->withNumRedirectsToFollow(5);
    setWebStream(stream.get());

    auto connected = !threadShouldExit() && stream->connect(nullptr);
    auto status = stream->getStatusCode();

    // An answer other than 2xx is an error page, not the image.
    if (connected && !threadShouldExit() && status >= 200 && status <= 299)
        return stream;

    setWebStream(nullptr);
    return nullptr;
}

bool DownloadJob::readFailed(juce::InputStream& stream) const
{
    if (threadShouldExit())
        return true;

    auto* web = dynamic_cast<juce::WebInputStream*>(&stream);
    return web != nullptr && web->isError();
}

DownloadJob::Outcome DownloadJob::download(const juce::File& target)
{
    auto stream = open(getPlatform().getDownloadAddress());

    if (stream == nullptr)
        return Outcome::downloadFailed;

    auto outcome = save(*stream, target);
    setWebStream(nullptr);
    return outcome;
}

DownloadJob::Outcome DownloadJob::save(juce::InputStream& stream, const juce::File& target)
{
    // Written beside the target under a hidden name, and moved into place only when complete: a failed
    // download never destroys an earlier image, and no partial file stands under the final name.
    juce::TemporaryFile partial(target, juce::TemporaryFile::useHiddenFile);

    {
        auto out = partial.getFile().createOutputStream();

        if (out == nullptr)
            return Outcome::saveFailed;

        auto total = stream.getTotalLength();
        juce::int64 received = 0;
        auto lastReport = juce::Time::getMillisecondCounter();
        constexpr int chunkSize = 32768;
        juce::HeapBlock<char> buffer(chunkSize);

        for (;;)
        {
            auto got = stream.read(buffer, chunkSize);

            if (got <= 0 || readFailed(stream))
                break;

            if (!out->write(buffer, (size_t)got))
                return Outcome::saveFailed;

            received += got;
            auto now = juce::Time::getMillisecondCounter();

            if (progress != nullptr && now - lastReport >= 100)
            {
                progress(received, total);
                lastReport = now;
            }
        }

        // Cut short, broken off, or nothing at all: not an image.
        if (readFailed(stream) || received == 0 || (total >= 0 && received != total))
            return Outcome::downloadFailed;

        if (progress != nullptr)
            progress(received, total);

        out->flush();

        if (out->getStatus().failed())
            return Outcome::saveFailed;
    }

    return partial.overwriteTargetFileWithTemporary() ? Outcome::saved : Outcome::saveFailed;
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

RunInstallPage::RunInstallPage()
{
    title = "Run Installation";
}

RunInstallPage::~RunInstallPage()
{
    job = nullptr;
}

void RunInstallPage::didAppear()
{
    WizardPage::didAppear();

    // The result comes back through a pointer that knows when the page has gone.
    auto newJob = std::make_unique<InstallJob>(
        [page = juce::Component::SafePointer<RunInstallPage>(this)](const juce::String& result)
        {
            if (page != nullptr)
                page->jobFinished(result);
        });
    newJob->startThread();
    job = std::move(newJob);

    if (auto* wizard = findParentComponentOfClass<Wizard>())
        wizard->updateButtons();
}

void RunInstallPage::jobFinished(const juce::String& result)
{
    job = nullptr;
    auto* wizard = findParentComponentOfClass<Wizard>();

    if (result != "success")
        showErrorBox(result);
    else if (wizard != nullptr)
        wizard->nextButton.triggerClick();

    if (wizard != nullptr)
        wizard->updateButtons();
}

InstallJob::InstallJob(Callback callback) : BackgroundJob("installJob", std::move(callback)) {}

InstallJob::~InstallJob()
{
    // The installation is not interrupted: waits for it to end, authentication dialog included.
    stopThread(-1);
}

void InstallJob::run()
{
    auto& system = getPlatform();
    auto volume = findInstallerVolume();

    auto work = system.getTemporaryFolder().getChildFile("003");
    work.deleteRecursively();
    work.createDirectory();

    if (volume == juce::File() || !volume.isDirectory())
        return fail("Installer disk image not mounted");

    auto package = work.getChildFile("Avid 003 Family Installer.pkg");

    if (!volume.getChildFile("Avid 003 Family Installer.pkg").copyFileTo(package))
        return fail("Could not copy installer");

    if (!system.expandPackage(package, work.getChildFile("pkg")))
        return fail("Failed to expand package");

    auto component = work.getChildFile("pkg/com.avid.00family.macos.installer_0.pkg");
    auto extraction = component.getChildFile("Payload2");
    extraction.createDirectory();

    if (!system.extractArchive(component.getChildFile("Payload"), extraction))
        return fail("Failed to extract archive");

    auto script = work.getChildFile("script.sh");
    auto text = buildScript(extraction);
    script.replaceWithData(text.toRawUTF8(), text.getNumBytesAsUTF8());

    // "-e" on the command line: the shell ignores the script's first line when it is named as an
    // argument, and a failing copy must fail the installation.
    if (system.runWithPermissions("/bin/sh", {"-e", script.getFullPathName()}))
        ok("success");
    else
        fail("Failed to install driver");
}

juce::String InstallJob::buildScript(const juce::File& extractionFolder)
{
    auto p = escapeInDoubleQuotes(extractionFolder.getFullPathName());

    juce::String script;
    script << "#!/bin/sh -e\n";
    script << "mkdir -p \"/Library/Application Support/Avid\" \"/Library/Application Support/Digidesign\" "
              "\"/Library/Audio/MIDI Drivers\" \"/Library/Extensions\" \"/Library/LaunchAgents\"\n";
    script << "cp -R \"" << p
           << "/Library/Application Support/Avid/{F4CDDB0D-C92E-4914-82D7-178F384992DF}\" "
              "\"/Library/Application Support/Avid\"\n";
    script << "cp -R \"" << p
           << "/Library/Application Support/Digidesign/DHS\" \"/Library/Application Support/Digidesign\"\n";
    script << "cp -R \"" << p
           << "/Library/Audio/MIDI Drivers/Avid 003 Family.plugin\" \"/Library/Audio/MIDI Drivers\"\n";
    script << "spctl --add \"" << p << "/Library/Extensions/Avid00Family.kext\"\n";
    script << "cp -R \"" << p << "/Library/Extensions/Avid00Family.kext\" \"/Library/Extensions\"\n";
    script << "cp \"" << p
           << "/Library/LaunchAgents/com.avid.00family.helper.plist\" \"/Library/LaunchAgents\"\n";
    script << "cd \"/Library/Extensions\"\n";
    script << "chown -R root:wheel \"Avid00Family.kext/\"\n";
    return script;
}

RestartPage::RestartPage()
{
    title = "Installation Finished";
    text = "The driver has been installed successfully. Please restart your system. After restarting your "
           "system, connect the 003 / 002, and launch the Audio MIDI Setup application. The 003 / 002 will "
           "be listed as an audio device.";
}
