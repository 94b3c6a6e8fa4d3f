#pragma once
// What every program of the project sets up for its whole process before
// it does anything else; both entry points call it first.

namespace bytecarve {

// Makes a write past the process's file size limit fail with EFBIG, which
// the safe save reports as a write error, instead of killing the process
// with SIGXFSZ; and makes SIGINT, SIGTERM and SIGHUP during a save remove
// its named temporary file before the process ends with the signal's usual
// status (signals the process ignores stay ignored).
void PrepareProcess();

} // namespace bytecarve
