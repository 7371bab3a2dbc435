#pragma once

#include "engine/Installation.h"
#include "engine/jobs/WorkJob.h"

/** Asks macOS once more to load the installed driver (Installation::requestLoad) on its own thread. */
class LoadRequestJob : public WorkJob<InstallResult>
{
public:
    explicit LoadRequestJob(Callback callback)
        : WorkJob("loadRequestJob", std::move(callback), Installation::requestLoad, Kind::administrator)
    {
    }
};
