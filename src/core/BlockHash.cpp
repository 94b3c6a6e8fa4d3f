#include "BlockHash.h"

#include "NumberText.h"
#include "platform/Hashing.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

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
    case HashAlgorithm::Crc32:
        return platform::DigestKind::Crc32;
    case HashAlgorithm::Sha256:
        break;
    }
    return platform::DigestKind::Sha256;
}

// One algorithm's running state.
struct Running {
    HashAlgorithm algorithm;
    std::unique_ptr<platform::Digester> digester;
};

// Hashes each piece lent to it on worker threads, where it lies, while the
// caller goes on copying: each worker runs its share of the algorithms, so
// several algorithms run side by side, one worker per core at most. Up to
// lentAtOnce pieces wait to be hashed; Lend returns once the piece lent
// lentAtOnce - 1 before is hashed, and each piece must stay as it is until
// then or until Drain returns.
class HashWorkers {
public:
    // Starts up to workers threads over running (which it borrows); throws
    // std::system_error when one cannot be started.
    HashWorkers(std::vector<Running>& running, unsigned workers, std::size_t lentAtOnce)
        : pieces_(lentAtOnce) {
        workers = std::clamp<unsigned>(workers, 1, static_cast<unsigned>(running.size()));
        shares_.resize(workers);
        for (std::size_t i = 0; i < running.size(); ++i)
            shares_[i % workers].push_back(&running[i]);
        done_.assign(workers, 0);
        try {
            for (unsigned i = 0; i < workers; ++i)
                threads_.emplace_back([this, i] { Run(i); });
        } catch (const std::system_error&) {
            Stop();
            throw;
        }
    }

    ~HashWorkers() { Stop(); }

    void Lend(const char* data, std::size_t size) {
        std::unique_lock lock(mutex_);
        // The slot taken now held the piece lent lentAtOnce before, which the
        // Lend after it waited for.
        pieces_[lent_ % pieces_.size()] = {data, size};
        ++lent_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return Waiting() < pieces_.size(); });
    }

    // Returns once every piece lent has been hashed.
    void Drain() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return Waiting() == 0; });
    }

private:
    struct Piece {
        const char* data = nullptr;
        std::size_t size = 0;
    };

    void Stop() {
        {
            const std::lock_guard lock(mutex_);
            ending_ = true;
        }
        changed_.notify_all();
        for (std::thread& thread : threads_)
            thread.join();
        threads_.clear();
    }

    // Pieces lent that some worker has still to hash.
    std::uint64_t Waiting() const {
        return lent_ - *std::min_element(done_.begin(), done_.end());
    }

    void Run(std::size_t worker) {
        std::unique_lock lock(mutex_);
        while (true) {
            changed_.wait(lock, [&] { return ending_ || done_[worker] < lent_; });
            if (done_[worker] == lent_)
                return;
            const Piece piece = pieces_[done_[worker] % pieces_.size()];
            lock.unlock();
            for (Running* entry : shares_[worker])
                entry->digester->Add(piece.data, piece.size);
            lock.lock();
            ++done_[worker];
            // Only the lender waits for a piece to be hashed.
            changed_.notify_all();
        }
    }

    std::vector<std::vector<Running*>> shares_; // the algorithms of each worker
    std::vector<std::uint64_t> done_;            // pieces each worker has hashed
    std::vector<Piece> pieces_;                  // the last lentAtOnce pieces lent
    std::uint64_t lent_ = 0;                     // pieces lent
    bool ending_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::thread> threads_;
};

void AddTo(std::vector<Running>& running, const void* data, std::size_t size) {
    for (Running& entry : running)
        entry.digester->Add(data, size);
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

void LoadHashes(const std::vector<HashAlgorithm>& algorithms) {
    for (const HashAlgorithm algorithm : algorithms)
        platform::LoadDigest(DigestOf(algorithm));
}

struct BlockHashes::State {
    std::vector<Running> running;
    // Started with the first piece; hashing stays on the caller's thread when
    // no thread can be had.
    std::unique_ptr<HashWorkers> workers;
    bool workersTried = false;
    std::size_t lentAtOnce = 2;

    bool StartWorkers() {
        if (!workersTried && !running.empty()) {
            workersTried = true;
            try {
                workers = std::make_unique<HashWorkers>(
                    running, std::max(1u, std::thread::hardware_concurrency()), lentAtOnce);
            } catch (const std::system_error&) {
            } catch (const std::bad_alloc&) {
            }
        }
        return workers != nullptr;
    }
};

BlockHashes::BlockHashes(const std::vector<HashAlgorithm>& algorithms, std::size_t lentAtOnce)
    : state_(std::make_unique<State>()) {
    state_->lentAtOnce = std::max<std::size_t>(lentAtOnce, 2);
    for (const HashAlgorithm algorithm : algorithms) {
        state_->running.push_back(
            {algorithm, std::make_unique<platform::Digester>(DigestOf(algorithm))});
    }
}

BlockHashes::~BlockHashes() = default;

void BlockHashes::Lend(const void* data, std::size_t size) {
    State& s = *state_;
    if (s.StartWorkers())
        s.workers->Lend(static_cast<const char*>(data), size);
    else
        AddTo(s.running, data, size);
}

std::vector<HashValue> BlockHashes::Finish() {
    if (state_->workers) {
        state_->workers->Drain();
        state_->workers.reset();
    }
    std::vector<HashValue> values;
    for (Running& entry : state_->running)
        values.push_back({entry.algorithm, FormatHexBytes(entry.digester->Finish())});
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
