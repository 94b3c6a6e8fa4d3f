#pragma once
// --verify: a written file read back and compared with the block by hash.

#include "BlockHash.h"
#include "Platform.h"

#include <string>

namespace bytecarve::cli {

class ProgressLine;

// What the read-back found: a match, a difference or a file that could not
// be read (the message names the file and the reason, without saying what
// became of it, which the caller knows).
struct Verification {
    bool readFailed = false;
    std::string message; // empty when the file holds the block
    bool Matches() const { return message.empty(); }
};

// The file could not be read back, for the system's reason error.
Verification Unreadable(const std::string& shown, int error);

// Reads the open file from where it stands to its end and compares its hash
// with expected (shown names it in messages), showing the bytes read on
// progress when given. The file is left as it is. Throws only
// std::bad_alloc.
Verification VerifyRead(const platform::File& file, const std::string& shown,
                        const HashValue& expected, ProgressLine* progress = nullptr);

} // namespace bytecarve::cli
