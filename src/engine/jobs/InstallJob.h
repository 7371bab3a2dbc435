#pragma once

#include "engine/Installation.h"
#include "engine/jobs/WorkJob.h"

/** Runs the installation (Installation::run) on its own thread and reports its result; called on the job's
    thread as each step begins (onStep). The installation is not interrupted: the destructor waits for it to
    end, authentication dialog included. */
class InstallJob : public WorkJob<InstallResult>
{
public:
    explicit InstallJob(Callback callback, Installation::StepCallback onStep = {},
                        InstallOptions options = {})
        : WorkJob(
              "installJob", std::move(callback),
              [onStep = std::move(onStep), options = std::move(options)]
              { return Installation::run(onStep, options); },
              Kind::administrator)
    {
    }
};
