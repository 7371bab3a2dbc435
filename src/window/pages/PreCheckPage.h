#pragma once

#include "window/WizardPage.h"

/** Fourth page: the installation comes next. */
class PreCheckPage : public WizardPage
{
public:
    PreCheckPage();
    void didAppear() override;
};
