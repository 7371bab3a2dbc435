#pragma once

#include "engine/jobs/BackgroundJob.h"
#include "engine/status/DriverStatus.h"

/** Checks the driver's status (DriverStatus::check, which waits for system_profiler) on its own thread. */
class StatusCheckJob : public BackgroundJob<DriverStatus>
{
public:
    explicit StatusCheckJob(Callback callback);
    ~StatusCheckJob() override;

    void run() override;
};
