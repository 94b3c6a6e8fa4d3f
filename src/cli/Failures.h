#pragma once
// The wording of every line bytecarve-cli shows for a block it could not
// cut: why, with the system's reason, and what became of the destination
// (unchanged, not created, nothing written, part of the block written,
// replaced but not made durable). The one place these sentences are made.

#include "BlockCopy.h"
#include "Platform.h"
#include "RangeRule.h"

#include <cstdint>
#include <string>

namespace bytecarve::cli {

// A destination the plan (or the save itself) refused before writing:
// "cannot write out.bin: Permission denied; out.bin is unchanged".
std::string RefusedSaveText(const platform::SaveResult& save, const std::string& shown);

// A save that did not succeed, from what it found and did: copy is the
// copy's own result where the content was written at all (null where the
// save stopped before), shownSource names the source.
std::string SaveFailureText(const platform::SaveResult& save, const CopyResult* copy,
                            const BlockSpan& block, const std::string& shownSource,
                            const std::string& shown);

// A stream source that failed or ended before the block began (skipFailure
// says so): the destination was never reached.
std::string NotReachedText(const std::string& skipFailure, platform::DestinationFound found,
                           const std::string& shown);

// A read-back (--verify) that failed or found other bytes (readFailed
// false): the file was saved before it was read, replaced or created.
std::string VerifyFailureText(const std::string& verification, const platform::SaveResult& save,
                              const std::string& shown, bool readFailed);

} // namespace bytecarve::cli
