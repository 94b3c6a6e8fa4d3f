#include "BlockHash.h"

#include "platform/Hashing.h"

#include <cstdio>
#include <zlib.h>

namespace bytecarve {

namespace {

struct Named {
    HashAlgorithm algorithm;
    const char* name;
    const char* tag;
};

constexpr Named kAlgorithms[] = {
    {HashAlgorithm::Sha256, "sha256", "SHA256"}, {HashAlgorithm::Sha512, "sha512", "SHA512"},
    {HashAlgorithm::Sha1, "sha1", "SHA1"},       {HashAlgorithm::Md5, "md5", "MD5"},
    {HashAlgorithm::Crc32, "crc32", "CRC32"},
};

platform::DigestKind DigestOf(HashAlgorithm algorithm) {
    switch (algorithm) {
    case HashAlgorithm::Sha512:
        return platform::DigestKind::Sha512;
    case HashAlgorithm::Sha1:
        return platform::DigestKind::Sha1;
    case HashAlgorithm::Md5:
        return platform::DigestKind::Md5;
    case HashAlgorithm::Sha256:
    case HashAlgorithm::Crc32:
        break;
    }
    return platform::DigestKind::Sha256;
}

std::string LowerHex(const std::vector<std::uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        hex += digits[byte >> 4];
        hex += digits[byte & 0xF];
    }
    return hex;
}

// One algorithm's running state: a digester, or zlib's CRC-32.
struct Running {
    HashAlgorithm algorithm;
    std::unique_ptr<platform::Digester> digester; // null for CRC-32
    uLong crc = 0;
};

} // namespace

std::optional<HashAlgorithm> HashAlgorithmNamed(const std::string& name) {
    for (const Named& named : kAlgorithms)
        if (name == named.name)
            return named.algorithm;
    return std::nullopt;
}

std::string HashAlgorithmNames() {
    std::string names;
    for (const Named& named : kAlgorithms)
        names += (names.empty() ? "" : ", ") + std::string(named.name);
    return names;
}

std::string HashTag(HashAlgorithm algorithm) {
    for (const Named& named : kAlgorithms)
        if (named.algorithm == algorithm)
            return named.tag;
    return "";
}

struct BlockHashes::State {
    std::vector<Running> running;
};

BlockHashes::BlockHashes(const std::vector<HashAlgorithm>& algorithms)
    : state_(std::make_unique<State>()) {
    for (const HashAlgorithm algorithm : algorithms) {
        Running entry{algorithm, nullptr, crc32(0L, Z_NULL, 0)};
        if (algorithm != HashAlgorithm::Crc32)
            entry.digester = std::make_unique<platform::Digester>(DigestOf(algorithm));
        state_->running.push_back(std::move(entry));
    }
}

BlockHashes::~BlockHashes() = default;

void BlockHashes::Add(const void* data, std::size_t size) {
    for (Running& entry : state_->running) {
        if (entry.digester) {
            entry.digester->Add(data, size);
            continue;
        }
        // zlib takes a uInt count: large pieces go in parts.
        const auto* bytes = static_cast<const Bytef*>(data);
        for (std::size_t left = size; left > 0;) {
            const uInt piece = left > (1u << 30) ? (1u << 30) : static_cast<uInt>(left);
            entry.crc = crc32(entry.crc, bytes, piece);
            bytes += piece;
            left -= piece;
        }
    }
}

std::vector<HashValue> BlockHashes::Finish() {
    std::vector<HashValue> values;
    for (Running& entry : state_->running) {
        if (entry.digester) {
            values.push_back({entry.algorithm, LowerHex(entry.digester->Finish())});
        } else {
            char hex[9];
            std::snprintf(hex, sizeof hex, "%08lx", static_cast<unsigned long>(entry.crc));
            values.push_back({entry.algorithm, hex});
        }
    }
    return values;
}

std::string TaggedLine(const HashValue& value, const std::string& name) {
    std::string shown;
    bool escaped = false;
    for (const char c : name) {
        switch (c) {
#ifndef _WIN32
        // On Windows the backslash separates folders and is kept as it is.
        case '\\':
            shown += "\\\\";
            escaped = true;
            break;
#endif
        case '\n':
            shown += "\\n";
            escaped = true;
            break;
        case '\r':
            shown += "\\r";
            escaped = true;
            break;
        default:
            shown += c;
        }
    }
    return (escaped ? "\\" : "") + HashTag(value.algorithm) + " (" + shown + ") = " + value.hex;
}

} // namespace bytecarve
