#include "engine/jobs/StatusCheckJob.h"

#include "EngineGuard.h" // last: stops the build when a window header came before

StatusCheckJob::StatusCheckJob(Callback callback, std::function<void(const Answer&)> onAnswerToUse)
    : BackgroundJob("statusCheckJob", std::move(callback)), onAnswer(std::move(onAnswerToUse))
{
}

StatusCheckJob::~StatusCheckJob()
{
    stopThread(-1);
}

void StatusCheckJob::run()
{
    DriverStatus::AnswerListener listener;

    // Each answer is posted before the status that follows it, so it arrives first.
    if (onAnswer != nullptr)
        listener = [hear = onAnswer](AppleTool tool, const ToolRun& run)
        { juce::MessageManager::callAsync([hear, answer = Answer(tool, run)] { hear(answer); }); };

    post(DriverStatus::check(listener));
}
