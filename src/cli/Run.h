#pragma once
// A cut as the command line asks for it: one block, or every block of a
// ranges file, with the hashes, the verification or the dry run asked for.

#include "CommandLine.h"

namespace bytecarve::cli {

constexpr int kSucceeded = 0;
constexpr int kFailed = 1;       // a range refused, a cut failed, a difference found
constexpr int kUsageMistake = 2; // a malformed number or ranges line, too few values

// Carries the request out, printing each failure on its own line on
// standard error, checksum lines on standard output (on standard error when
// a block goes to standard output), dry-run lines on standard output.
// Returns the exit status. Throws std::bad_alloc when memory is short.
int RunRequest(const CutRequest& request);

} // namespace bytecarve::cli
