#pragma once

#include "engine/Reporting.h"
#include "engine/jobs/WorkJob.h"

#include <atomic>

/** Reads this Mac into a diagnostic report (Reporting::collect, which runs the tools) on its own thread. */
class ReportJob : public WorkJob<DiagnosticReport>
{
public:
    explicit ReportJob(Callback callback, int toolTimeLimitMs = ToolTimeLimit::getMs())
        : ReportJob(std::move(callback), toolTimeLimitMs, std::make_shared<std::atomic<double>>(0.0))
    {
    }

    /** How far it is, from 0 to 1; read from any thread. */
    double getProgress() const { return progress->load(); }

private:
    ReportJob(Callback callback, int toolTimeLimitMs, std::shared_ptr<std::atomic<double>> shared)
        : WorkJob("reportJob", std::move(callback),
                  [shared, toolTimeLimitMs]
                  {
                      return Reporting::collect([shared](double fraction, const juce::String&)
                                                { *shared = fraction; },
                                                toolTimeLimitMs);
                  }),
          progress(std::move(shared))
    {
    }

    // Shared with the work, which may still write to it while the job goes.
    const std::shared_ptr<std::atomic<double>> progress;
};
