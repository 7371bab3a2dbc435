#pragma once

#include "platform/ToolInput.h"
#include "platform/ToolRun.h"

#include <functional>
#include <juce_core/juce_core.h>

/** Runs tool (a full path) with args as administrator, after the user has approved it in the system's
    dialog, and waits for it to end. Returns true only when the tool was started and ended by itself with
    exit status 0; false when the approval was refused or cancelled, the tool did not start, it ended with
    another status or by a signal, or waiting for it failed.

    When run is given, it receives how the tool ended and what it wrote (standard output and error,
    bounded). started, when given, is called once the approval was given and the tool runs; onLine with
    each line that the tool writes, as it comes; input, when given, goes to the tool's standard input once
    the tool asks for it (ToolInput), else its standard input is /dev/null. No descriptor of the program
    reaches the tool but its standard input, output and error. Blocks the calling thread: never call it on
    the message thread. */
bool runWithPermissions(juce::String tool, juce::StringArray args, ToolRun* run = nullptr,
                        const std::function<void()>& started = nullptr, const LineCallback& onLine = nullptr,
                        const ToolInput& input = {});
