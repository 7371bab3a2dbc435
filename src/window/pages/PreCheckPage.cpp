#include "window/pages/PreCheckPage.h"

#include "engine/image/InstallerImage.h"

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
