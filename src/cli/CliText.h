#pragma once
// The pieces bytecarve-cli's one-line messages are made of.

#include <cstdint>
#include <string>

namespace bytecarve::cli {

// "0x" and upper-case hexadecimal digits, no zero fill: 0x1F0.
std::string Hex(std::uint64_t value);

// A file name as a message shows it: as given, with only control characters
// escaped C-style (\n, \t, \x1B), so that the message stays one line. A
// backslash (Windows' folder separator) is shown as it is.
std::string ShownName(const std::string& name);

// The system's reason for errno value error: "Permission denied".
std::string Reason(int error);

} // namespace bytecarve::cli
