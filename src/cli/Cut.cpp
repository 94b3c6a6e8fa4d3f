#include "Cut.h"

#include "BlockCopy.h"
#include "CliText.h"
#include "Platform.h"
#include "Progress.h"
#include "RangeRule.h"
#include "Verify.h"

#include <utility>

namespace bytecarve::cli {

namespace {

int LastError() {
    return platform::SystemError::Last().code;
}

// The source blocks are cut from, opened (platform::Source), with the name
// messages give it; a stream the process already had stays open. Failure()
// says why it could not be had.
class CutSource {
public:
    explicit CutSource(const std::string& name) {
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
            failure_ = "cannot open " + shown_ + ": " + Reason(source_.error.code);
        else if (source_.failure != platform::SourceFailure::None)
            failure_ = "cannot read " + shown_ + ": " + Reason(source_.error.code);
        else if (!source_.shape.sized)
            platform::WidenPipe(source_.file);
    }

    const platform::File& File() const { return source_.file; }
    const std::string& Shown() const { return shown_; }
    const std::string& Failure() const { return failure_; }
    const platform::SourceShape& Shape() const { return source_.shape; }

private:
    platform::Source source_;
    std::string shown_;
    std::string failure_;
};

// The destination: one of this process's streams, written through the open
// descriptor, or a name that the safe replace writes. known: the plan's
// DestinationStream(givenName), when it looked.
struct Destination {
    Destination(const std::string& givenName, const platform::File* known) : name(givenName) {
        if (known == nullptr)
            stream = DestinationStream(name);
        else if (known->IsOpen())
            stream = platform::File::Borrow(known->Native());
        shown = ShownOutput(name);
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

// Why a destination was refused as something another user controls.
std::string ForeignReason(platform::ForeignEntry foreign) {
    if (foreign == platform::ForeignEntry::Crossing)
        return "refused, its path leads from another user's entry to what that user does not own";
    const char* what = foreign == platform::ForeignEntry::SymbolicLink ? "a symbolic link"
                       : foreign == platform::ForeignEntry::Fifo       ? "a FIFO"
                                                                       : "a file";
    return std::string("refused, ") + what + " of another user in a shared sticky folder";
}

std::string CopyFailureText(const CopyResult& result, const BlockSpan& block,
                            const CutSource& source, const Destination& dest,
                            const platform::SaveResult& save) {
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

} // namespace

std::string RefusedSaveText(const platform::SaveResult& save, const std::string& shown) {
    if (save.foreign != platform::ForeignEntry::None)
        return "cannot write " + shown + ": " + ForeignReason(save.foreign) +
               "; nothing was written";
    return "cannot write " + shown + ": " + Reason(save.error.code) + Aftermath(save, shown, 0, false);
}

namespace {

// The line for a save that did not succeed, from what it found and did;
// copy is the copy's own result when the content was written at all.
std::string SaveFailureText(const platform::SaveResult& save, const CopyResult* copy,
                            const BlockSpan& block, const CutSource& source,
                            const Destination& dest) {
    if (save.change == platform::DestinationChange::Replaced ||
        save.change == platform::DestinationChange::Created)
        return dest.shown + " was replaced, but its folder could not be flushed: " +
               Reason(save.error.code);
    if (copy != nullptr && copy->stop != CopyResult::Stop::Done)
        return CopyFailureText(*copy, block, source, dest, save);
    if (copy == nullptr)
        return RefusedSaveText(save, dest.shown);
    return "cannot write " + dest.shown + ": " + Reason(save.error.code) +
           Aftermath(save, dest.shown, 0, true);
}

// What a stream source that ended before the block began leaves of the
// destination, which the save never reached.
std::string Untouched(platform::DestinationFound found, const std::string& shown) {
    platform::SaveResult save;
    save.found = found;
    const std::string aftermath = Aftermath(save, shown, 0, false);
    return aftermath.empty() ? "; nothing was written" : aftermath;
}

// What a failed read-back leaves: the file was saved before it was read.
std::string VerifiedAftermath(const platform::SaveResult& save, const std::string& shown,
                              bool differs) {
    const bool replaced = save.change == platform::DestinationChange::Replaced;
    if (differs)
        return "; " + shown + (replaced ? " was already replaced" : " was created") +
               " and is left as written";
    return "; " + shown + (replaced ? " was already replaced by the block" : " was created with the block");
}

} // namespace

struct BlockCutter::State {
    explicit State(const std::string& name) : source(name) {}
    CutSource source;
    CutSettings settings;
    ProgressLine* progress = nullptr; // the block being saved
    BlockCopier copier{[this](std::uint64_t done) {
        if (progress != nullptr)
            progress->Update(done);
    }};
    std::uint64_t position = 0; // bytes of a stream read so far
};

BlockCutter::BlockCutter(const std::string& sourceName, CutSettings settings)
    : state_(std::make_unique<State>(sourceName)) {
    state_->settings = std::move(settings);
}

BlockCutter::~BlockCutter() = default;

const std::string& BlockCutter::OpenFailure() const {
    return state_->source.Failure();
}

std::optional<std::uint64_t> BlockCutter::SourceSize() const {
    const platform::SourceShape& shape = state_->source.Shape();
    return shape.sized ? std::optional<std::uint64_t>(shape.size) : std::nullopt;
}

const std::string& BlockCutter::ShownSource() const {
    return state_->source.Shown();
}

const platform::File& BlockCutter::SourceFile() const {
    return state_->source.File();
}

// Reads a source of unknown size up to the block, before any destination is
// touched, so that a source too short for the block's start costs nothing.
// The line to show when it cannot; empty when the block is reached.
std::string BlockCutter::SkipTo(const BlockSpan& block, ProgressLine& progress) {
    State& s = *state_;
    // An empty block needs no bytes: one inside what is already read is there.
    if (block.start < s.position && block.size == 0)
        return "";
    if (block.start < s.position)
        return Describe(block) + " starts before " + Hex(s.position) + ", where " +
               s.source.Shown() + " has already been read to";
    const std::uint64_t count = block.start - s.position;
    if (count == 0)
        return "";
    progress.Begin("skipped", count);
    const CopyResult skipped = s.copier.Skip(s.source.File(), count);
    s.position += skipped.done;
    if (skipped.stop == CopyResult::Stop::ReadFailed)
        return "cannot read " + s.source.Shown() + ": " + Reason(skipped.error);
    if (skipped.stop == CopyResult::Stop::InputEnded)
        return s.source.Shown() + " ended at " + Hex(s.position) + ", before the start of " +
               Describe(block);
    progress.Finish(skipped.done);
    return "";
}

namespace {

CutReport NotSaved(std::string message) {
    CutReport report;
    report.message = std::move(message);
    return report;
}

} // namespace

CutReport BlockCutter::Cut(const BlockSpan& block, const std::string& output,
                           const BlockContext& context) {
    State& s = *state_;
    const CutSource& source = s.source;
    const Destination dest(output, context.stream);
    if (dest.stream.IsOpen() && !platform::IsUsable(dest.stream))
        return NotSaved("cannot write " + dest.shown + ": " + Reason(LastError()) +
                        "; nothing was written");
    if (s.settings.verify && WrittenInPlace(output, dest.stream))
        return NotSaved("cannot verify " + dest.shown +
                        ": only a file written by name can be read back; nothing was written");

    ProgressLine progress(s.settings.progress, context.label);
    s.progress = &progress;
    // However the save ends, the copier keeps no pointer into this call.
    const struct Detach {
        State& s;
        ~Detach() {
            s.progress = nullptr;
            s.copier.SetTap({});
        }
    } detach{s};
    if (!source.Shape().sized) {
        if (const std::string failure = SkipTo(block, progress); !failure.empty())
            return NotSaved(failure + Untouched(context.found, dest.shown));
    }

    // The hashes asked for, and SHA-256 for --verify when none was.
    std::vector<HashAlgorithm> algorithms = s.settings.hashes;
    if (s.settings.verify && algorithms.empty())
        algorithms.push_back(HashAlgorithm::Sha256);
    BlockHashes hashes(algorithms, BlockCopier::kTapBuffers);
    const bool hashing = !algorithms.empty();
    // Only a hash needs the bytes in this process; without one, a stream's
    // bytes can move inside the system.
    if (hashing)
        // The copier keeps each piece unchanged until it has shown
        // kTapBuffers - 1 more, so the hashes read it where it lies.
        s.copier.SetTap([&hashes](const char* data, std::size_t size) { hashes.Lend(data, size); });
    else
        s.copier.SetTap({});

    progress.Begin("copied", block.size);
    CopyResult result;
    bool copyRan = false;
    const auto copyBlock = [&](const platform::File& out) {
        copyRan = true;
        result = source.Shape().sized
                     ? s.copier.CopyAt(source.File(), source.Shape().base + block.start,
                                       block.size, out)
                     : s.copier.CopyNext(source.File(), block.size, out);
        if (!source.Shape().sized)
            s.position += result.taken;
        if (result.stop == CopyResult::Stop::WriteFailed)
            platform::SystemError{result.error}.MakeLast();
        return result.stop == CopyResult::Stop::Done;
    };
    platform::SaveResult save = WrittenToStream();
    if (dest.stream.IsOpen()) {
        if (!copyBlock(dest.stream))
            return NotSaved(CopyFailureText(result, block, source, dest, save));
    } else {
        save = platform::SafeReplace(dest.name, copyBlock, block.size);
        if (save.outcome != platform::SaveOutcome::Saved)
            return NotSaved(SaveFailureText(save, copyRan ? &result : nullptr, block, source, dest));
    }
    progress.Finish(block.size);

    CutReport report;
    report.replaced = save.change == platform::DestinationChange::Replaced;
    std::vector<HashValue> values = hashes.Finish();
    if (s.settings.verify) {
        progress.Begin("read back", block.size);
        const Verification check = VerifyWritten(dest.name, dest.shown, values.front(), &progress);
        if (!check.Matches())
            return NotSaved(check.message + VerifiedAftermath(save, dest.shown, !check.readFailed));
        progress.Finish(block.size);
    }
    values.resize(s.settings.hashes.size());
    report.saved = true;
    report.hashes = std::move(values);
    return report;
}

std::string ShownOutput(const std::string& output) {
    return output == "-" ? "standard output" : ShownName(output);
}

platform::File DestinationStream(const std::string& output) {
    return output == "-" ? platform::StandardOutput() : platform::ProcessStreamNamed(output);
}

bool WrittenInPlace(const std::string& output, const platform::File& stream) {
    if (stream.IsOpen())
        return true;
    const platform::PathKind kind = platform::KindOf(output);
    return kind != platform::PathKind::Missing && kind != platform::PathKind::RegularFile;
}

bool WritesToStandardOutput(const platform::File& stream) {
    return stream.IsOpen() && stream.Native() == platform::StandardOutput().Native();
}

} // namespace bytecarve::cli
