#pragma once
// Conversions between numbers and the texts the window shows and reads,
// and every hexadecimal text the program writes.

#include <cstdint>
#include <string>
#include <vector>

namespace bytecarve {

// Decimal digits, a leading minus for negative values, no separators.
std::string FormatDecimal(std::int64_t value);

// Upper-case hexadecimal, zero-filled on the left to at least minDigits.
// A negative value is shown as its 64-bit two's-complement pattern.
std::string FormatHex(std::int64_t value, int minDigits);

// Two lower-case hexadecimal digits per byte, in order: {0x9F, 0x86} is
// "9f86" (how checksum lines show a digest).
std::string FormatHexBytes(const std::vector<std::uint8_t>& bytes);

// Reads an address field: "0x" + text taken as hexadecimal of at most 32
// bits (any number of leading zeros), that pattern read as a signed 32-bit
// number and widened. Anything but hexadecimal digits fails, as does the
// empty text. Throws EConvertError "'0x<text>' is not a valid integer value".
std::int64_t ConvertHexField(const std::string& text);

} // namespace bytecarve
