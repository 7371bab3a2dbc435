#pragma once

#include <functional>
#include <juce_core/juce_core.h>

/** A background job: a thread named after its task that reports one result text to the message thread
    through its callback. Each job's own destructor waits for its thread to end, so that run() never
    outlives the object it runs on, nor the callback it reports through. */
class BackgroundJob : public juce::Thread
{
public:
    using Callback = std::function<void(const juce::String&)>;

    BackgroundJob(const juce::String& threadName, Callback callbackToUse);

protected:
    /** Posts a call of the callback with text to the message thread; returns at once. */
    void post(const juce::String& text);

private:
    const Callback callback;
};
