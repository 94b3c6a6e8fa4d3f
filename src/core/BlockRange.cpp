#include "BlockRange.h"

#include "NumberText.h"

namespace bytecarve {

namespace {

BlockRange Refuse(const char* message) {
    BlockRange range;
    range.Refusal = message;
    return range;
}

} // namespace

BlockRange ResolveBlockRange(const std::string& startText, const std::string& endText,
                             const std::string& sizeText, std::int64_t bufferSize) {
    BlockRange range;
    const bool hasStart = !startText.empty();
    const bool hasEnd = !endText.empty();
    const bool hasSize = !sizeText.empty();
    if (hasStart)
        range.StartAddr = ConvertHexField(startText);
    if (hasEnd)
        range.EndAddr = ConvertHexField(endText);
    if (hasSize)
        range.DataSize = ConvertHexField(sizeText);

    if (int(hasStart) + int(hasEnd) + int(hasSize) < 2)
        return Refuse(kMsgAddressMissing);
    if (hasEnd && range.EndAddr < range.StartAddr)
        return Refuse(kMsgEndBeforeStart);

    if (hasEnd)
        range.DataSize = range.EndAddr - range.StartAddr + 1;
    else
        range.EndAddr = range.StartAddr + range.DataSize - 1;

    if (bufferSize < range.DataSize)
        return Refuse(kMsgSizeTooLarge);
    if (range.StartAddr + range.DataSize - 1 > bufferSize - 1)
        return Refuse(kMsgSizeTooLarge);

    range.Accepted = true;
    return range;
}

} // namespace bytecarve
