#pragma once

#include <juce_core/juce_core.h>

/** Runs tool (a full path) with args as administrator, after the user has authenticated in the system's
    dialog, and waits for it to end. Returns true only when the tool was started and ended normally with
    exit status 0; false when authentication was refused or cancelled, the tool did not start, it ended
    with another status or was killed by a signal, or waiting for it failed. Blocks the calling thread:
    never call it on the message thread. */
bool runWithPermissions(juce::String tool, juce::StringArray args);
