#pragma once

#include "engine/Removal.h"
#include "engine/jobs/WorkJob.h"

/** Removes the driver (Removal::run) on its own thread. Its script is not stopped halfway: the job's
    destructor waits for it. */
class RemovalJob : public WorkJob<RemovalResult>
{
public:
    explicit RemovalJob(Callback callback)
        : WorkJob("removalJob", std::move(callback), Removal::run, Kind::administrator)
    {
    }
};
