#include "MemoryStream.h"

#include "Exceptions.h"
#include "FileSystem.h"
#include "ParallelWork.h"
#include "SystemCalls.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace bytecarve {

namespace {

// Closes a descriptor on every path out of a scope.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0)
            Sys().close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

// The size of what the descriptor refers to: the length of a file or block
// device; 0 for pipes, sockets, terminals and other files without a length.
// Throws EReadError when a file that has a length cannot tell it: that is a
// failed read, not an empty file.
std::int64_t SizeOf(int fd, const struct stat& st) {
    const off_t end = Sys().lseek(fd, 0, SEEK_END);
    if (end >= 0)
        return end;
    if (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))
        throw EReadError();
    return 0;
}

// Reads [offset, offset + size) of the file into data; false when the file
// ends early or a read fails.
bool ReadRange(int fd, std::uint8_t* data, std::int64_t offset, std::int64_t size) {
    std::int64_t done = 0;
    while (done < size) {
        const ssize_t got =
            Sys().pread(fd, data + done, static_cast<std::size_t>(size - done), offset + done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += got;
    }
    return true;
}

// Reads exactly size bytes from the start of the file. A pipe or device of
// unknown length (size 0) is not read at all.
bool ReadExactly(int fd, std::uint8_t* data, std::int64_t size) {
    return ForEachPiece(size, [&](std::int64_t offset, std::int64_t length) {
        return ReadRange(fd, data + offset, offset, length);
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
        FileDescriptor file(
            Sys().open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0));
        struct stat st;
        if (file.Get() < 0 || Sys().fstat(file.Get(), &st) != 0 || S_ISDIR(st.st_mode))
            throw EFOpenError(path);
        const std::int64_t size = SizeOf(file.Get(), st);
        if (size > kMaxSize)
            throw EStreamError();
        if (size == 0) {
            storage_.reset();
            return;
        }
        Provide(size);
        if (!ReadExactly(file.Get(), storage_->Data(), size))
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
