#pragma once

#include "engine/jobs/BackgroundJob.h"
#include "engine/status/DriverStatus.h"

/** Checks the driver's status (DriverStatus::check, which waits for system_profiler) on its own thread. */
class StatusCheckJob : public BackgroundJob<DriverStatus>
{
public:
    /** A tool's answer, as it came (DriverStatus::AnswerListener). */
    using Answer = std::pair<AppleTool, ToolRun>;

    /** onAnswer, when given, hears each tool's answer on the message thread, before the status is done. */
    explicit StatusCheckJob(Callback callback, std::function<void(const Answer&)> onAnswer = nullptr);
    ~StatusCheckJob() override;

    void run() override;

private:
    const std::function<void(const Answer&)> onAnswer;
};
