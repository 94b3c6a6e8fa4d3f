#pragma once
// The seam over each system's table of calls (linux/SystemCalls.h,
// win32/SystemCalls.h, each included as "SystemCalls.h"): the calls in use
// are the system's own unless a test replaced them. Declared and defined
// once (SystemCallSeam.cpp) for both systems; each system defines only its
// table and RealSystemCalls.

namespace bytecarve::platform {

struct SystemCalls;

// The operating system's own calls.
const SystemCalls& RealSystemCalls();

// The calls in use.
const SystemCalls& Sys();

// Puts calls in use and returns those they replace. Only while no load or
// save runs: the table is read without a lock.
SystemCalls ReplaceSystemCalls(const SystemCalls& calls);

} // namespace bytecarve::platform
