// Linked beside the program's own entry point (src/qt/main.cpp) to make a
// bytecarve that reports the address space it holds when main() is about to
// begin (the loader's and the libraries' initialisation included) and exits
// there: below that much, a start-up limit tests the loader, not the program.

#include "VmPeak.h"

#include <unistd.h>

namespace {

// The program's own static initialisers run after those of the libraries
// it loads, just before main().
[[maybe_unused]] const bool kReported = [] {
    bytecarve::test::ReportVmPeak();
    _exit(0);
    return true;
}();

} // namespace
