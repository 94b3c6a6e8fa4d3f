#pragma once
// bytecarve-cli's cut: only the block is read, whatever the source's size.

#include "CommandLine.h"

namespace bytecarve::cli {

// Copies the block the request asks for to its destination. Throws Failure
// with the line to show when the range is refused or the cut fails; an
// existing destination file then keeps its content and a new one is not
// created. Destinations written in place (descriptors of this process,
// devices, FIFOs) may hold part of the block after a failure, which the
// message says.
void Cut(const CutRequest& request);

} // namespace bytecarve::cli
