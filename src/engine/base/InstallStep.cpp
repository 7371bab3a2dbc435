#include "engine/base/InstallStep.h"

#include "EngineGuard.h" // last: stops the build when a window header came before

juce::String describeAction(InstallStep step)
{
    return wordOf(stepActions, step);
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
