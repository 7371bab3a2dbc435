#include "window/pages/PreCheckPage.h"

#include "engine/image/InstallerImage.h"
#include "window/TextFit.h"

PreCheckPage::PreCheckPage()
{
    title = "Ready To Install";
    text = "This utility will copy the Avid 003/002 driver files to your system. You will need to allow it "
           "using your account password. Click the Next button to run the installation.";

    addChildComponent(noImageLabel);
    noImageLabel.setJustificationType(juce::Justification::topLeft);
    noImageLabel.setMinimumHorizontalScale(1.0f);
    noImageLabel.setText(juce::String::fromUTF8("The installer disk image is not open yet. Go back and click "
                                                "Download, or Choose Disk Image\xe2\x80\xa6 if you have it "
                                                "already, then come back here."),
                         juce::dontSendNotification);
}

void PreCheckPage::didAppear()
{
    WizardPage::didAppear();

    // Only a note: the volume may still be mounted by hand, and the installation step checks it itself.
    noImageLabel.setVisible(!isDMGMounted());
}

void PreCheckPage::resized()
{
    WizardPage::resized();
    auto width = juce::jmax(0, getWidth() - 16);
    noImageLabel.setBounds(8, 128, width, TextFit::heightFor(noImageLabel, width));
}
