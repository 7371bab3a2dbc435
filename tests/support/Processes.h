#pragma once

#include "support/Waiting.h"
#include <juce_core/juce_core.h>

#include <csignal>
#include <sys/types.h>

/** Whether process pid is gone: no such process, or only its exit status is left for its parent. */
inline bool isProcessGone(pid_t pid)
{
    if (kill(pid, 0) != 0)
        return true;

    auto stat = juce::File("/proc/" + juce::String(pid) + "/stat").loadFileAsString();
    return stat.fromLastOccurrenceOf(")", false, false).trim().startsWithChar('Z');
}

/** Waits, at most 10 s, for every process to go (one killed a moment ago may still be on its way out);
    false when one is still there then. */
inline bool allProcessesGone(const juce::Array<pid_t>& pids)
{
    return waitUntil(
        [&]
        {
            for (auto pid : pids)
                if (!isProcessGone(pid))
                    return false;

            return true;
        },
        10000);
}

/** The process ids a tool printed, a line each ("pid 123"). */
inline juce::Array<pid_t> printedPids(const juce::String& output)
{
    juce::Array<pid_t> pids;

    for (auto& line : juce::StringArray::fromLines(output))
        if (line.startsWith("pid "))
            pids.add((pid_t)line.fromFirstOccurrenceOf("pid ", false, false).getIntValue());

    return pids;
}
