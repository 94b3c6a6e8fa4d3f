#include "FaultInjection.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <type_traits>

namespace bytecarve::test {

using platform::RealSystemCalls;
using platform::ReplaceSystemCalls;
using platform::SystemCalls;

namespace {

constexpr int kCalls = static_cast<int>(Call::Ftruncate) + 1;

struct Active {
    std::vector<Fault> faults;
    std::vector<std::atomic<bool>> reached;
    std::atomic<int> counts[kCalls] = {};
};

Active* active = nullptr;

// Counts the call; true when it must fail, with errno set.
bool Trip(Call call) {
    if (active == nullptr)
        return false;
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
            return true;
        }
    }
    return false;
}

template <Call call, auto member, typename Function> struct Faulty;

template <Call call, auto member, typename Result, typename... Args>
struct Faulty<call, member, Result (*)(Args...)> {
    static Result Run(Args... args) {
        if (Trip(call))
            return static_cast<Result>(-1);
        return (RealSystemCalls().*member)(args...);
    }
};

template <Call call, auto member>
constexpr auto kFaulty =
    &Faulty<call, member, std::remove_cvref_t<decltype(RealSystemCalls().*member)>>::Run;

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
    calls.fstatfs = kFaulty<Call::Fstatfs, &SystemCalls::fstatfs>;
    calls.copy_file_range = kFaulty<Call::CopyFileRange, &SystemCalls::copy_file_range>;
    calls.splice = kFaulty<Call::Splice, &SystemCalls::splice>;
    calls.ftruncate = kFaulty<Call::Ftruncate, &SystemCalls::ftruncate>;
    return calls;
}

} // namespace

std::string NameOf(Call call) {
    static const char* const kNames[kCalls] = {
        "open",  "openat", "close", "fstat",    "readlinkat", "faccessat", "fchmod",   "fchown",
        "write", "pread",  "lseek", "fsync",    "renameat",   "linkat",    "unlinkat", "read",
        "fstatfs", "copy_file_range", "splice", "ftruncate",
    };
    return kNames[static_cast<int>(call)];
}

InjectedFaults::InjectedFaults(std::vector<Fault> faults) {
    active = new Active{std::move(faults), {}, {}};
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

} // namespace bytecarve::test
