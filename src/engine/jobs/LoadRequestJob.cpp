#include "engine/jobs/LoadRequestJob.h"

#include "EngineGuard.h" // last: stops the build when a window header came before

LoadRequestJob::LoadRequestJob(Callback callback) : BackgroundJob("loadRequestJob", std::move(callback)) {}

LoadRequestJob::~LoadRequestJob()
{
    stopThread(-1);
}

void LoadRequestJob::run()
{
    post(Installation::requestLoad());
}
