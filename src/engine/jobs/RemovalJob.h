#pragma once

#include "engine/Removal.h"
#include "engine/jobs/AdministratorJobs.h"
#include "engine/jobs/BackgroundJob.h"

/** Removes the driver (Removal::run) on its own thread. Its script is not stopped halfway: the job's
    destructor waits for it. */
class RemovalJob : public BackgroundJob<RemovalResult>
{
public:
    explicit RemovalJob(Callback callback);
    ~RemovalJob() override;

    void run() override;

private:
    AdministratorJobs::Counted counted;
};
