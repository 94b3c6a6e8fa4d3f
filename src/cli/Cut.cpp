#include "Cut.h"

#include "BlockCopy.h"
#include "CliText.h"
#include "CutRange.h"
#include "Descriptors.h"
#include "Exceptions.h"
#include "FileSystem.h"
#include "Progress.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bytecarve::cli {

namespace {

// The source, opened; a descriptor the process already had stays open.
class Source {
public:
    explicit Source(const std::string& name) {
        if (name == "-") {
            fd_ = STDIN_FILENO;
            shown_ = "standard input";
        } else if (const auto fd = ProcessDescriptorNamed(name)) {
            fd_ = *fd;
            shown_ = ShownName(name);
        } else {
            shown_ = ShownName(name);
            fd_ = open(name.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
            if (fd_ < 0)
                throw Failure("cannot open " + shown_ + ": " + Reason(errno));
            owned_ = true;
        }
        const auto shape = DescribeSource(fd_);
        if (!shape)
            throw Failure("cannot read " + shown_ + ": " + Reason(errno));
        shape_ = *shape;
    }
    ~Source() {
        if (owned_)
            close(fd_);
    }
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    int Descriptor() const { return fd_; }
    const std::string& Shown() const { return shown_; }
    const SourceShape& Shape() const { return shape_; }

private:
    int fd_ = -1;
    bool owned_ = false;
    std::string shown_;
    SourceShape shape_;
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
            descriptor = STDOUT_FILENO;
            shown = "standard output";
        } else {
            descriptor = ProcessDescriptorNamed(name);
            shown = ShownName(name);
        }
        struct stat st;
        if (descriptor)
            kind = Kind::InPlace;
        else if (stat(name.c_str(), &st) != 0)
            kind = Kind::NewFile;
        else
            kind = S_ISREG(st.st_mode) ? Kind::ExistingFile : Kind::InPlace;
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
    std::optional<int> descriptor;
    Kind kind = Kind::NewFile;
};

// The reason a failed save gives: its errno, or what the destination is.
std::string SaveFailureReason(int error, const std::string& name) {
    if (error != 0)
        return Reason(error);
    struct stat st;
    if (stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return Reason(EISDIR);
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
    const CopyResult skipped = copier.Skip(source.Descriptor(), block.start);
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
    if (dest.descriptor && fcntl(*dest.descriptor, F_GETFL) < 0)
        throw Failure("cannot write " + dest.shown + ": " + Reason(errno));

    ProgressLine progress(request.progress);
    BlockCopier copier([&progress](std::uint64_t done) { progress.Update(done); });
    if (source.Shape().sized)
        CheckWithinSource(block, source.Shape().size, source.Shown());
    else
        SkipToBlock(copier, progress, source, block);

    progress.Begin("copied", block.size);
    CopyResult result;
    bool copyRan = false;
    const auto copyBlock = [&](int out) {
        copyRan = true;
        result = source.Shape().sized
                     ? copier.CopyAt(source.Descriptor(), source.Shape().base + block.start,
                                     block.size, out)
                     : copier.CopyNext(source.Descriptor(), block.size, out);
        if (result.stop == CopyResult::Stop::WriteFailed)
            errno = result.error;
        return result.stop == CopyResult::Stop::Done;
    };
    if (dest.descriptor) {
        if (!copyBlock(*dest.descriptor))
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
