#include "MemoryStream.h"

#include "Exceptions.h"
#include "FileSystem.h"
#include "ParallelWork.h"
#include "Platform.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace bytecarve {

namespace {

// Reads exactly size bytes from the start of the file, split across the
// cores. A pipe or device of unknown length (size 0) is not read at all.
bool ReadExactly(const platform::File& file, std::uint8_t* data, std::int64_t size) {
    return ForEachPiece(size, [&](std::int64_t offset, std::int64_t length) {
        return platform::ReadAt(file, data + offset, offset, length);
    });
}

} // namespace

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
    Clear();
    const platform::Source source = platform::OpenSource(path);
    if (!source.file.IsOpen()) {
        if (source.lengthUnknown) {
            EReadError failure;
            failure.SystemError = source.error.code;
            throw failure;
        }
        EFOpenError failure(path);
        failure.SystemError = source.error.code;
        throw failure;
    }
    PageMemory memory = Allocate(source.size);
    if (!ReadExactly(source.file, memory.Data(), source.size))
        throw EReadError();
    const std::int64_t size = source.size;
    memory_ = std::move(memory);
    size_ = size;
}

void TMemoryStream::SaveToFile(const std::string& path) const {
    WriteFileReplacing(path, memory_.Data(), static_cast<std::size_t>(size_));
}

std::int64_t TMemoryStream::Available() const {
    if (position_ < 0 || position_ >= size_)
        return 0;
    return size_ - position_;
}

std::int64_t TMemoryStream::Read(void* destination, std::int64_t count) {
    const std::int64_t n = std::min(std::max<std::int64_t>(count, 0), Available());
    if (n > 0)
        std::memcpy(destination, memory_.Data() + position_, static_cast<std::size_t>(n));
    position_ += n;
    return n;
}

void TMemoryStream::CopyFrom(TMemoryStream& source, std::int64_t count) {
    if (count < 0 || source.Available() < count)
        throw EReadError();
    if (count == 0)
        return;
    PageMemory grown = Allocate(size_ + count);
    if (size_ > 0)
        std::memcpy(grown.Data(), memory_.Data(), static_cast<std::size_t>(size_));
    const std::uint8_t* from = source.memory_.Data() + source.position_;
    std::uint8_t* to = grown.Data() + size_;
    ForEachPiece(count, [&](std::int64_t offset, std::int64_t length) {
        std::memcpy(to + offset, from + offset, static_cast<std::size_t>(length));
        return true;
    });
    source.position_ += count;
    memory_ = std::move(grown);
    size_ += count;
    position_ = size_;
}

} // namespace bytecarve
