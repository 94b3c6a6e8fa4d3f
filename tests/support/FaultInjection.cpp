#include "FaultInjection.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <sys/vfs.h>
#include <type_traits>

namespace bytecarve::test {

using platform::RealSystemCalls;
using platform::ReplaceSystemCalls;
using platform::SystemCalls;

namespace {

constexpr int kCalls = static_cast<int>(Call::Readlink) + 1;

struct Active {
    std::vector<Fault> faults;
    std::vector<std::atomic<bool>> reached;
    std::atomic<int> counts[kCalls] = {};
    std::optional<long> fileSystemType; // what fstatfs reports, when set
};

Active* active = nullptr;

// What a call does instead of the real one, if anything.
struct Trip {
    bool fails = false; // return -1 with errno set
    std::optional<long long> returns;
};

// Counts the call and tells what it does.
Trip Tripped(Call call) {
    Trip trip;
    if (active == nullptr)
        return trip;
    const int count = ++active->counts[static_cast<int>(call)];
    for (std::size_t i = 0; i < active->faults.size(); ++i) {
        const Fault& fault = active->faults[i];
        if (fault.call != call || fault.nth != count)
            continue;
        active->reached[i] = true;
        if (fault.signal != 0)
            raise(fault.signal);
        if (fault.before)
            fault.before();
        if (fault.error != 0) {
            errno = fault.error;
            trip.fails = true;
            return trip;
        }
        if (fault.returns)
            trip.returns = fault.returns;
    }
    return trip;
}

template <Call call, auto member, typename Function> struct Faulty;

template <Call call, auto member, typename Result, typename... Args>
struct Faulty<call, member, Result (*)(Args...)> {
    static Result Run(Args... args) {
        const Trip trip = Tripped(call);
        if (trip.fails)
            return static_cast<Result>(-1);
        if (trip.returns)
            return static_cast<Result>(*trip.returns);
        return (RealSystemCalls().*member)(args...);
    }
};

template <Call call, auto member>
constexpr auto kFaulty =
    &Faulty<call, member, std::remove_cvref_t<decltype(RealSystemCalls().*member)>>::Run;

int FstatfsAsReported(int fd, struct statfs* fs) {
    const int result = kFaulty<Call::Fstatfs, &SystemCalls::fstatfs>(fd, fs);
    if (result == 0 && active != nullptr && active->fileSystemType)
        fs->f_type = *active->fileSystemType;
    return result;
}

SystemCalls FaultyCalls() {
    SystemCalls calls;
    calls.open = kFaulty<Call::Open, &SystemCalls::open>;
    calls.openat = kFaulty<Call::Openat, &SystemCalls::openat>;
    calls.close = kFaulty<Call::Close, &SystemCalls::close>;
    calls.fstat = kFaulty<Call::Fstat, &SystemCalls::fstat>;
    calls.readlinkat = kFaulty<Call::Readlinkat, &SystemCalls::readlinkat>;
    calls.faccessat = kFaulty<Call::Faccessat, &SystemCalls::faccessat>;
    calls.fchmod = kFaulty<Call::Fchmod, &SystemCalls::fchmod>;
    calls.fchown = kFaulty<Call::Fchown, &SystemCalls::fchown>;
    calls.write = kFaulty<Call::Write, &SystemCalls::write>;
    calls.pread = kFaulty<Call::Pread, &SystemCalls::pread>;
    calls.lseek = kFaulty<Call::Lseek, &SystemCalls::lseek>;
    calls.fsync = kFaulty<Call::Fsync, &SystemCalls::fsync>;
    calls.renameat = kFaulty<Call::Renameat, &SystemCalls::renameat>;
    calls.linkat = kFaulty<Call::Linkat, &SystemCalls::linkat>;
    calls.unlinkat = kFaulty<Call::Unlinkat, &SystemCalls::unlinkat>;
    calls.read = kFaulty<Call::Read, &SystemCalls::read>;
    calls.fstatfs = FstatfsAsReported;
    calls.copy_file_range = kFaulty<Call::CopyFileRange, &SystemCalls::copy_file_range>;
    calls.splice = kFaulty<Call::Splice, &SystemCalls::splice>;
    calls.poll = kFaulty<Call::Poll, &SystemCalls::poll>;
    calls.fcntl = kFaulty<Call::Fcntl, &SystemCalls::fcntl>;
    calls.ftruncate = kFaulty<Call::Ftruncate, &SystemCalls::ftruncate>;
    calls.openatOnPath = kFaulty<Call::OpenatOnPath, &SystemCalls::openatOnPath>;
    calls.fstatOnPath = kFaulty<Call::FstatOnPath, &SystemCalls::fstatOnPath>;
    calls.readlinkatOnPath = kFaulty<Call::ReadlinkatOnPath, &SystemCalls::readlinkatOnPath>;
    calls.readlink = kFaulty<Call::Readlink, &SystemCalls::readlink>;
    return calls;
}

} // namespace

std::string NameOf(Call call) {
    static const char* const kNames[kCalls] = {
        "open",  "openat", "close", "fstat",    "readlinkat", "faccessat", "fchmod",   "fchown",
        "write", "pread",  "lseek", "fsync",    "renameat",   "linkat",    "unlinkat", "read",
        "fstatfs", "copy_file_range", "splice", "poll", "fcntl", "ftruncate", "openat (on the path)",
        "fstat (on the path)", "readlinkat (on the path)", "readlink",
    };
    return kNames[static_cast<int>(call)];
}

InjectedFaults::InjectedFaults(std::vector<Fault> faults) {
    active = new Active{std::move(faults), {}, {}, std::nullopt};
    active->reached = std::vector<std::atomic<bool>>(active->faults.size());
    replaced_ = ReplaceSystemCalls(FaultyCalls());
}

InjectedFaults::~InjectedFaults() {
    ReplaceSystemCalls(replaced_);
    delete active;
    active = nullptr;
}

int InjectedFaults::Calls(Call call) const {
    return active->counts[static_cast<int>(call)];
}

bool InjectedFaults::AllReached() const {
    for (const auto& reached : active->reached) {
        if (!reached)
            return false;
    }
    return true;
}

void InjectedFaults::ReportFileSystem(long type) {
    active->fileSystemType = type;
}

} // namespace bytecarve::test
