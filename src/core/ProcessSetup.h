#pragma once
// What every program of the project sets up for its whole process before
// it does anything else; both entry points call it first.

namespace bytecarve {

// Makes a write past the process's file size limit fail with EFBIG, which
// the safe save reports as a write error, instead of killing the process
// with SIGXFSZ.
void PrepareProcess();

} // namespace bytecarve
