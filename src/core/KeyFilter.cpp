#include "KeyFilter.h"

namespace bytecarve {

namespace {

bool IsHexDigit(char32_t c) {
    return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'f') || (c >= U'A' && c <= U'F');
}

} // namespace

char32_t FilterAddressKey(char32_t key, std::size_t fieldLength) {
    if (IsHexDigit(key) && fieldLength < kAddressFieldTypingLimit)
        return key;
    if (key >= 32)
        return 0;
    return key;
}

} // namespace bytecarve
