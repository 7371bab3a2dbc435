#include "platform/AppleTools.h"

#include "EngineGuard.h" // last: stops the build when a window header came before

juce::StringArray loadedKextCommand(const juce::String& bundleIdentifier, KextTool tool)
{
    if (tool == KextTool::kextload)
        return {"/usr/sbin/kextstat", "-l", "-b", bundleIdentifier};

    return {"/usr/bin/kmutil", "showloaded", "--list-only", "--bundle-identifier", bundleIdentifier};
}
