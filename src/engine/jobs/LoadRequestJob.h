#pragma once

#include "engine/Installation.h"
#include "engine/jobs/AdministratorJobs.h"
#include "engine/jobs/BackgroundJob.h"

/** Asks macOS once more to load the installed driver (Installation::requestLoad) on its own thread. */
class LoadRequestJob : public BackgroundJob<InstallResult>
{
public:
    explicit LoadRequestJob(Callback callback);
    ~LoadRequestJob() override;

    void run() override;

private:
    AdministratorJobs::Counted counted;
};
