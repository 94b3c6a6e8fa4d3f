#pragma once
// Loads fontconfig's configuration on a thread of its own while the caller
// goes on (typically while Qt opens the display). The configuration (dozens
// of XML files and the font caches) is most of the font work before the
// window's first text is laid out, and needs nothing from Qt. Throws
// nothing: when no thread can start, nothing is preloaded and Qt loads the
// configuration itself when it first needs a font.

#include <memory>

class QThread;

namespace bytecarve {

class FontConfigPreload {
public:
    FontConfigPreload() noexcept;
    // Waits for the loading to end.
    ~FontConfigPreload();

    FontConfigPreload(const FontConfigPreload&) = delete;
    FontConfigPreload& operator=(const FontConfigPreload&) = delete;

private:
    std::unique_ptr<QThread> thread_;
};

} // namespace bytecarve
