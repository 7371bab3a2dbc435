#pragma once

#include <juce_core/juce_core.h>

/** The installation's steps, in order, as the user is shown them: the program checks the package, then
    (once the administrator approved) root copies, expands and extracts it in a folder of its own and
    installs from there. */
enum class InstallStep
{
    checking,
    approving,
    copying,
    expanding,
    extracting,
    installing,
    loading
};

/** What a step does, as the page names it: "Copying the installer package". */
juce::String describeAction(InstallStep step);

/** "Copying the installer package…" and so on. */
juce::String describeStep(InstallStep step);

/** "The installation stopped while copying the installer package." and so on. */
juce::String describeStop(InstallStep step);
