#include "FontConfigPreload.h"

#include <QThread>
#include <fontconfig/fontconfig.h>
#include <new>

namespace bytecarve {

namespace {

// Parsing the configuration takes little stack; a small one keeps the
// thread's share of the address space small.
constexpr unsigned kStackBytes = 512u << 10;

} // namespace

FontConfigPreload::FontConfigPreload() noexcept {
    // fontconfig keeps one configuration per process and installs it
    // atomically, so Qt asking for it meanwhile is safe: Qt does not wait
    // for this thread, and at worst loads a second copy, which is thrown
    // away. A thread that cannot start is reported through Qt's message
    // handler and leaves the loading to Qt.
    try {
        thread_.reset(QThread::create([] { FcInit(); }));
        thread_->setStackSize(kStackBytes);
        thread_->start();
    } catch (const std::bad_alloc&) {
        thread_.reset();
    }
}

FontConfigPreload::~FontConfigPreload() {
    if (thread_)
        thread_->wait();
}

} // namespace bytecarve
