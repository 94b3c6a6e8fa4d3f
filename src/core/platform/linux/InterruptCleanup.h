#pragma once
// Names of files that must not outlive an interrupted process. Once
// InstallInterruptCleanup() has run, SIGINT, SIGTERM and SIGHUP remove every
// name armed at that moment and then end the process as the signal would
// have (default action, same exit status).

#include <csignal>
#include <string>

namespace bytecarve::platform {

// Installs the handlers, for each of the three signals that still has its
// default action (a signal the process ignores stays ignored).
void InstallInterruptCleanup();

// One name to remove on interrupt, from Arm() until Disarm() or the end of
// the object. A few names can be armed at once; beyond that, or for a path
// longer than PATH_MAX, a name is simply not covered.
class RemovedOnInterrupt {
public:
    RemovedOnInterrupt() = default;
    ~RemovedOnInterrupt() { Disarm(); }
    RemovedOnInterrupt(const RemovedOnInterrupt&) = delete;
    RemovedOnInterrupt& operator=(const RemovedOnInterrupt&) = delete;

    void Arm(const std::string& path);
    void Disarm();

private:
    int slot_ = -1;
};

// Holds the three signals back from the calling thread for its lifetime, so
// that creating a name and arming it happen as one step.
class InterruptsHeld {
public:
    InterruptsHeld();
    ~InterruptsHeld();
    InterruptsHeld(const InterruptsHeld&) = delete;
    InterruptsHeld& operator=(const InterruptsHeld&) = delete;

private:
    sigset_t saved_;
};

} // namespace bytecarve::platform
