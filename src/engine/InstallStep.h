#pragma once

#include <juce_core/juce_core.h>

/** The installation's steps, in order, as the user is shown them. */
enum class InstallStep
{
    copying,
    expanding,
    extracting,
    approving,
    installing,
    loading
};

/** What a step does, as the page names it: "Copying the installer package". */
juce::String describeAction(InstallStep step);

/** "Copying the installer package…" and so on. */
juce::String describeStep(InstallStep step);

/** "The installation stopped while copying the installer package." and so on. */
juce::String describeStop(InstallStep step);
