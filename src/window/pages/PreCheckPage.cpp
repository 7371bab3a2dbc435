#include "window/pages/PreCheckPage.h"

PreCheckPage::PreCheckPage()
{
    title = "Ready To Install";
    text = "This utility will copy the Avid 003/002 driver files to your system. You will need to allow it "
           "using your account password. Click the Next button to run the installation.";
}

void PreCheckPage::didAppear()
{
    WizardPage::didAppear();

    // No look for the volume here: the installation step finds it itself, from the system's list of
    // attached disk images, which a tool answers (never asked on the message thread).
}
