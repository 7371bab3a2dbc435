#pragma once

#include "window/WizardPage.h"

/** Third page: asks the user to mount the disk image by hand. */
class MountPagePage : public WizardPage
{
public:
    MountPagePage();
};
