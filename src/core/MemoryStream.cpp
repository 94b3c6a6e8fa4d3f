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

// Reads exactly size bytes from the source's start, split across the cores.
bool ReadExactly(const platform::Source& source, std::uint8_t* data, std::int64_t size) {
    return ForEachPiece(size, [&](std::int64_t offset, std::int64_t length) {
        return platform::ReadAt(source.file, data + offset, length,
                                platform::At(source.shape.base + static_cast<std::uint64_t>(offset)));
    });
}

// Throws what the window tells of a source that could not be had: a file
// that cannot be opened or is a folder cannot be opened; one whose length
// cannot be learned is a failed read.
[[noreturn]] void ThrowNotHad(const std::string& path, const platform::SystemError& error,
                              bool openedButUnread) {
    if (openedButUnread) {
        EReadError failure;
        failure.SystemError = error.code;
        throw failure;
    }
    EFOpenError failure(path);
    failure.SystemError = error.code;
    throw failure;
}

} // namespace

std::shared_ptr<PageMemory> TMemoryStream::Allocate(std::int64_t size) {
    if (size > kMaxSize)
        throw EStreamError();
    try {
        return std::make_shared<PageMemory>(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        throw EStreamError();
    }
}

void TMemoryStream::Provide(std::int64_t size) {
    if (storage_ && storage_.use_count() == 1 && storage_->Reuse(static_cast<std::size_t>(size)))
        return;
    storage_.reset(); // handed back before new memory is taken
    storage_ = Allocate(size);
}

void TMemoryStream::Clear() {
    storage_.reset();
    data_ = nullptr;
    size_ = 0;
    position_ = 0;
}

void TMemoryStream::LoadFromFile(const std::string& path) {
    data_ = nullptr;
    size_ = 0;
    position_ = 0;
    try {
        const platform::Source source = platform::OpenSource(path, platform::SourceUse::LoadWhole);
        if (source.failure != platform::SourceFailure::None)
            ThrowNotHad(path, source.error, source.failure == platform::SourceFailure::Length);
        // The whole stated length is read, true or not: a file of /sys that
        // holds less than it states is a failed read, and a pipe, a FIFO or
        // a device that states no length is read as empty.
        if (!source.shape.stated)
            ThrowNotHad(path, source.error, true);
        if (*source.shape.stated > static_cast<std::uint64_t>(kMaxSize))
            throw EStreamError();
        const auto size = static_cast<std::int64_t>(*source.shape.stated);
        if (size == 0) {
            storage_.reset();
            return;
        }
        Provide(size);
        if (!ReadExactly(source, storage_->Data(), size))
            throw EReadError();
        data_ = storage_->Data();
        size_ = size;
    } catch (...) {
        Clear();
        throw;
    }
}

void TMemoryStream::SaveToFile(const std::string& path) const {
    WriteFileReplacing(path, data_, static_cast<std::size_t>(size_));
}

std::int64_t TMemoryStream::Available() const {
    if (position_ < 0 || position_ >= size_)
        return 0;
    return size_ - position_;
}

std::int64_t TMemoryStream::Read(void* destination, std::int64_t count) {
    const std::int64_t n = std::min(std::max<std::int64_t>(count, 0), Available());
    if (n > 0)
        std::memcpy(destination, data_ + position_, static_cast<std::size_t>(n));
    position_ += n;
    return n;
}

void TMemoryStream::CopyFrom(TMemoryStream& source, std::int64_t count) {
    if (count < 0 || source.Available() < count)
        throw EReadError();
    if (count == 0)
        return;
    std::uint8_t* from = source.data_ + source.position_;
    if (size_ == 0) {
        storage_ = source.storage_;
        data_ = from;
    } else {
        std::shared_ptr<PageMemory> grown = Allocate(size_ + count);
        std::memcpy(grown->Data(), data_, static_cast<std::size_t>(size_));
        std::memcpy(grown->Data() + size_, from, static_cast<std::size_t>(count));
        storage_ = std::move(grown);
        data_ = storage_->Data();
    }
    source.position_ += count;
    size_ += count;
    position_ = size_;
}

} // namespace bytecarve
