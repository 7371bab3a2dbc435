#include "engine/jobs/StatusCheckJob.h"

#include "EngineGuard.h" // last: stops the build when a window header came before

StatusCheckJob::StatusCheckJob(Callback callback) : BackgroundJob("statusCheckJob", std::move(callback)) {}

StatusCheckJob::~StatusCheckJob()
{
    stopThread(-1);
}

void StatusCheckJob::run()
{
    post(DriverStatus::check());
}
