#pragma once

#include <functional>
#include <juce_events/juce_events.h>

/** A background job: a thread named after its task that reports one result to the message thread
    through its callback. Each job's own destructor waits for its thread to end, so that run() never
    outlives the object it runs on, nor the callback it reports through. */
template <typename Result> class BackgroundJob : public juce::Thread
{
public:
    using Callback = std::function<void(const Result&)>;

    BackgroundJob(const juce::String& threadName, Callback callbackToUse)
        : juce::Thread(threadName), callback(std::move(callbackToUse))
    {
    }

protected:
    /** Posts a call of the callback with result to the message thread; returns at once. */
    void post(const Result& result)
    {
        juce::MessageManager::callAsync([callbackCopy = callback, result] { callbackCopy(result); });
    }

private:
    const Callback callback;
};
