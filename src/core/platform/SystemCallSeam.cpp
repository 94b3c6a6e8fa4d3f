// The calls in use, for either system: its own table ("SystemCalls.h", the
// system's folder being on the include path) until a test replaces it.

#include "SystemCalls.h"

#include <utility>

namespace bytecarve::platform {

namespace {

SystemCalls& InUse() {
    static SystemCalls inUse = RealSystemCalls();
    return inUse;
}

} // namespace

const SystemCalls& Sys() {
    return InUse();
}

SystemCalls ReplaceSystemCalls(const SystemCalls& calls) {
    return std::exchange(InUse(), calls);
}

} // namespace bytecarve::platform
