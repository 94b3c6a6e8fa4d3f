#include "Cut.h"

#include "BlockCopy.h"
#include "CliText.h"
#include "CutRange.h"
#include "Exceptions.h"
#include "FileSystem.h"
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

// The destination and what a failure leaves of it.
struct Destination {
    enum class Kind {
        NewFile,      // replaced safely: a failure creates nothing
        ExistingFile, // replaced safely: a failure leaves it unchanged
        InPlace,      // a descriptor, a device or a FIFO: written as it goes
    };

    explicit Destination(const std::string& givenName) : name(givenName) {
        if (name == "-") {
            stream = platform::StandardOutput();
            shown = "standard output";
        } else {
            stream = platform::ProcessStreamNamed(name);
            shown = ShownName(name);
        }
        if (stream.IsOpen())
            kind = Kind::InPlace;
        else if (const platform::PathKind what = platform::KindOf(name);
                 what == platform::PathKind::Missing)
            kind = Kind::NewFile;
        else
            kind = what == platform::PathKind::RegularFile ? Kind::ExistingFile : Kind::InPlace;
    }

    // What a failed copy leaves: written is how many bytes of the block
    // were surely written, exact unless the write itself failed.
    std::string Aftermath(std::uint64_t written, bool writeFailed) const {
        switch (kind) {
        case Kind::NewFile:
            return "; " + shown + " was not created";
        case Kind::ExistingFile:
            return "; " + shown + " is unchanged";
        case Kind::InPlace:
            break;
        }
        if (writeFailed)
            return "; " + shown + " may hold part of the block";
        return written == 0 ? ""
                            : "; the block's first " + Hex(written) + " bytes went to " + shown;
    }

    std::string name;
    std::string shown;
    platform::File stream; // open when the name is one of the process's streams
    Kind kind = Kind::NewFile;
};

// The reason a failed save gives: the system's, or what the destination is.
std::string SaveFailureReason(int error, const std::string& name) {
    if (error != 0)
        return Reason(error);
    if (platform::KindOf(name) == platform::PathKind::Folder)
        return "Is a directory";
    return "the save failed";
}

std::string CopyFailureText(const CopyResult& result, const CutBlock& block, const Source& source,
                            const Destination& dest) {
    const std::string aftermath =
        dest.Aftermath(result.done, result.stop == CopyResult::Stop::WriteFailed);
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
            throw Failure(CopyFailureText(result, block, source, dest));
    } else {
        try {
            WriteFileReplacing(dest.name, copyBlock);
        } catch (const Exception& e) {
            const int error = e.SystemError;
            if (copyRan && result.stop != CopyResult::Stop::Done)
                throw Failure(CopyFailureText(result, block, source, dest));
            throw Failure("cannot write " + dest.shown + ": " +
                          SaveFailureReason(error, dest.name) + dest.Aftermath(0, copyRan));
        }
    }
    progress.Finish(block.size);
}

} // namespace bytecarve::cli
