#pragma once

#include <atomic>

/** The jobs that run an administrator script (an installation, a load request, a removal). Such a
    script is not stopped halfway, and a job's destructor waits for it: the application does not quit
    while one runs, so that its message thread never waits and its user sees the result. */
class AdministratorJobs
{
public:
    static bool anyRunning() { return count() > 0; }

    /** A member of each such job: counts it for as long as the job exists. */
    struct Counted
    {
        Counted() { ++count(); }
        ~Counted() { --count(); }
        Counted(const Counted&) = delete;
        Counted& operator=(const Counted&) = delete;
    };

private:
    static std::atomic<int>& count()
    {
        static std::atomic<int> running{0};
        return running;
    }
};
