#pragma once

#include "engine/Installation.h"
#include "engine/jobs/AdministratorJobs.h"
#include "engine/jobs/BackgroundJob.h"

/** Runs the installation (Installation::run) on its own thread and reports its result. */
class InstallJob : public BackgroundJob<InstallResult>
{
public:
    /** Called on the job's thread as each step begins. */
    using StepCallback = Installation::StepCallback;

    explicit InstallJob(Callback callback, StepCallback onStep = {}, InstallOptions options = {});
    ~InstallJob() override;

    void run() override;

private:
    const StepCallback onStep;
    const InstallOptions options;
    AdministratorJobs::Counted counted;
};
