// Message digests through OpenSSL's libcrypto (EVP), which picks the
// processor's hash instructions where there are any.

#include "platform/Hashing.h"

#include <new>
#include <openssl/evp.h>

namespace bytecarve::platform {

namespace {

const EVP_MD* Algorithm(DigestKind kind) {
    switch (kind) {
    case DigestKind::Sha256:
        return EVP_sha256();
    case DigestKind::Sha512:
        return EVP_sha512();
    case DigestKind::Sha1:
        return EVP_sha1();
    case DigestKind::Md5:
        break;
    }
    return EVP_md5();
}

} // namespace

struct Digester::State {
    EVP_MD_CTX* context = nullptr;
    ~State() { EVP_MD_CTX_free(context); }
};

Digester::Digester(DigestKind kind) : state_(std::make_unique<State>()) {
    state_->context = EVP_MD_CTX_new();
    if (state_->context == nullptr ||
        EVP_DigestInit_ex(state_->context, Algorithm(kind), nullptr) != 1)
        throw std::bad_alloc();
}

Digester::~Digester() = default;

void Digester::Add(const void* data, std::size_t size) {
    EVP_DigestUpdate(state_->context, data, size);
}

std::vector<std::uint8_t> Digester::Finish() {
    std::vector<std::uint8_t> digest(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    EVP_DigestFinal_ex(state_->context, digest.data(), &length);
    digest.resize(length);
    return digest;
}

} // namespace bytecarve::platform
