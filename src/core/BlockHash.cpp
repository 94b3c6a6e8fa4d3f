#include "BlockHash.h"

#include "platform/Hashing.h"

#include <algorithm>
#include <functional>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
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

// Hashes pieces on a thread of its own while the caller goes on copying: the
// caller fills one of two buffers while the thread hashes the other, so a
// hash costs the copy little more than a memcpy.
class HashThread {
public:
    using Work = std::function<void(const char*, std::size_t)>;

    explicit HashThread(Work work) : work_(std::move(work)) {
        for (Buffer& buffer : buffers_)
            buffer.bytes = std::make_unique_for_overwrite<char[]>(kBufferSize);
        thread_ = std::thread([this] { Run(); });
    }

    ~HashThread() {
        {
            const std::lock_guard lock(mutex_);
            ending_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    void Add(const char* data, std::size_t size) {
        while (size > 0) {
            const std::size_t piece = std::min(size, kBufferSize);
            Buffer& buffer = buffers_[next_];
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return !buffer.busy; });
            }
            std::memcpy(buffer.bytes.get(), data, piece);
            buffer.size = piece;
            {
                const std::lock_guard lock(mutex_);
                buffer.busy = true;
                order_[queued_++ % 2] = next_;
            }
            changed_.notify_all();
            next_ ^= 1;
            data += piece;
            size -= piece;
        }
    }

    // Returns once every piece given has been hashed.
    void Drain() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !buffers_[0].busy && !buffers_[1].busy; });
    }

private:
    static constexpr std::size_t kBufferSize = 1 << 20;

    struct Buffer {
        std::unique_ptr<char[]> bytes;
        std::size_t size = 0;
        bool busy = false; // handed over, not yet hashed
    };

    void Run() {
        std::unique_lock lock(mutex_);
        while (true) {
            changed_.wait(lock, [&] { return ending_ || taken_ < queued_; });
            if (taken_ == queued_)
                return;
            Buffer& buffer = buffers_[order_[taken_ % 2]];
            lock.unlock();
            work_(buffer.bytes.get(), buffer.size);
            lock.lock();
            ++taken_;
            buffer.busy = false;
            changed_.notify_all();
        }
    }

    Work work_;
    Buffer buffers_[2];
    int next_ = 0;                 // the buffer the caller fills next
    int order_[2] = {0, 0};        // buffers in the order handed over
    std::uint64_t queued_ = 0;     // pieces handed over
    std::uint64_t taken_ = 0;      // pieces hashed
    bool ending_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread thread_;
};

void AddTo(std::vector<Running>& running, const void* data, std::size_t size) {
    for (Running& entry : running) {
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
    // Started with the first piece; hashing stays on the caller's thread when
    // no thread can be had.
    std::unique_ptr<HashThread> thread;
    bool threadTried = false;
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
    State& s = *state_;
    if (!s.threadTried && !s.running.empty()) {
        s.threadTried = true;
        try {
            s.thread = std::make_unique<HashThread>([&running = s.running](const char* d,
                                                                           std::size_t n) {
                AddTo(running, d, n);
            });
        } catch (const std::system_error&) {
        } catch (const std::bad_alloc&) {
        }
    }
    if (s.thread)
        s.thread->Add(static_cast<const char*>(data), size);
    else
        AddTo(s.running, data, size);
}

std::vector<HashValue> BlockHashes::Finish() {
    if (state_->thread) {
        state_->thread->Drain();
        state_->thread.reset();
    }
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
    std::string line = escaped ? "\\" : "";
    line += HashTag(value.algorithm);
    line += " (" + shown + ") = " + value.hex;
    return line;
}

} // namespace bytecarve
