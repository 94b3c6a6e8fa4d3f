#pragma once
// A cut as the command line asks for it, top to bottom: the request (Parse,
// CommandLine.h) is planned (Plan.h), the planned blocks are executed one
// after the other, each giving one outcome, and the outcomes are reported
// (Report.h), which gives the exit status.

#include "CommandLine.h"
#include "Report.h"

namespace bytecarve::cli {

// Carries the request out and returns the exit status; the report goes to
// the sinks. Expected outcomes are values all the way; throws only
// std::bad_alloc when memory is short.
int RunRequest(const CutRequest& request, const ReportSinks& sinks);

// The same, with the process's own standard output and error.
int RunRequest(const CutRequest& request);

} // namespace bytecarve::cli
