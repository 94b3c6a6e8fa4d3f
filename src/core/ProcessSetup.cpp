#include "ProcessSetup.h"

#include "InterruptCleanup.h"

#include <csignal>

namespace bytecarve {

void PrepareProcess() {
    std::signal(SIGXFSZ, SIG_IGN);
    InstallInterruptCleanup();
}

} // namespace bytecarve
