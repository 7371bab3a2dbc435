#pragma once

#include "engine/jobs/WorkJob.h"
#include "engine/status/DriverStatus.h"

/** Checks the driver's status (DriverStatus::check, which waits for system_profiler) on its own thread. */
class StatusCheckJob : public WorkJob<DriverStatus>
{
public:
    /** A tool's answer, as it came (DriverStatus::AnswerListener). */
    using Answer = std::pair<AppleTool, ToolRun>;

    /** onAnswer, when given, hears each tool's answer on the message thread, before the status is done. */
    explicit StatusCheckJob(Callback callback, std::function<void(const Answer&)> onAnswer = nullptr)
        : WorkJob("statusCheckJob", std::move(callback),
                  [onAnswer] { return DriverStatus::check(listenerFor(onAnswer)); })
    {
    }

private:
    /** Each answer is posted before the status that follows it, so it arrives first. */
    static DriverStatus::AnswerListener listenerFor(const std::function<void(const Answer&)>& onAnswer)
    {
        if (onAnswer == nullptr)
            return nullptr;

        return [onAnswer](AppleTool tool, const ToolRun& run)
        { juce::MessageManager::callAsync([onAnswer, answer = Answer(tool, run)] { onAnswer(answer); }); };
    }
};
