#include "Exceptions.h"

#include <cerrno>

namespace bytecarve {

EFOpenError::EFOpenError(const std::string& path) : Exception("Cannot open file " + path, errno) {}

EFCreateError::EFCreateError(const std::string& path)
    : Exception("Cannot create file " + path, errno) {}

EStreamError::EStreamError() : Exception("Out of memory while expanding memory stream") {}

EReadError::EReadError() : Exception("Stream read error", errno) {}

EWriteError::EWriteError() : Exception("Stream write error", errno) {}

} // namespace bytecarve
