#pragma once
// The source blocks are cut from, opened and examined once, in the plan, for
// the whole run: standard input ("-"), one of this process's own streams by
// name (/dev/fd/3), or a file, disk or FIFO by name.

#include "Platform.h"

#include <cstdint>
#include <optional>
#include <string>

namespace bytecarve::cli {

class CutSource {
public:
    // Opens and examines name; Failure() says why when it could not be had.
    // A stream (a pipe, a FIFO) gets a wider pipe buffer where it can.
    explicit CutSource(const std::string& name);

    const platform::File& File() const { return source_.file; }
    const platform::SourceShape& Shape() const { return source_.shape; }
    // The source as messages name it ("standard input" for "-").
    const std::string& Shown() const { return shown_; }
    // The line to show when the source could not be had; empty when open.
    const std::string& Failure() const { return failure_; }
    // The size of a source read at any offset; nullopt for one read in order.
    std::optional<std::uint64_t> Size() const;
    // What a save by the same name would destroy: a file or a disk. A
    // terminal or a pipe read and written at once loses nothing (nullopt).
    const std::optional<platform::FileIdentity>& Identity() const { return identity_; }

private:
    platform::Source source_;
    std::string shown_;
    std::string failure_;
    std::optional<platform::FileIdentity> identity_; // asked once, for every block
};

} // namespace bytecarve::cli
