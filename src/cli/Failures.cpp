#include "Failures.h"

#include "CliText.h"

namespace bytecarve::cli {

namespace {

// What a failed cut leaves of the destination, from what the save found and
// did there: written is how many bytes of the block were surely written,
// exact unless the write itself failed.
std::string Aftermath(const platform::SaveResult& save, const std::string& shown,
                      std::uint64_t written, bool writeFailed) {
    if (save.change == platform::DestinationChange::None) {
        switch (save.found) {
        case platform::DestinationFound::Missing:
            return "; " + shown + " was not created";
        case platform::DestinationFound::File:
            return "; " + shown + " is unchanged";
        case platform::DestinationFound::Unknown:
            return "; nothing was written";
        default:
            return "";
        }
    }
    if (save.change == platform::DestinationChange::Removed)
        return "; " + shown + " was removed, and the block is beside it under a hidden name";
    if (writeFailed)
        return "; " + shown + " may hold part of the block";
    return written == 0 ? "; nothing was written"
                        : "; the block's first " + Hex(written) + " bytes went to " + shown;
}

// Why a destination was refused as something another user could steer.
std::string ForeignReason(platform::ForeignEntry foreign) {
    switch (foreign) {
    case platform::ForeignEntry::Crossing:
        return "refused, its path leads from another user's entry to what that user does not own";
    case platform::ForeignEntry::InPlace:
        return "refused, it would be written in place and another user may have put it there";
    case platform::ForeignEntry::SymbolicLink:
        return "refused, a symbolic link of another user in a shared sticky folder";
    case platform::ForeignEntry::Fifo:
        return "refused, a FIFO of another user in a shared sticky folder";
    case platform::ForeignEntry::File:
    case platform::ForeignEntry::None:
        break;
    }
    return "refused, a file of another user in a shared sticky folder";
}

std::string CopyFailureText(const CopyResult& result, const BlockSpan& block,
                            const std::string& shownSource, const std::string& shown,
                            const platform::SaveResult& save) {
    const std::string aftermath =
        Aftermath(save, shown, result.done, result.stop == CopyResult::Stop::WriteFailed);
    switch (result.stop) {
    case CopyResult::Stop::InputEnded:
        return shownSource + " ended at " + Hex(block.start + result.done) +
               ", before the end of " + Describe(block) + aftermath;
    case CopyResult::Stop::ReadFailed:
        return "cannot read " + shownSource + ": " + Reason(result.error) + aftermath;
    case CopyResult::Stop::WriteFailed:
    case CopyResult::Stop::Done:
        break;
    }
    return "cannot write " + shown + ": " + Reason(result.error) + aftermath;
}

} // namespace

std::string RefusedSaveText(const platform::SaveResult& save, const std::string& shown) {
    if (save.foreign != platform::ForeignEntry::None)
        return "cannot write " + shown + ": " + ForeignReason(save.foreign) +
               "; nothing was written";
    if (save.changedSinceFound)
        return "cannot write " + shown +
               ": it was changed by another program after it was checked; nothing was written";
    return "cannot write " + shown + ": " + Reason(save.error.code) + Aftermath(save, shown, 0, false);
}

std::string SaveFailureText(const platform::SaveResult& save, const CopyResult* copy,
                            const BlockSpan& block, const std::string& shownSource,
                            const std::string& shown) {
    if (save.change == platform::DestinationChange::Replaced ||
        save.change == platform::DestinationChange::Created)
        return shown + " was replaced, but its folder could not be flushed: " +
               Reason(save.error.code);
    if (copy != nullptr && copy->stop != CopyResult::Stop::Done)
        return CopyFailureText(*copy, block, shownSource, shown, save);
    if (copy == nullptr)
        return RefusedSaveText(save, shown);
    return "cannot write " + shown + ": " + Reason(save.error.code) +
           Aftermath(save, shown, 0, true);
}

std::string NotReachedText(const std::string& skipFailure, platform::DestinationFound found,
                           const std::string& shown) {
    platform::SaveResult save;
    save.found = found;
    const std::string aftermath = Aftermath(save, shown, 0, false);
    return skipFailure + (aftermath.empty() ? "; nothing was written" : aftermath);
}

std::string VerifyFailureText(const std::string& verification, const platform::SaveResult& save,
                              const std::string& shown, bool readFailed) {
    const bool replaced = save.change == platform::DestinationChange::Replaced;
    if (!readFailed)
        return verification + "; " + shown + (replaced ? " was already replaced" : " was created") +
               " and is left as written";
    return verification + "; " + shown +
           (replaced ? " was already replaced by the block" : " was created with the block");
}

} // namespace bytecarve::cli
