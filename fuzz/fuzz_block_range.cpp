// libFuzzer target over field conversion, range resolution and the copy.
// Input: a 2-byte buffer size, then the start, end and size field texts
// separated by NUL bytes. Checks that an accepted range never lets the copy
// touch a byte outside the buffer, and that the outcome depends on the
// inputs alone.

#include "CutBlock.h"
#include "Exceptions.h"
#include "MemoryStream.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace bytecarve;

namespace {

struct Outcome {
    bool converted = false;
    BlockRange range;
    std::string error;

    bool operator==(const Outcome& o) const {
        return converted == o.converted && error == o.error && range.Accepted == o.range.Accepted &&
               range.Refusal == o.range.Refusal && range.StartAddr == o.range.StartAddr &&
               range.EndAddr == o.range.EndAddr && range.DataSize == o.range.DataSize;
    }
};

Outcome Resolve(const std::string& s, const std::string& e, const std::string& z, std::int64_t n) {
    Outcome outcome;
    try {
        outcome.range = ResolveBlockRange(s, e, z, n);
        outcome.converted = true;
    } catch (const EConvertError& error) {
        outcome.error = error.Message;
    }
    return outcome;
}

// A source buffer of the given size, loaded from a temporary file once.
TMemoryStream& SourceOfSize(std::int64_t size) {
    static TMemoryStream source;
    if (source.Size() != size) {
        char path[] = "/tmp/bytecarve-fuzz-XXXXXX";
        const int fd = mkstemp(path);
        std::string bytes(static_cast<std::size_t>(size), '\x5A');
        if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            std::abort();
        close(fd);
        source.LoadFromFile(path);
        unlink(path);
    }
    return source;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    const std::int64_t bufferSize = data[0] | (data[1] << 8);
    const std::string rest(reinterpret_cast<const char*>(data + 2), size - 2);
    std::string fields[3];
    std::size_t field = 0;
    for (char c : rest) {
        if (c == '\0' && field < 2)
            ++field;
        else
            fields[field] += c;
    }
    const Outcome first = Resolve(fields[0], fields[1], fields[2], bufferSize);
    if (!(first == Resolve(fields[0], fields[1], fields[2], bufferSize)))
        std::abort();
    if (!first.converted && first.error.find("is not a valid integer value") == std::string::npos)
        std::abort();
    if (!first.range.Accepted)
        return 0;
    const BlockRange& r = first.range;
    if (r.DataSize > bufferSize || r.StartAddr + r.DataSize > bufferSize)
        std::abort();

    TMemoryStream& source = SourceOfSize(bufferSize);
    TMemoryStream block;
    const bool inside = r.DataSize == 0 || (r.StartAddr >= 0 && r.DataSize > 0);
    try {
        if (!CutBlock(source, fields[0], fields[1], fields[2], block).Accepted)
            std::abort();
        if (!inside || block.Size() != r.DataSize)
            std::abort();
        for (std::int64_t i = 0; i < block.Size(); ++i)
            if (block.Memory()[i] != 0x5A)
                std::abort();
    } catch (const EReadError&) {
        if (inside)
            std::abort();
    }
    return 0;
}
