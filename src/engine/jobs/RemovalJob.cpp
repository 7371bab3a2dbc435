#include "engine/jobs/RemovalJob.h"

#include "EngineGuard.h" // last: stops the build when a window header came before

RemovalJob::RemovalJob(Callback callback) : BackgroundJob("removalJob", std::move(callback)) {}

RemovalJob::~RemovalJob()
{
    stopThread(-1);
}

void RemovalJob::run()
{
    post(Removal::run());
}
