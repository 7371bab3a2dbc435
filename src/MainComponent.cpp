/*
 * Adds the wizard's pages in the order they are shown; DownloadPage's two Next clicks count on
 * MountPagePage coming directly after it.
 */
#include "MainComponent.h"

#include "Pages.h"

MainComponent::MainComponent()
{
    addPage(new IntroductionPage());
    addPage(new DownloadPage());
    addPage(new MountPagePage());
    addPage(new PreCheckPage());
    addPage(new RunInstallPage());
    addPage(new RestartPage());
    setSize(600, 400);
}

void MainComponent::paint(juce::Graphics& g)
{
    g.fillAll(getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId));
}
