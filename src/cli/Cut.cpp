#include "Cut.h"

#include "BlockCopy.h"
#include "CliText.h"
#include "Destination.h"
#include "Failures.h"
#include "Platform.h"
#include "Progress.h"
#include "Verify.h"

#include <optional>
#include <utility>

namespace bytecarve::cli {

namespace {

CutReport NotSaved(std::string message) {
    CutReport report;
    report.message = std::move(message);
    return report;
}

// A save whose new file took the destination's name but failed after: the
// read-back could not start (the save reads back before it flushes the
// folder) or the folder's flush failed; the caller tells them apart.
bool IsInPlaceButFailed(const platform::SaveResult& save) {
    return save.outcome == platform::SaveOutcome::WriteFailed &&
           (save.change == platform::DestinationChange::Replaced ||
            save.change == platform::DestinationChange::Created);
}

} // namespace

struct BlockCutter::State {
    State(const CutSource& cutSource, CutSettings cutSettings, std::string ranges)
        : source(cutSource), settings(std::move(cutSettings)), shownRanges(std::move(ranges)) {}

    // Reads a source of unknown size up to the block, before its destination
    // is touched, so that a source too short for the block's start costs
    // nothing. The line to show when it cannot; empty when the block is
    // reached.
    std::string SkipTo(const BlockSpan& block, ProgressLine& progressLine);
    // Copies the block into out, what the save hands it (target says what
    // it is); false with the system's reason set when the copy failed.
    bool CopyInto(const BlockSpan& block, const platform::File& out, platform::WriteTarget target);

    const CutSource& source;
    CutSettings settings;
    std::string shownRanges;
    ProgressLine* progress = nullptr; // the block being saved
    BlockCopier copier{[this](std::uint64_t done) {
        if (progress != nullptr)
            progress->Update(done);
    }};
    std::uint64_t position = 0; // bytes of a stream read so far
    CopyResult copied;          // the last copy's own result
    bool copyRan = false;       // the save reached the copy
};

std::string BlockCutter::State::SkipTo(const BlockSpan& block, ProgressLine& progressLine) {
    // An empty block needs no bytes: one inside what is already read is there.
    if (block.start < position && block.size == 0)
        return "";
    if (block.start < position)
        return Describe(block) + " starts before " + Hex(position) + ", where " + source.Shown() +
               " has already been read to";
    const std::uint64_t count = block.start - position;
    if (count == 0)
        return "";
    progressLine.Begin("skipped", count);
    const CopyResult skipped = copier.Skip(source.File(), count);
    position += skipped.done;
    if (skipped.stop == CopyResult::Stop::ReadFailed)
        return "cannot read " + source.Shown() + ": " + Reason(skipped.error);
    if (skipped.stop == CopyResult::Stop::InputEnded)
        return source.Shown() + " ended at " + Hex(position) + ", before the start of " +
               Describe(block);
    progressLine.Finish(skipped.done);
    return "";
}

bool BlockCutter::State::CopyInto(const BlockSpan& block, const platform::File& out,
                                  platform::WriteTarget target) {
    copyRan = true;
    const platform::SourceShape& shape = source.Shape();
    copied = shape.sized
                 ? copier.CopyAt(source.File(), shape.base + block.start, block.size, out, target)
                 : copier.CopyNext(source.File(), block.size, out);
    if (!shape.sized)
        position += copied.taken;
    if (copied.stop == CopyResult::Stop::WriteFailed)
        platform::SystemError{copied.error}.MakeLast();
    return copied.stop == CopyResult::Stop::Done;
}

BlockCutter::BlockCutter(const CutSource& source, CutSettings settings, std::string shownRanges)
    : state_(std::make_unique<State>(source, std::move(settings), std::move(shownRanges))) {}

BlockCutter::~BlockCutter() = default;

CutReport BlockCutter::Cut(const PlannedBlock& block) {
    State& s = *state_;
    const std::string shown = ShownOutput(block.output);
    ProgressLine progress(s.settings.progress, block.line == 0
                                                   ? ""
                                                   : s.shownRanges + " line " +
                                                         std::to_string(block.line) + ", " + shown);
    s.progress = &progress;
    s.copyRan = false;
    // However the cut ends, the copier keeps no pointer into this call.
    const struct Detach {
        State& s;
        ~Detach() {
            s.progress = nullptr;
            s.copier.SetTap({});
        }
    } detach{s};
    if (!s.source.Size()) {
        if (const std::string failure = s.SkipTo(block.span, progress); !failure.empty())
            return NotSaved(NotReachedText(failure, block.destination.found, shown));
    }
    const std::vector<HashAlgorithm> algorithms =
        HashesComputed(s.settings.hashes, s.settings.verify);
    BlockHashes hashes(algorithms, BlockCopier::kTapBuffers);
    // Only a hash needs the bytes in this process; without one, a stream's
    // bytes can move inside the system. The copier keeps each piece
    // unchanged until it has shown kTapBuffers - 1 more, so the hashes read
    // it where it lies.
    if (!algorithms.empty())
        s.copier.SetTap([&hashes](const char* data, std::size_t size) { hashes.Lend(data, size); });
    progress.Begin("copied", block.span.size);
    std::optional<std::vector<HashValue>> values;
    std::optional<Verification> verification;
    const auto readBack = [&](const platform::File& file) {
        values = hashes.Finish();
        progress.Finish(block.span.size);
        progress.Begin("read back", block.span.size);
        verification = VerifyRead(file, shown, values->front(), &progress);
        return verification->Matches();
    };
    const platform::SaveResult save = platform::SafeReplace(
        block.destination,
        [&](const platform::File& out, platform::WriteTarget target) {
            return s.CopyInto(block.span, out, target);
        },
        s.settings.verify ? platform::ContentReader(readBack) : platform::ContentReader());
    if (s.settings.verify && !verification && IsInPlaceButFailed(save))
        verification = Unreadable(shown, save.error.code);
    if (verification && !verification->Matches())
        return NotSaved(
            VerifyFailureText(verification->message, save, shown, verification->readFailed));
    if (save.outcome != platform::SaveOutcome::Saved)
        return NotSaved(SaveFailureText(save, s.copyRan ? &s.copied : nullptr, block.span,
                                        s.source.Shown(), shown));
    progress.Finish(block.span.size);
    CutReport report;
    report.saved = true;
    report.replaced = save.change == platform::DestinationChange::Replaced;
    report.hashes = values ? std::move(*values) : hashes.Finish();
    report.hashes.resize(s.settings.hashes.size());
    return report;
}

} // namespace bytecarve::cli
