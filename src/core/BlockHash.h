#pragma once
// The hashes a cut can record of each block: SHA-256, SHA-512, SHA-1 and
// MD5 from the system's library, CRC-32 from zlib (platform/Hashing.h, which
// loads them only when a hash is asked for).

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
// are hashed on worker threads (one per core at most, each running its
// share of the algorithms, so that several algorithms run side by side)
// while the caller goes on reading and writing; on the caller's thread when
// no thread can be started. Throws platform::DigestUnavailable when a
// digest's library cannot be loaded (its what() is the line to show),
// std::bad_alloc when a digest cannot be set up; Lend does not throw.
class BlockHashes {
public:
    // lentAtOnce: how many pieces lent may wait to be hashed at once, the
    // number of buffers the lender cycles through (at least 2). More lets
    // the hashing and the lender's reads and writes each go on through the
    // other's short stalls instead of waiting piece by piece.
    explicit BlockHashes(const std::vector<HashAlgorithm>& algorithms, std::size_t lentAtOnce = 2);
    ~BlockHashes();
    BlockHashes(const BlockHashes&) = delete;
    BlockHashes& operator=(const BlockHashes&) = delete;

    // Hashes a piece where it lies, with no copy: it must stay unchanged
    // until lentAtOnce - 1 more pieces have been lent, or Finish returns. Returns once the piece lent lentAtOnce - 1 before it is
    // hashed, so a caller cycling through lentAtOnce buffers (the copier)
    // may refill the next one.
    void Lend(const void* data, std::size_t size);
    // One value per algorithm, in the order given; spends the hashes.
    std::vector<HashValue> Finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Loads the libraries these algorithms need, so that a run can be refused
// before it writes anything: throws platform::DigestUnavailable, whose
// what() is one line naming the library and the system loader's reason.
// Nothing is loaded for an empty list.
void LoadHashes(const std::vector<HashAlgorithm>& algorithms);

// A line `sha256sum -c` (and its siblings for the other algorithms) accepts:
// "SHA256 (out.bin) = 9f86...". A name holding a backslash (not on Windows,
// where it separates folders), a newline or a carriage return is escaped the
// way those tools escape it: the line starts with a backslash and those
// characters become \\, \n and \r.
std::string TaggedLine(const HashValue& value, const std::string& name);

} // namespace bytecarve
