#pragma once

#include "platform/ToolInput.h"
#include "platform/ToolRun.h"

#include <functional>
#include <juce_core/juce_core.h>

/** The one way the program acts as administrator: a tool run with administrator rights. The native
    platforms run it through the privileged runner (PrivilegedRunner.h); the simulated Mac runs the real
    script against its sandbox. Inert: nothing runs (a default ToolRun, notStarted). */
class PrivilegedRun
{
public:
    virtual ~PrivilegedRun() = default;

    /** Runs tool as administrator after the user has approved it in the system's dialog, and waits for it
        to end. started is called (on the calling thread) once the approval was given and the tool runs;
        onLine with each line the tool writes, as it comes; input, when given, is sent to the tool's
        standard input once it asks for it (ToolInput). Never call it on the message thread. */
    virtual ToolRun runWithPermissions(const juce::String& /*tool*/, const juce::StringArray& /*args*/,
                                       const std::function<void()>& /*started*/,
                                       const LineCallback& /*onLine*/, const ToolInput& /*input*/ = {})
    {
        return {};
    }
};
