#pragma once
// Message digests from the system's own cryptographic library (OpenSSL's
// libcrypto on Linux, CNG on Windows): nothing here is hand-written.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace bytecarve::platform {

enum class DigestKind { Sha256, Sha512, Sha1, Md5 };

// One digest computed over bytes given in pieces. Throws std::bad_alloc
// when the library cannot set one up (the only way it fails on a supported
// system); Add and Finish do not throw.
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
