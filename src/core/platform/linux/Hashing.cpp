// Message digests through OpenSSL's libcrypto (EVP, which picks the
// processor's hash instructions where there are any) and zlib's CRC-32, both
// loaded with dlopen the first time a digest of their kind is set up: a run
// that hashes nothing never maps them. Their headers give only the functions'
// types here; nothing is linked against them.

#include "platform/Hashing.h"
#include "DigestLibraries.h"

#include <dlfcn.h>
#include <mutex>
#include <new>
#include <openssl/evp.h>
#include <zlib.h>

namespace bytecarve::platform {

namespace {

constexpr DigestLibraryNames kRealNames = {"libcrypto.so.3", "libz.so.1"};

// The functions taken from libcrypto.
struct Crypto {
    decltype(&EVP_MD_CTX_new) newContext;
    decltype(&EVP_MD_CTX_free) freeContext;
    decltype(&EVP_DigestInit_ex) init;
    decltype(&EVP_DigestUpdate) update;
    decltype(&EVP_DigestFinal_ex) final;
    decltype(&EVP_sha256) sha256;
    decltype(&EVP_sha512) sha512;
    decltype(&EVP_sha1) sha1;
    decltype(&EVP_md5) md5;
};

// The function taken from zlib.
struct Zlib {
    decltype(&::crc32) crc32;
};

struct Loaded {
    DigestLibraryNames names = kRealNames;
    bool cryptoLoaded = false;
    bool zlibLoaded = false;
    Crypto crypto{};
    Zlib zlib{};
};

std::mutex loadMutex;
Loaded loaded;

// Opens a library by name; throws DigestUnavailable with the loader's reason.
void* OpenLibrary(const char* name, const char* needed) {
    void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* reason = dlerror();
        throw DigestUnavailable(std::string("cannot load ") + name + ", which " + needed +
                                " need: " + (reason != nullptr ? reason : "unknown reason"));
    }
    return library;
}

template <typename Function>
void Take(void* library, const char* libraryName, const char* symbol, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, symbol));
    if (function == nullptr)
        throw DigestUnavailable(std::string("cannot load ") + libraryName + ": it has no " +
                                symbol);
}

void LoadCrypto() {
    if (loaded.cryptoLoaded)
        return;
    const char* name = loaded.names.crypto;
    void* library = OpenLibrary(name, "the SHA-256, SHA-512, SHA-1 and MD5 hashes");
    Crypto c{};
    Take(library, name, "EVP_MD_CTX_new", c.newContext);
    Take(library, name, "EVP_MD_CTX_free", c.freeContext);
    Take(library, name, "EVP_DigestInit_ex", c.init);
    Take(library, name, "EVP_DigestUpdate", c.update);
    Take(library, name, "EVP_DigestFinal_ex", c.final);
    Take(library, name, "EVP_sha256", c.sha256);
    Take(library, name, "EVP_sha512", c.sha512);
    Take(library, name, "EVP_sha1", c.sha1);
    Take(library, name, "EVP_md5", c.md5);
    loaded.crypto = c;
    loaded.cryptoLoaded = true;
}

void LoadZlib() {
    if (loaded.zlibLoaded)
        return;
    const char* name = loaded.names.zlib;
    void* library = OpenLibrary(name, "CRC-32 hashes");
    Take(library, name, "crc32", loaded.zlib.crc32);
    loaded.zlibLoaded = true;
}

const EVP_MD* Algorithm(const Crypto& c, DigestKind kind) {
    switch (kind) {
    case DigestKind::Sha512:
        return c.sha512();
    case DigestKind::Sha1:
        return c.sha1();
    case DigestKind::Md5:
        return c.md5();
    case DigestKind::Sha256:
    case DigestKind::Crc32:
        break;
    }
    return c.sha256();
}

} // namespace

DigestLibraryNames RealDigestLibraryNames() {
    return kRealNames;
}

DigestLibraryNames ReplaceDigestLibraryNames(DigestLibraryNames names) {
    const std::lock_guard lock(loadMutex);
    const DigestLibraryNames replaced = loaded.names;
    loaded = Loaded{};
    loaded.names = names;
    return replaced;
}

void LoadDigest(DigestKind kind) {
    const std::lock_guard lock(loadMutex);
    if (kind == DigestKind::Crc32)
        LoadZlib();
    else
        LoadCrypto();
}

struct Digester::State {
    DigestKind kind = DigestKind::Sha256;
    Crypto crypto{};
    Zlib zlib{};
    EVP_MD_CTX* context = nullptr;
    uLong crc = 0;
    ~State() {
        if (context != nullptr)
            crypto.freeContext(context);
    }
};

Digester::Digester(DigestKind kind) : state_(std::make_unique<State>()) {
    LoadDigest(kind);
    State& s = *state_;
    s.kind = kind;
    {
        const std::lock_guard lock(loadMutex);
        s.crypto = loaded.crypto;
        s.zlib = loaded.zlib;
    }
    if (kind == DigestKind::Crc32) {
        s.crc = s.zlib.crc32(0L, Z_NULL, 0);
        return;
    }
    s.context = s.crypto.newContext();
    if (s.context == nullptr || s.crypto.init(s.context, Algorithm(s.crypto, kind), nullptr) != 1)
        throw std::bad_alloc();
}

Digester::~Digester() = default;

void Digester::Add(const void* data, std::size_t size) {
    State& s = *state_;
    if (s.kind != DigestKind::Crc32) {
        s.crypto.update(s.context, data, size);
        return;
    }
    // zlib takes a uInt count: large pieces go in parts.
    const auto* bytes = static_cast<const Bytef*>(data);
    while (size > 0) {
        const uInt piece = size > (1u << 30) ? (1u << 30) : static_cast<uInt>(size);
        s.crc = s.zlib.crc32(s.crc, bytes, piece);
        bytes += piece;
        size -= piece;
    }
}

std::vector<std::uint8_t> Digester::Finish() {
    State& s = *state_;
    if (s.kind == DigestKind::Crc32) {
        const auto crc = static_cast<std::uint32_t>(s.crc);
        return {static_cast<std::uint8_t>(crc >> 24), static_cast<std::uint8_t>(crc >> 16),
                static_cast<std::uint8_t>(crc >> 8), static_cast<std::uint8_t>(crc)};
    }
    std::vector<std::uint8_t> digest(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    s.crypto.final(s.context, digest.data(), &length);
    digest.resize(length);
    return digest;
}

} // namespace bytecarve::platform
