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

BackgroundJob::~BackgroundJob()
{
    stopThread(-1);
}

void BackgroundJob::post(const juce::String& text)
{
    juce::MessageManager::callAsync([callbackCopy = callback, text] { callbackCopy(text); });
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
    // The folder's path goes inside double quotes: the characters the shell still reads there are escaped.
    juce::String p;

    for (auto c : extractionFolder.getFullPathName())
    {
        if (c == '"' || c == '$' || c == '`' || c == '\\')
            p << '\\';
        p << juce::String::charToString(c);
    }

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
