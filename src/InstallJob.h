#pragma once

#include "BackgroundJob.h"
#include "Installation.h"

/** Runs the installation (Installation::run) on its own thread and reports its result. */
class InstallJob : public BackgroundJob<InstallResult>
{
public:
    /** Called on the job's thread as each step begins. */
    using StepCallback = Installation::StepCallback;

    explicit InstallJob(Callback callback, StepCallback onStep = {});
    ~InstallJob() override;

    void run() override;

private:
    const StepCallback onStep;
};

/** Asks macOS once more to load the installed driver (Installation::requestLoad) on its own thread. */
class LoadRequestJob : public BackgroundJob<InstallResult>
{
public:
    explicit LoadRequestJob(Callback callback);
    ~LoadRequestJob() override;

    void run() override;
};
