#include "Cut.h"

#include "BlockCopy.h"
#include "CliText.h"
#include "CutRange.h"
#include "Platform.h"
#include "Progress.h"

#include <utility>

namespace bytecarve::cli {

namespace {

int LastError() {
    return platform::SystemError::Last().code;
}

// The source, opened; a stream the process already had stays open.
class Source {
public:
    explicit Source(const std::string& name) {
        if (name == "-") {
            source_ = platform::ExamineSource(platform::StandardInput());
            shown_ = "standard input";
        } else if (platform::File stream = platform::ProcessStreamNamed(name); stream.IsOpen()) {
            source_ = platform::ExamineSource(std::move(stream));
            shown_ = ShownName(name);
        } else {
            shown_ = ShownName(name);
            source_ = platform::OpenSource(name, platform::SourceUse::ReadThrough);
        }
        if (source_.failure == platform::SourceFailure::Open)
            throw Failure("cannot open " + shown_ + ": " + Reason(source_.error.code));
        if (source_.failure != platform::SourceFailure::None)
            throw Failure("cannot read " + shown_ + ": " + Reason(source_.error.code));
    }

    const platform::File& File() const { return source_.file; }
    const std::string& Shown() const { return shown_; }
    const platform::SourceShape& Shape() const { return source_.shape; }

private:
    platform::Source source_;
    std::string shown_;
};

// The destination: one of this process's streams, written through the open
// descriptor, or a name that the safe replace writes.
struct Destination {
    explicit Destination(const std::string& givenName) : name(givenName) {
        if (name == "-") {
            stream = platform::StandardOutput();
            shown = "standard output";
        } else {
            stream = platform::ProcessStreamNamed(name);
            shown = ShownName(name);
        }
    }

    std::string name;
    std::string shown;
    platform::File stream; // open when the name is one of the process's streams
};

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
    return written == 0 ? "" : "; the block's first " + Hex(written) + " bytes went to " + shown;
}

// What a stream written in place has been through.
platform::SaveResult WrittenToStream() {
    platform::SaveResult save;
    save.found = platform::DestinationFound::Other;
    save.change = platform::DestinationChange::WrittenInPlace;
    return save;
}

// Why a destination was refused as another user's entry in a shared folder.
std::string ForeignReason(platform::ForeignEntry foreign) {
    const char* what = foreign == platform::ForeignEntry::SymbolicLink ? "a symbolic link"
                       : foreign == platform::ForeignEntry::Fifo       ? "a FIFO"
                                                                       : "a file";
    return std::string("refused, ") + what + " of another user in a shared sticky folder";
}

std::string CopyFailureText(const CopyResult& result, const CutBlock& block, const Source& source,
                            const Destination& dest, const platform::SaveResult& save) {
    const std::string aftermath = Aftermath(save, dest.shown, result.done,
                                            result.stop == CopyResult::Stop::WriteFailed);
    switch (result.stop) {
    case CopyResult::Stop::InputEnded:
        return source.Shown() + " ended at " + Hex(block.start + result.done) +
               ", before the end of " + Describe(block) + aftermath;
    case CopyResult::Stop::ReadFailed:
        return "cannot read " + source.Shown() + ": " + Reason(result.error) + aftermath;
    case CopyResult::Stop::WriteFailed:
    case CopyResult::Stop::Done:
        break;
    }
    return "cannot write " + dest.shown + ": " + Reason(result.error) + aftermath;
}

// The line for a save that did not succeed, from what it found and did;
// copy is the copy's own result when the content was written at all.
std::string SaveFailureText(const platform::SaveResult& save, const CopyResult* copy,
                            const CutBlock& block, const Source& source, const Destination& dest) {
    if (save.change == platform::DestinationChange::Replaced ||
        save.change == platform::DestinationChange::Created)
        return dest.shown + " was replaced, but its folder could not be flushed: " +
               Reason(save.error.code);
    if (copy != nullptr && copy->stop != CopyResult::Stop::Done)
        return CopyFailureText(*copy, block, source, dest, save);
    if (save.foreign != platform::ForeignEntry::None)
        return "cannot write " + dest.shown + ": " + ForeignReason(save.foreign) +
               "; nothing was written";
    return "cannot write " + dest.shown + ": " + Reason(save.error.code) +
           Aftermath(save, dest.shown, 0, copy != nullptr);
}

// Reads a source of unknown size up to the block, before any destination is
// touched, so that a source too short for the block's start costs nothing.
void SkipToBlock(BlockCopier& copier, ProgressLine& progress, const Source& source,
                 const CutBlock& block) {
    if (block.start == 0)
        return;
    progress.Begin("skipped", block.start);
    const CopyResult skipped = copier.Skip(source.File(), block.start);
    if (skipped.stop == CopyResult::Stop::ReadFailed)
        throw Failure("cannot read " + source.Shown() + ": " + Reason(skipped.error));
    if (skipped.stop == CopyResult::Stop::InputEnded)
        throw Failure(source.Shown() + " ended at " + Hex(skipped.done) + ", before the start of " +
                      Describe(block));
    progress.Finish(skipped.done);
}

} // namespace

void Cut(const CutRequest& request) {
    const CutBlock block = ResolveCutBlock(request.start, request.end, request.size);
    const Source source(request.source);
    const Destination dest(request.output);
    if (dest.stream.IsOpen() && !platform::IsUsable(dest.stream))
        throw Failure("cannot write " + dest.shown + ": " + Reason(LastError()));

    ProgressLine progress(request.progress);
    BlockCopier copier([&progress](std::uint64_t done) { progress.Update(done); });
    if (source.Shape().sized)
        CheckWithinSource(block, source.Shape().size, source.Shown());
    else
        SkipToBlock(copier, progress, source, block);

    progress.Begin("copied", block.size);
    CopyResult result;
    bool copyRan = false;
    const auto copyBlock = [&](const platform::File& out) {
        copyRan = true;
        result =
            source.Shape().sized
                ? copier.CopyAt(source.File(), source.Shape().base + block.start, block.size, out)
                : copier.CopyNext(source.File(), block.size, out);
        if (result.stop == CopyResult::Stop::WriteFailed)
            platform::SystemError{result.error}.MakeLast();
        return result.stop == CopyResult::Stop::Done;
    };
    if (dest.stream.IsOpen()) {
        if (!copyBlock(dest.stream))
            throw Failure(CopyFailureText(result, block, source, dest, WrittenToStream()));
    } else {
        const platform::SaveResult save = platform::SafeReplace(dest.name, copyBlock);
        if (save.outcome != platform::SaveOutcome::Saved)
            throw Failure(SaveFailureText(save, copyRan ? &result : nullptr, block, source, dest));
    }
    progress.Finish(block.size);
}

} // namespace bytecarve::cli
