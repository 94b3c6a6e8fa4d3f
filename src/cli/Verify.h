#pragma once
// --verify: a written file read back and compared with the block by hash.

#include "BlockHash.h"

#include <string>

namespace bytecarve::cli {

// Reads the file at path whole and compares its hash with expected (shown
// names it in messages). Throws Failure when it cannot be read or differs;
// the file is left as it is.
void VerifyWritten(const std::string& path, const std::string& shown, const HashValue& expected);

} // namespace bytecarve::cli
