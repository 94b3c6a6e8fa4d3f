#include "CutBlock.h"

namespace bytecarve {

BlockRange CutBlock(TMemoryStream& source, const std::string& startText, const std::string& endText,
                    const std::string& sizeText, TMemoryStream& block) {
    const BlockRange range = ResolveBlockRange(startText, endText, sizeText, source.Size());
    if (!range.Accepted)
        return range;
    source.SetPosition(range.StartAddr);
    block.CopyFrom(source, range.DataSize);
    return range;
}

} // namespace bytecarve
