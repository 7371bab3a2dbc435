#pragma once

#include "engine/Reporting.h"
#include "engine/jobs/BackgroundJob.h"

#include <atomic>

/** Reads this Mac into a diagnostic report (Reporting::collect, which runs the tools) on its own
    thread. */
class ReportJob : public BackgroundJob<DiagnosticReport>
{
public:
    explicit ReportJob(Callback callback, int toolTimeLimitMs = ToolTimeLimit::getMs());
    ~ReportJob() override;

    void run() override;

    /** How far it is, from 0 to 1; read from any thread. */
    double getProgress() const { return progress.load(); }

private:
    const int toolTimeLimitMs;
    std::atomic<double> progress{0.0};
};
