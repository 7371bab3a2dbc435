#pragma once

#include "engine/jobs/AdministratorJobs.h"
#include "engine/jobs/BackgroundJob.h"

#include <memory>

/** A job that does one piece of work, a function with a typed result, on its thread and reports that
    result (BackgroundJob). Its destructor waits for the work to end: an administrator script is never
    stopped halfway, and every tool ends within its time limit. A job whose work runs an administrator
    script is counted (AdministratorJobs) until its thread has ended. */
template <typename Result> class WorkJob : public BackgroundJob<Result>
{
public:
    using Callback = typename BackgroundJob<Result>::Callback;
    using Work = std::function<Result()>;

    enum class Kind
    {
        plain,
        administrator // its work runs an administrator script
    };

    WorkJob(const juce::String& threadName, Callback callback, Work workToDo, Kind kind = Kind::plain)
        : BackgroundJob<Result>(threadName, std::move(callback)), work(std::move(workToDo)),
          counted(kind == Kind::administrator ? std::make_unique<AdministratorJobs::Counted>() : nullptr)
    {
    }

    ~WorkJob() override { this->stopThread(-1); }

    void run() override { this->post(work()); }

private:
    const Work work;
    const std::unique_ptr<AdministratorJobs::Counted> counted; // goes once the thread has ended
};
