#pragma once
// The window's cut, shared by its logic (CarveWindowLogic) and the fuzzer:
// resolve the range from the three field texts, set the source's position to
// its start, copy its bytes out. bytecarve-cli has rules of its own
// (src/cli/RangeRule.h) and never holds the source in memory.

#include "BlockRange.h"
#include "MemoryStream.h"

#include <string>

namespace bytecarve {

// Resolves the range against source (see ResolveBlockRange) and, when it is
// accepted, appends its bytes to block, leaving the source's content as it
// was. A refused range is returned without copying anything. Throws
// EConvertError for a field that does not convert, EReadError when the
// source holds no such block (a negative start or size), EStreamError when
// memory is short; block gains nothing after any of them.
BlockRange CutBlock(TMemoryStream& source, const std::string& startText, const std::string& endText,
                    const std::string& sizeText, TMemoryStream& block);

} // namespace bytecarve
