#include "window/MainComponent.h"

#include "window/pages/Pages.h"

MainComponent::MainComponent()
{
    addPage(new IntroductionPage());
    auto* download = new DownloadPage();
    addPage(download);
    addPage(new MountPagePage());
    addPage(new PreCheckPage());
    auto* install = new RunInstallPage();
    auto* last = new RestartPage();
    addPage(install);
    addPage(last);

    // The last page shows macOS's answer to the installation's load request. Both pages belong to this
    // wizard and live as long as it does.
    install->onInstalled = [last](const InstallResult& result) { last->showLoadAnswer(result.load); };

    // The installation takes the volume of the disk image that the download page had the system open.
    download->onImageOpened = [install](const juce::File& image) { install->setInstallerImage(image); };
    setSize(600, 400);
}

void MainComponent::paint(juce::Graphics& g)
{
    g.fillAll(getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId));
}
