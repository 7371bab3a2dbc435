#pragma once

#include "engine/report/DiagnosticReport.h"

/** The report as an operation: this Mac read into a DiagnosticReport, with a summary in words of what the
    program concludes here (the system check's verdict and the guidance it gives for the status). */
namespace Reporting
{
/** Reads this Mac: checks the driver's status with every tool, and reads the system values, the files
    and the logs, and leaves out the user's own (privacy). Takes a few seconds, at most the time limit a
    tool (each tool is ended at toolTimeLimitMs, the program's ToolTimeLimit); not on the message thread. */
DiagnosticReport collect(const DiagnosticReport::Progress& progress = nullptr,
                         int toolTimeLimitMs = ToolTimeLimit::getMs(),
                         const DiagnosticReport::Privacy& privacy = DiagnosticReport::Privacy::ofThisUser());
} // namespace Reporting
