#include "engine/base/InstallStep.h"

#include "EngineGuard.h" // last: stops the build when a window header came before

juce::String describeAction(InstallStep step)
{
    switch (step)
    {
    case InstallStep::checking:
        return "Checking the installer package";
    case InstallStep::copying:
        return "Copying the installer package";
    case InstallStep::expanding:
        return "Expanding the package";
    case InstallStep::extracting:
        return "Extracting the driver files";
    case InstallStep::approving:
        return "Waiting for administrator approval";
    case InstallStep::installing:
        return "Installing the driver files";
    case InstallStep::loading:
        return "Asking macOS to load the driver";
    }

    return {};
}

juce::String describeStep(InstallStep step)
{
    return describeAction(step) + juce::String::fromUTF8("\xe2\x80\xa6");
}

juce::String describeStop(InstallStep step)
{
    auto action = describeAction(step);
    return "The installation stopped while " + action.substring(0, 1).toLowerCase() + action.substring(1) +
           ".";
}
