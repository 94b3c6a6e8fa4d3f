#pragma once
// Turns the three address field texts into a block of the source buffer.

#include <cstdint>
#include <string>

namespace bytecarve {

inline constexpr const char* kMsgAddressMissing = "The adder data to lack!";
inline constexpr const char* kMsgEndBeforeStart = "ERROR of adder data!";
inline constexpr const char* kMsgSizeTooLarge = "ERROR of data size!";

struct BlockRange {
    bool Accepted = false;
    std::string Refusal; // one of the kMsg texts when not accepted
    std::int64_t StartAddr = 0;
    std::int64_t EndAddr = 0; // inclusive
    std::int64_t DataSize = 0;
};

// Converts every filled field (start, end, size, in that order) before any
// test; a field that does not convert throws EConvertError. Then refuses
// fewer than two filled fields, an end below the start, and a block that
// does not lie within bufferSize bytes. A filled end field decides the size.
// Accepted ranges may still hold a negative start or size: the copy rejects
// those (TMemoryStream::CopyFrom).
BlockRange ResolveBlockRange(const std::string& startText, const std::string& endText,
                             const std::string& sizeText, std::int64_t bufferSize);

} // namespace bytecarve
