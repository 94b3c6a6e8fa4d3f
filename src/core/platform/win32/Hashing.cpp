// Message digests through CNG (BCrypt), the system's own cryptography, and
// CRC-32 through zlib, linked into the program.

#include "platform/Hashing.h"
#include "Win32.h"

#include <bcrypt.h>
#include <new>
#include <zlib.h>

namespace bytecarve::platform {

namespace {

const wchar_t* Algorithm(DigestKind kind) {
    switch (kind) {
    case DigestKind::Sha256:
        return BCRYPT_SHA256_ALGORITHM;
    case DigestKind::Sha512:
        return BCRYPT_SHA512_ALGORITHM;
    case DigestKind::Sha1:
        return BCRYPT_SHA1_ALGORITHM;
    case DigestKind::Md5:
    case DigestKind::Crc32:
        break;
    }
    return BCRYPT_MD5_ALGORITHM;
}

bool Succeeded(NTSTATUS status) {
    return status >= 0;
}

} // namespace

void LoadDigest(DigestKind) {
    // CNG is part of the system and zlib is linked in: nothing to load.
}

struct Digester::State {
    bool isCrc32 = false;
    uLong crc = 0;
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    ULONG length = 0;
    ~State() {
        if (hash != nullptr)
            BCryptDestroyHash(hash);
        if (algorithm != nullptr)
            BCryptCloseAlgorithmProvider(algorithm, 0);
    }
};

Digester::Digester(DigestKind kind) : state_(std::make_unique<State>()) {
    if (kind == DigestKind::Crc32) {
        state_->isCrc32 = true;
        state_->crc = crc32(0L, Z_NULL, 0);
        return;
    }
    ULONG returned = 0;
    if (!Succeeded(BCryptOpenAlgorithmProvider(&state_->algorithm, Algorithm(kind), nullptr, 0)) ||
        !Succeeded(BCryptGetProperty(state_->algorithm, BCRYPT_HASH_LENGTH,
                                     reinterpret_cast<PUCHAR>(&state_->length),
                                     sizeof state_->length, &returned, 0)) ||
        !Succeeded(BCryptCreateHash(state_->algorithm, &state_->hash, nullptr, 0, nullptr, 0, 0)))
        throw std::bad_alloc();
}

Digester::~Digester() = default;

void Digester::Add(const void* data, std::size_t size) {
    // BCryptHashData and zlib take 32-bit counts: large pieces go in parts.
    const auto* bytes = static_cast<const UCHAR*>(data);
    while (size > 0) {
        const ULONG piece = size > (1u << 30) ? (1u << 30) : static_cast<ULONG>(size);
        if (state_->isCrc32)
            state_->crc = crc32(state_->crc, bytes, piece);
        else
            BCryptHashData(state_->hash, const_cast<PUCHAR>(bytes), piece, 0);
        bytes += piece;
        size -= piece;
    }
}

std::vector<std::uint8_t> Digester::Finish() {
    if (state_->isCrc32) {
        const auto crc = static_cast<std::uint32_t>(state_->crc);
        return {static_cast<std::uint8_t>(crc >> 24), static_cast<std::uint8_t>(crc >> 16),
                static_cast<std::uint8_t>(crc >> 8), static_cast<std::uint8_t>(crc)};
    }
    std::vector<std::uint8_t> digest(state_->length);
    BCryptFinishHash(state_->hash, digest.data(), state_->length, 0);
    return digest;
}

} // namespace bytecarve::platform
