#pragma once
// What every program of the project sets up for its whole process before
// it does anything else; both entry points call it first.

namespace bytecarve {

// Makes the writes that the kernel would otherwise answer with a killing
// signal fail with an error code instead, which the save reports as a write
// error while the program goes on:
// - past the process's file size limit: EFBIG instead of SIGXFSZ;
// - into a pipe or FIFO whose reader has gone: EPIPE instead of SIGPIPE.
//
// Also makes SIGINT, SIGTERM and SIGHUP during a save remove its named
// temporary file before the process ends with the signal's usual status
// (signals the process ignores stay ignored).
//
// On Windows (see platform::SetUpProcess) a drive without a medium fails
// like a missing file instead of asking for a disk.
void PrepareProcess();

} // namespace bytecarve
