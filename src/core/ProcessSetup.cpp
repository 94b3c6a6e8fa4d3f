#include "ProcessSetup.h"

#include <csignal>

namespace bytecarve {

void PrepareProcess() {
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
}

} // namespace bytecarve
