#include "engine/jobs/ReportJob.h"

#include "EngineGuard.h" // last: stops the build when a window header came before

ReportJob::ReportJob(Callback callback, int limit)
    : BackgroundJob("reportJob", std::move(callback)), toolTimeLimitMs(limit)
{
}

ReportJob::~ReportJob()
{
    stopThread(-1);
}

void ReportJob::run()
{
    post(Reporting::collect([this](double fraction, const juce::String&) { progress = fraction; },
                            toolTimeLimitMs));
}
