#pragma once
// Makes one chosen file-system call of the load or the save fail, return a
// chosen value without being made, or stop the process, at a chosen moment: a test names the call, which of its calls
// (the first, the third...) and what happens there. Every other call is the
// real one. Reproducible, with no timing involved. SystemCalls.h names the
// few calls outside its reach.

#include "SystemCalls.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace bytecarve::test {

enum class Call {
    Open,
    Openat,
    Close,
    Fstat,
    Readlinkat,
    Faccessat,
    Fchmod,
    Fchown,
    Write,
    Pread,
    Lseek,
    Fsync,
    Renameat,
    Linkat,
    Unlinkat,
    Read,
    Fstatfs,
    CopyFileRange,
    Splice,
    Poll,
    Fcntl,
    Ftruncate,
    OpenatOnPath,
    FstatOnPath,
    ReadlinkatOnPath,
    Readlink,
};

std::string NameOf(Call call);

struct Fault {
    Call call;
    // The call fails with this errno; 0 makes the call after all (for a
    // fault that only sends a signal or looks around).
    int error = 0;
    // Which call of that kind, counting from 1 since the faults were put in
    // place.
    int nth = 1;
    // Sent by the process to itself before anything else happens there.
    int signal = 0;
    // Run just before the call, for a look at the world at that moment.
    std::function<void()> before = nullptr;
    // Where error is 0: the call is not made and returns this instead (a
    // write that takes 0 bytes, a read that ends early).
    std::optional<long long> returns = std::nullopt;
};

// Puts the faults in place for its lifetime. One set at a time.
class InjectedFaults {
public:
    explicit InjectedFaults(std::vector<Fault> faults = {});
    ~InjectedFaults();
    InjectedFaults(const InjectedFaults&) = delete;
    InjectedFaults& operator=(const InjectedFaults&) = delete;

    // How many calls of that kind were made so far.
    int Calls(Call call) const;
    // True once every fault has been reached.
    bool AllReached() const;
    // From now on every fstatfs that succeeds reports this file-system type
    // (f_type), for the choices made per file system on one this machine
    // may lack: one that shares extents (XFS), a network one (NFS).
    void ReportFileSystem(long type);

private:
    platform::SystemCalls replaced_;
};

} // namespace bytecarve::test
