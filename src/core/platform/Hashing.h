#pragma once
// Message digests from the system's own libraries (OpenSSL's libcrypto and
// zlib's CRC-32 on Linux, CNG and zlib on Windows): nothing here is
// hand-written.
//
// On Linux the libraries are loaded only when the first digest of their kind
// is set up, so that a run that hashes nothing neither loads nor relocates
// them (they are most of a short run's start-up otherwise).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace bytecarve::platform {

enum class DigestKind { Sha256, Sha512, Sha1, Md5, Crc32 };

// A digest's library could not be loaded: what() is one line naming the
// library and the system loader's reason.
class DigestUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Loads the library a digest of this kind needs, once per process (later
// calls return at once); throws DigestUnavailable when it cannot be loaded.
// A program that must refuse a run before it starts (rather than part way
// through its blocks) calls this first for each kind it will need.
void LoadDigest(DigestKind kind);

// One digest computed over bytes given in pieces. The constructor loads the
// library (LoadDigest) and throws DigestUnavailable when it cannot, and
// std::bad_alloc when the library cannot set a digest up; Add and Finish do
// not throw. CRC-32 comes out as 4 bytes, most significant first.
class Digester {
public:
    explicit Digester(DigestKind kind);
    ~Digester();
    Digester(const Digester&) = delete;
    Digester& operator=(const Digester&) = delete;

    void Add(const void* data, std::size_t size);
    // The digest of every byte added; the digester is spent afterwards.
    std::vector<std::uint8_t> Finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace bytecarve::platform
