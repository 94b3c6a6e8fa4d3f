#pragma once
// An in-memory byte buffer with a size and a current position. Size and
// position are signed 32-bit counts, so it holds at most 2^31 - 1 bytes.
//
// Streams may share their bytes: a block copied out into an empty stream is
// a view of the source's memory rather than a second copy of it. Shared
// bytes are never written: a load into a stream whose memory another
// stream still sees takes memory of its own, and the other keeps its view
// for as long as it lives, whatever happens to the stream it came from.

#include "PageMemory.h"

#include <cstdint>
#include <memory>
#include <string>

namespace bytecarve {

class TMemoryStream {
public:
    static constexpr std::int64_t kMaxSize = INT32_MAX;

    TMemoryStream() = default;
    TMemoryStream(const TMemoryStream&) = delete;
    TMemoryStream& operator=(const TMemoryStream&) = delete;

    std::int64_t Size() const { return size_; }
    std::int64_t Position() const { return position_; }
    // Stored as given, whether negative or past the end; reads check it.
    void SetPosition(std::int64_t position) { position_ = position; }
    const std::uint8_t* Memory() const { return data_; }

    // Size and position become 0 and the memory is handed back.
    void Clear();

    // Makes the buffer an exact copy of the file. Opens it read-only without
    // blocking (a FIFO or device never hangs), never creates it, and reads
    // until the size taken at the start is reached. The buffer is empty from
    // the start of the load; memory it holds alone and that is large enough
    // is filled again (pages past the new size are handed back), otherwise
    // it is handed back before new memory is taken. Throws EFOpenError,
    // EStreamError (2^31 bytes or more, or no memory) or EReadError (the
    // size could not be learned, the file ended early or a read failed); the
    // buffer is empty and its memory handed back after any of them. The
    // position is 0 afterwards.
    void LoadFromFile(const std::string& path);

    // Writes the whole content to the file, keeping an existing file intact
    // if the write fails (see WriteFileReplacing).
    void SaveToFile(const std::string& path) const;

    // Copies up to count bytes from the position on and moves the position
    // past them; a negative position or count reads nothing.
    std::int64_t Read(void* destination, std::int64_t count);

    // Appends exactly count bytes of source, from its position on, and
    // moves both positions past them. An empty stream takes them as a view
    // of source's memory (no byte is copied; see above), a stream with
    // content copies them after its own. Throws EReadError, copying
    // nothing, when source holds fewer (a negative position or count
    // included); EStreamError when memory is short. A count of 0 copies
    // nothing.
    void CopyFrom(TMemoryStream& source, std::int64_t count);

private:
    std::int64_t Available() const;
    // Memory for size bytes (1 or more) of the stream's own: the memory it
    // holds when that is large enough and seen by no other stream, else new.
    void Provide(std::int64_t size);
    static std::shared_ptr<PageMemory> Allocate(std::int64_t size);

    std::shared_ptr<PageMemory> storage_; // null while empty
    std::uint8_t* data_ = nullptr;        // the first byte, inside storage_
    std::int64_t size_ = 0;
    std::int64_t position_ = 0;
};

} // namespace bytecarve
