/*
 * Passes the process-wide setup straight on to the platform layer.
 */
#include "ProcessSetup.h"

#include "Platform.h"

namespace bytecarve {

void PrepareProcess() {
    platform::SetUpProcess();
}

} // namespace bytecarve
