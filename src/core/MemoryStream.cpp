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
        if (source.size > kMaxSize)
            throw EStreamError();
        if (source.size == 0) {
            storage_.reset();
            return;
        }
        Provide(source.size);
        if (!ReadExactly(source.file, storage_->Data(), source.size))
            throw EReadError();
        data_ = storage_->Data();
        size_ = source.size;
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
