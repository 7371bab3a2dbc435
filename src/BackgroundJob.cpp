/*
 * Carries a job's text result to the message thread, where a copy of its callback receives it.
 */
#include "BackgroundJob.h"

#include <juce_events/juce_events.h>

BackgroundJob::BackgroundJob(const juce::String& threadName, Callback callbackToUse)
    : juce::Thread(threadName), callback(std::move(callbackToUse))
{
}

void BackgroundJob::post(const juce::String& text)
{
    juce::MessageManager::callAsync([callbackCopy = callback, text] { callbackCopy(text); });
}
