#pragma once

#include <string>

namespace bytecarve {

// The text the error display shows for an exception's message: a full stop
// is appended when the message is not empty and its last byte sorts after
// "." (unsigned). Any byte of a multi-byte UTF-8 character is above 0x7F, so
// a message ending in such a character gains the stop too.
std::string ErrorDisplayText(const std::string& message);

} // namespace bytecarve
