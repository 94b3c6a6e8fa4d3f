#include "Exceptions.h"

namespace bytecarve {

EFOpenError::EFOpenError(const std::string& path) : Exception("Cannot open file " + path) {}

EFCreateError::EFCreateError(const std::string& path) : Exception("Cannot create file " + path) {}

EStreamError::EStreamError() : Exception("Out of memory while expanding memory stream") {}

EReadError::EReadError() : Exception("Stream read error") {}

EWriteError::EWriteError() : Exception("Stream write error") {}

} // namespace bytecarve
