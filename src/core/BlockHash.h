#pragma once
// The hashes a cut can record of each block: SHA-256, SHA-512, SHA-1 and
// MD5 from the system's library (platform/Hashing.h), CRC-32 from zlib.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bytecarve {

enum class HashAlgorithm { Sha256, Sha512, Sha1, Md5, Crc32 };

// "sha256" -> Sha256 (lower-case names, as given on a command line).
std::optional<HashAlgorithm> HashAlgorithmNamed(const std::string& name);
// The lower-case names, in the order above, separated by ", ".
std::string HashAlgorithmNames();
// The tag of a checksum line: "SHA256", "CRC32".
std::string HashTag(HashAlgorithm algorithm);

struct HashValue {
    HashAlgorithm algorithm;
    std::string hex; // lower-case digits; CRC-32 as 8 digits, big-endian
};

// Several hashes computed over the same bytes, given in pieces. The pieces
// are hashed on a thread of their own (2 MiB of buffers), so that the caller
// goes on reading and writing meanwhile; on the caller's thread when no
// thread can be started. Throws std::bad_alloc when a digest cannot be set
// up; Add does not throw.
class BlockHashes {
public:
    explicit BlockHashes(const std::vector<HashAlgorithm>& algorithms);
    ~BlockHashes();
    BlockHashes(const BlockHashes&) = delete;
    BlockHashes& operator=(const BlockHashes&) = delete;

    void Add(const void* data, std::size_t size);
    // One value per algorithm, in the order given; spends the hashes.
    std::vector<HashValue> Finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// A line `sha256sum -c` (and its siblings for the other algorithms) accepts:
// "SHA256 (out.bin) = 9f86...". A name holding a backslash (not on Windows,
// where it separates folders), a newline or a carriage return is escaped the
// way those tools escape it: the line starts with a backslash and those
// characters become \\, \n and \r.
std::string TaggedLine(const HashValue& value, const std::string& name);

} // namespace bytecarve
