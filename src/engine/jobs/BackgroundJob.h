#pragma once

#include <functional>
#include <juce_events/juce_events.h>

/** A background job: a thread named after its task that reports one result through its callback, on the
    message thread (for the pages), or on the job's own thread where there is no message loop (the command
    line). Each job's own destructor waits for its thread to end, so that run() never outlives the object
    it runs on, nor the callback it reports through. */
template <typename Result> class BackgroundJob : public juce::Thread
{
public:
    using Callback = std::function<void(const Result&)>;

    enum class Delivery
    {
        messageThread,
        jobThread
    };

    BackgroundJob(const juce::String& threadName, Callback callbackToUse,
                  Delivery deliveryToUse = Delivery::messageThread)
        : juce::Thread(threadName), callback(std::move(callbackToUse)), delivery(deliveryToUse)
    {
    }

protected:
    /** Hands result to the callback: posted to the message thread (returning at once), or called here. */
    void post(const Result& result)
    {
        if (delivery == Delivery::jobThread)
            return callback(result);

        juce::MessageManager::callAsync([callbackCopy = callback, result] { callbackCopy(result); });
    }

private:
    const Callback callback;
    const Delivery delivery;
};
