#pragma once

#include "window/Wizard.h"

/** The wizard that fills the main window: the program's six pages in order, on the window's background. */
class MainComponent : public Wizard
{
public:
    MainComponent();

    void paint(juce::Graphics& g) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MainComponent)
};
