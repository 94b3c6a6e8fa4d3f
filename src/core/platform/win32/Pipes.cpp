// Pipes read as sources, on Windows: a pipe's buffer is set by the program
// that makes it, so there is nothing to ask for here.

#include "Platform.h"

namespace bytecarve::platform {

void WidenPipe(const File&) {}

} // namespace bytecarve::platform
