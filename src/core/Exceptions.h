#pragma once
// The failures that abandon a command. Each carries the text the user sees;
// the application's error display shows it (see ErrorText.h).

#include <exception>
#include <string>

namespace bytecarve {

class Exception : public std::exception {
public:
    explicit Exception(std::string message, int systemError = 0)
        : Message(std::move(message)), SystemError(systemError) {}
    const char* what() const noexcept override { return Message.c_str(); }

    std::string Message;
    // The system's code for the failure (errno on Linux, GetLastError on
    // Windows: platform::SystemError), for the failures of file operations;
    // 0 where none applies. The window
    // shows only Message; the command-line tool adds the reason.
    int SystemError;
};

// A file could not be opened for reading.
class EFOpenError : public Exception {
public:
    explicit EFOpenError(const std::string& path);
};

// A file could not be created or opened for writing.
class EFCreateError : public Exception {
public:
    explicit EFCreateError(const std::string& path);
};

// A buffer could not grow: memory is short or the size is past its limit.
class EStreamError : public Exception {
public:
    EStreamError();
};

// Fewer bytes could be read than were asked for.
class EReadError : public Exception {
public:
    EReadError();
};

// Fewer bytes could be written than were asked for.
class EWriteError : public Exception {
public:
    EWriteError();
};

// A text is not a number.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

} // namespace bytecarve
