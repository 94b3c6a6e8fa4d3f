// The source buffer's file operations and the safe save for the Windows
// build, over the platform layer (Platform.h), while the core's own
// MemoryStream.cpp and FileSystem.cpp still call POSIX directly. Built only
// when the Windows core does not bring them (see CMakeLists.txt); the
// promises are those of MemoryStream.h and FileSystem.h.

#include "Exceptions.h"
#include "FileSystem.h"
#include "MemoryStream.h"
#include "Platform.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace bytecarve {

bool FileExists(const std::string& path) {
    return platform::FileExists(path);
}

// SafeReplace calls the lambda to fill the file and reports a failure as an outcome, which becomes
// the core's own exception here.
void WriteFileReplacing(const std::string& path, const void* data, std::size_t size) {
    const platform::SaveResult result = platform::SafeReplace(
        path, [&](const platform::File& file) { return platform::WriteAll(file, data, size); });
    switch (result.outcome) {
    case platform::SaveOutcome::Saved:
        return;
    case platform::SaveOutcome::CannotCreate:
        throw EFCreateError(path);
    case platform::SaveOutcome::WriteFailed:
        throw EWriteError();
    }
}

// A size above the limit and a lack of memory both reach the caller as EStreamError.
PageMemory TMemoryStream::Allocate(std::int64_t size) const {
    if (size > kMaxSize)
        throw EStreamError();
    try {
        return PageMemory(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        throw EStreamError();
    }
}

void TMemoryStream::Clear() {
    memory_ = PageMemory();
    size_ = 0;
    position_ = 0;
}

void TMemoryStream::LoadFromFile(const std::string& path) {
    // The old content goes first, so a load that fails leaves the stream empty at position 0.
    Clear();
    platform::Source source = platform::OpenSource(path);
    if (!source.file.IsOpen())
        throw EFOpenError(path);
    // A source without a known size loads as an empty stream.
    const std::int64_t size = source.sized ? source.size : 0;
    PageMemory memory = Allocate(size);
    if (size > 0 && !platform::ReadAt(source.file, memory.Data(), 0, size))
        throw EReadError();
    memory_ = std::move(memory);
    size_ = size;
}

// Writes the whole buffer, wherever position_ stands.
void TMemoryStream::SaveToFile(const std::string& path) const {
    WriteFileReplacing(path, memory_.Data(), static_cast<std::size_t>(size_));
}

std::int64_t TMemoryStream::Available() const {
    // A position outside the content counts as nothing left, not as a negative amount.
    if (position_ < 0 || position_ >= size_)
        return 0;
    return size_ - position_;
}

std::int64_t TMemoryStream::Read(void* destination, std::int64_t count) {
    // A negative count reads nothing and a count past the end is cut: with size 10 and position 8,
    // a request for 5 returns 2.
    const std::int64_t n = std::min(std::max<std::int64_t>(count, 0), Available());
    if (n > 0)
        std::memcpy(destination, memory_.Data() + position_, static_cast<std::size_t>(n));
    position_ += n;
    return n;
}

// Appends at the end of this stream, not at position_, and takes the whole count or throws.
void TMemoryStream::CopyFrom(TMemoryStream& source, std::int64_t count) {
    if (count < 0 || source.Available() < count)
        throw EReadError();
    if (count == 0)
        return;
    // Allocated before either stream changes, so a failure leaves both as they were. With size_ 10
    // and count 4 the new buffer has 14 bytes, and the copied ones go to offsets 10 to 13.
    PageMemory grown = Allocate(size_ + count);
    if (size_ > 0)
        std::memcpy(grown.Data(), memory_.Data(), static_cast<std::size_t>(size_));
    std::memcpy(grown.Data() + size_, source.memory_.Data() + source.position_,
                static_cast<std::size_t>(count));
    source.position_ += count;
    // The old buffer is replaced only after both copies, so a stream can also be appended to
    // itself.
    memory_ = std::move(grown);
    size_ += count;
    position_ = size_;
}

} // namespace bytecarve
