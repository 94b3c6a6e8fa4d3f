#pragma once
// The start-up memory test's probes report the most address space their
// process has held so far, as the kernel counts it, on standard error.

#include <cstdio>
#include <cstring>

namespace bytecarve::test {

// Writes the "VmPeak:   N kB" line of /proc/self/status to standard error.
inline void ReportVmPeak() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr)
        return;
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr)
        if (std::strncmp(line, "VmPeak:", 7) == 0)
            std::fputs(line, stderr);
    std::fclose(status);
}

} // namespace bytecarve::test
