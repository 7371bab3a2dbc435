#pragma once

#include "window/WizardPage.h"

/** Fourth page: the installation comes next. When the installer's disk image is not open yet, a note under
    the page's text says where it comes from (the download page), before the installation would find it
    missing. */
class PreCheckPage : public WizardPage
{
public:
    PreCheckPage();
    void didAppear() override;
    void resized() override;

    /** Shown while the installer volume is not mounted. */
    juce::Label noImageLabel;
};
