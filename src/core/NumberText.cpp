#include "NumberText.h"

#include "Exceptions.h"

#include <charconv>

namespace bytecarve {

std::string FormatDecimal(std::int64_t value) {
    return std::to_string(value);
}

std::string FormatHex(std::int64_t value, int minDigits) {
    char digits[17];
    auto [end, ec] =
        std::to_chars(digits, digits + sizeof digits, static_cast<std::uint64_t>(value), 16);
    std::string text(digits, end);
    for (char& c : text)
        if (c >= 'a' && c <= 'f')
            c = static_cast<char>(c - 'a' + 'A');
    if (static_cast<int>(text.size()) < minDigits)
        text.insert(0, static_cast<std::size_t>(minDigits) - text.size(), '0');
    return text;
}

std::string FormatHexBytes(const std::vector<std::uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        hex += digits[byte >> 4];
        hex += digits[byte & 0xF];
    }
    return hex;
}

std::int64_t ConvertHexField(const std::string& text) {
    // from_chars into an unsigned type takes no sign, no blanks and no
    // prefix, and reports overflow past 32 bits; it must consume everything.
    std::uint32_t pattern = 0;
    const char* first = text.data();
    const char* last = first + text.size();
    auto [end, ec] = std::from_chars(first, last, pattern, 16);
    if (text.empty() || ec != std::errc() || end != last)
        throw EConvertError("'0x" + text + "' is not a valid integer value");
    return static_cast<std::int32_t>(pattern);
}

} // namespace bytecarve
