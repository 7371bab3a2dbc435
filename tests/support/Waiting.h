#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Looks at done every few milliseconds until it holds, for what another thread or process brings about
    (off the message loop: runUntil in TestSupport.h runs that); false when timeoutMs ran out first. */
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;

    while (!done())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return done();

        juce::Thread::sleep(5);
    }

    return true;
}
