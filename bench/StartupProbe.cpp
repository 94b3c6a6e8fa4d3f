// Start-up probe: how long from exec until the first window is shown.
// Built three times: against the real application (the Bytecarve main
// window, made the way the program makes it); as the same window built the
// plain way, with no code of the project (the same controls at the same
// places, the same faces, no logic: the yardstick); and as a minimal Qt
// window, for information. The benchmark compares them in the same run. Prints the milliseconds
// since the moment given as the only argument: microseconds of the
// real-time clock, as bash's EPOCHREALTIME gives them without the dot,
// taken by the harness just before it starts the probe.

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#ifdef PROBE_BYTECARVE
#include "Application.h"
#include "Platform.h"
#include "Unit1.h"
#endif

namespace {

long long NowMicros() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return ts.tv_sec * 1'000'000LL + ts.tv_nsec / 1000;
}

void WaitUntilExposed(QWidget& window) {
    window.show();
    while (window.windowHandle() == nullptr || !window.windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    // The expose event has been handled, and with it the first paint; what
    // the program does after that (such as loading its icon) is not
    // start-up.
}

#ifdef PROBE_PLAIN_WINDOW
// The main window as anyone would build it in Qt Widgets from its table of
// controls: a scroll area around a fixed client area, each control placed
// by hand, the window's face and the labels' Song face named directly (the
// faces the program picks on the benchmark machine: DejaVu Sans, AR PL
// UMing), the labels drawn without smoothing as the design shows them.
// Nothing is wired: no handler, no key filter, no source buffer.
class PlainWindow : public QMainWindow {
public:
    PlainWindow() {
        setWindowTitle("Bytecarve V1.0");
        QFont windowFont("DejaVu Sans");
        windowFont.setPixelSize(11);
        setFont(windowFont);
        auto* scroller = new QScrollArea(this);
        scroller->setFrameShape(QFrame::NoFrame);
        setCentralWidget(scroller);
        auto* client = new QWidget;
        client->setFixedSize(543, 207);
        scroller->setWidget(client);
        QFont labelFont("AR PL UMing CN");
        labelFont.setPixelSize(14);
        labelFont.setStyleStrategy(QFont::NoAntialias);
        const auto label = [&](int left, int top, const QString& text) {
            auto* label = new QLabel(text, client);
            label->setFont(labelFont);
            label->move(left, top);
            label->adjustSize();
        };
        label(376, 34, QStringLiteral(u"起始地址 0x"));
        label(376, 98, QStringLiteral(u"结束地址 0x"));
        label(376, 122, QStringLiteral(u"数据大小 0x"));
        label(376, 70, QStringLiteral(u"下面两个填空填一个即可"));
        const auto edit = [&](int left, int top, int width, const QString& text) {
            auto* edit = new QLineEdit(text, client);
            edit->setGeometry(left, top, width, 19);
            return edit;
        };
        const auto button = [&](int left, int width, const QString& caption) {
            auto* button = new QPushButton(caption, client);
            button->setGeometry(left, 176, width, 23);
        };
        QLineEdit* first = edit(8, 10, 529, " Open File Name");
        button(8, 113, "Open Source File");
        edit(456, 32, 81, "");
        edit(456, 96, 81, "");
        edit(456, 120, 81, "");
        edit(8, 150, 529, " Save File Name");
        button(232, 105, "Save Data Block");
        auto* memo = new QPlainTextEdit(client);
        memo->setGeometry(8, 32, 361, 115);
        memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        button(472, 65, "Exit");
        button(367, 98, "Clear Adder Data");
        resize(543, 207);
        move(266, 250);
        first->setFocus();
        first->selectAll();
    }
};
#endif

} // namespace

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    const long long started = std::atoll(argv[1]);
#ifdef PROBE_BYTECARVE
    bytecarve::platform::SetUpProcess();
    bytecarve::Application application(argv[0]);
    bytecarve::TForm1 window;
    application.Show(window, bytecarve::InitialWindowState::Normal);
#elif defined(PROBE_PLAIN_WINDOW)
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    PlainWindow window;
#else
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    // The textbook minimal Qt program: one window showing one line of text.
    QLabel window("Hello, world");
    window.resize(543, 207);
#endif
    WaitUntilExposed(window);
    std::printf("%.3f\n", double(NowMicros() - started) / 1e3);
    return 0;
}
