#include "engine/jobs/InstallJob.h"

#include "EngineGuard.h" // last: stops the build when a window header came before

InstallJob::InstallJob(Callback callback, StepCallback stepCallback, InstallOptions installOptions)
    : BackgroundJob("installJob", std::move(callback)), onStep(std::move(stepCallback)),
      options(std::move(installOptions))
{
}

InstallJob::~InstallJob()
{
    // The installation is not interrupted: waits for it to end, authentication dialog included.
    stopThread(-1);
}

void InstallJob::run()
{
    post(Installation::run(onStep, options));
}
