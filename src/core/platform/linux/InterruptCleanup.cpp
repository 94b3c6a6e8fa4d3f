#include "InterruptCleanup.h"

#include <atomic>
#include <climits>
#include <cstring>
#include <pthread.h>
#include <unistd.h>

namespace bytecarve::platform {

namespace {

constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};

// The handler reads these, so they are plain memory guarded by a lock-free
// state: a slot's path is only read while the slot is armed.
enum SlotState : int { kFree, kFilling, kArmed };
static_assert(std::atomic<int>::is_always_lock_free);

struct Slot {
    std::atomic<int> state{kFree};
    char path[PATH_MAX]{};
};

// Constant-initialized (all zero): no code runs at start-up to set the
// slots free, so their pages are not touched until a slot is armed.
static_assert(kFree == 0);
constinit Slot slots[8];

sigset_t InterruptSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kInterrupts)
        sigaddset(&set, signal);
    return set;
}

// Async-signal-safe throughout: atomics, unlink, sigaction, raise.
extern "C" void RemoveArmedNamesAndEnd(int signal) {
    for (Slot& slot : slots) {
        if (slot.state.load(std::memory_order_acquire) == kArmed)
            unlink(slot.path);
    }
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigaction(signal, &byDefault, nullptr);
    // Pending until the handler returns and the signal is unblocked; then
    // the default action ends the process with the usual status.
    raise(signal);
}

} // namespace

void InstallInterruptCleanup() {
    struct sigaction cleanup {};
    cleanup.sa_handler = RemoveArmedNamesAndEnd;
    cleanup.sa_mask = InterruptSet();
    for (int signal : kInterrupts) {
        struct sigaction current {};
        if (sigaction(signal, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
            current.sa_handler == SIG_DFL)
            sigaction(signal, &cleanup, nullptr);
    }
}

void RemovedOnInterrupt::Arm(const std::string& path) {
    Disarm();
    if (path.size() >= PATH_MAX)
        return;
    for (int i = 0; i < static_cast<int>(std::size(slots)); ++i) {
        int expected = kFree;
        if (slots[i].state.compare_exchange_strong(expected, kFilling)) {
            std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
            slots[i].state.store(kArmed, std::memory_order_release);
            slot_ = i;
            return;
        }
    }
}

void RemovedOnInterrupt::Disarm() {
    if (slot_ >= 0)
        slots[slot_].state.store(kFree, std::memory_order_release);
    slot_ = -1;
}

InterruptsHeld::InterruptsHeld() {
    const sigset_t interrupts = InterruptSet();
    pthread_sigmask(SIG_BLOCK, &interrupts, &saved_);
}

InterruptsHeld::~InterruptsHeld() {
    pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
}

} // namespace bytecarve::platform
