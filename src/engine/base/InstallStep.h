#pragma once

#include "engine/text/Word.h"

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

/** What each step does, as the page names it. */
inline constexpr Word<InstallStep> stepActions[] = {
    {InstallStep::checking, "Checking the installer package"},
    {InstallStep::approving, "Waiting for administrator approval"},
    {InstallStep::copying, "Copying the installer package"},
    {InstallStep::expanding, "Expanding the package"},
    {InstallStep::extracting, "Extracting the driver files"},
    {InstallStep::installing, "Installing the driver files"},
    {InstallStep::loading, "Asking macOS to load the driver"},
};

/** Each step's word in the administrator scripts' step lines and failure results ("@vantrel step copying",
    "@vantrel result failed expanding 1"). */
inline constexpr Word<InstallStep> scriptStepWords[] = {
    {InstallStep::checking, "checking"},     {InstallStep::approving, "approving"},
    {InstallStep::copying, "copying"},       {InstallStep::expanding, "expanding"},
    {InstallStep::extracting, "extracting"}, {InstallStep::installing, "installing"},
    {InstallStep::loading, "loading"},
};

/** What a step does, as the page names it: "Copying the installer package". */
juce::String describeAction(InstallStep step);

/** "Copying the installer package…" and so on. */
juce::String describeStep(InstallStep step);

/** "The installation stopped while copying the installer package." and so on. */
juce::String describeStop(InstallStep step);
