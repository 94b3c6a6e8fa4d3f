#pragma once
// The typing rule of the three address fields.

#include <cstddef>

namespace bytecarve {

inline constexpr std::size_t kAddressFieldTypingLimit = 8;

// Given a typed character and the length of the field's whole text before
// it, returns the character to let through or 0 to drop it: hexadecimal
// digits while the field holds fewer than 8 characters, and control
// characters (below 32) always; everything else is dropped.
char32_t FilterAddressKey(char32_t key, std::size_t fieldLength);

} // namespace bytecarve
