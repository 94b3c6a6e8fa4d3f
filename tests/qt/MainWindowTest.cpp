// The main window as a user meets it: layout, focus, Open and Exit, and the
// error display.

#include "Application.h"
#include "Exceptions.h"
#include "MessageBoxes.h"
#include "WindowFixture.h"

#include <QAccessible>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace bytecarve;
using namespace bytecarve::test;

// Drives a real main window through clicks and keystrokes and then compares what the widgets, the
// log and the loaded buffer hold. Slots ending in _data fill a table, and the slot of the same
// name without the suffix runs once per row, reading its columns with QFETCH. A command that opens
// a dialog blocks inside it, so its answers are queued in a ModalScript before the click. Loaded
// bytes are checked through SourceStream, which is reached directly and not through the form. File
// names come from the test's own temporary folder, except for one sysfs path.
class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void layoutMatchesTheDesign_data();
    void layoutMatchesTheDesign();
    void windowShape();
    void fonts();
    void startsWithFocusInSourcePathAndItsTextSelected();
    void tabWalksTenControlsAndWraps();
    void enterInAFieldPressesNothing();
    void memoWrapsWithoutScrollBarsAndTabMovesOn();
    void smallerWindowScrollsAndNothingMoves();
    void screenReadersHearWhatEachFieldHolds_data();
    void screenReadersHearWhatEachFieldHolds();

    void openLoadsAndLogs();
    void openDialogStartsWithWildcardAndAcceptsAnyName();
    void cancelChangesNothing();
    void missingFileStopsSilently();
    void openFailuresAreShownWithAFullStop_data();
    void openFailuresAreShownWithAFullStop();
    void markupInAPathIsShownLiterally();
    void exitReleasesTheBufferAndCloses();

    void guardShowsExceptionsAndAnythingElseAsAnEmptyBox();
    void boxesStandCentredAndShowTheirCaption_data();
    void boxesStandCentredAndShowTheirCaption();

private:
    // Members are destroyed in reverse order of declaration, so without cleanup() the folder would
    // go before the window.
    std::unique_ptr<TForm1> form;
    std::unique_ptr<QTemporaryDir> dir;
};

// Qt Test calls this before each test function and each data row, so no test sees text, focus or
// files left by another.
void MainWindowTest::init() {
    dir = std::make_unique<QTemporaryDir>();
    form = ShowMainWindow();
}

// The window goes first, while its files still exist; destroying the QTemporaryDir then removes
// the folder and what the test put in it. Resetting here also means the old window is gone before
// init() shows the next one.
void MainWindowTest::cleanup() {
    form.reset();
    dir.reset();
}

namespace {

// Where an edit, as drawn, departs from a flat one-pixel border in the
// window-text colour around the base colour (the sunken, rounded or
// focus-coloured frames of the styles all do); empty when it does not.
QString FlatBorderFault(QLineEdit& edit) {
    // Grabbing renders the widget as it looks at this moment, focus colouring included, so the
    // check covers the style's drawing and not just its settings.
    const QImage image = edit.grab().toImage();
    const QColor border = edit.palette().color(QPalette::WindowText);
    const QColor inside = edit.palette().color(QPalette::Base);
    // Last valid indexes, not sizes: an edit of 529 by 19 pixels gives right 528 and bottom 18.
    const int right = image.width() - 1, bottom = image.height() - 1;
    // Returns an empty string for a matching pixel and a description otherwise, so the loops can
    // stop at the first fault and pass its text on.
    auto fault = [&](int x, int y, const QColor& expected) {
        const QColor seen = image.pixelColor(x, y);
        return seen == expected ? QString()
                                : QString("pixel %1,%2 is %3, not %4")
                                      .arg(x)
                                      .arg(y)
                                      .arg(seen.name(), expected.name());
    };
    // Top and bottom rows, corners included: a rounded frame already fails at 0,0.
    for (int x = 0; x <= right; ++x)
        for (const int y : {0, bottom})
            if (QString f = fault(x, y, border); !f.isEmpty())
                return f;
    // Left and right columns. Together with the rows above this covers the whole outline.
    for (int y = 0; y <= bottom; ++y)
        for (const int x : {0, right})
            if (QString f = fault(x, y, border); !f.isEmpty())
                return f;
    // The pixels diagonally inside the corners must already have the base colour, which rules out
    // a border two pixels thick. For 529 by 19 they are 1,1 and 527,1 and 1,17 and 527,17. The
    // rest of the inside is not sampled, because the edit's text is drawn there.
    for (const QPoint corner :
         {QPoint(1, 1), QPoint(right - 1, 1), QPoint(1, bottom - 1), QPoint(right - 1, bottom - 1)})
        if (QString f = fault(corner.x(), corner.y(), inside); !f.isEmpty())
            return f;
    return {};
}

} // namespace

void MainWindowTest::layoutMatchesTheDesign_data() {
    QTest::addColumn<QString>("className");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    // The row's tag doubles as the widget's object name, which the test reads back with
    // currentDataTag(); renaming a row therefore changes which widget is looked up.
    auto row = [](const char* name, const char* cls, QRect r, const QString& text) {
        QTest::newRow(name) << QString(cls) << r << text;
    };
    // Each of the first three labels sits two pixels lower than the field it describes and ends
    // three pixels left of it: 376 + 77 = 453, and Edit2 starts at 456.
    row("Label1", "QLabel", {376, 34, 77, 14}, QStringLiteral(u"起始地址 0x"));
    row("Label2", "QLabel", {376, 98, 77, 14}, QStringLiteral(u"结束地址 0x"));
    row("Label3", "QLabel", {376, 122, 77, 14}, QStringLiteral(u"数据大小 0x"));
    row("Label4", "QLabel", {376, 70, 154, 14}, QStringLiteral(u"下面两个填空填一个即可"));
    // The leading space is part of the expected text. The right edge, 8 + 529 = 537, is shared by
    // Edit2 to Edit5 and by Button1.
    row("Edit1", "QLineEdit", {8, 10, 529, 19}, " Open File Name");
    row("btOpen", "QPushButton", {8, 176, 113, 23}, "Open Source File");
    row("Edit2", "QLineEdit", {456, 32, 81, 19}, "");
    row("Edit3", "QLineEdit", {456, 96, 81, 19}, "");
    row("Edit4", "QLineEdit", {456, 120, 81, 19}, "");
    row("Edit5", "QLineEdit", {8, 150, 529, 19}, " Save File Name");
    row("btSave", "QPushButton", {232, 176, 105, 23}, "Save Data Block");
    row("Memo1", "QPlainTextEdit", {8, 32, 361, 115}, "");
    row("Button1", "QPushButton", {472, 176, 65, 23}, "Exit");
    row("btClear", "QPushButton", {367, 176, 98, 23}, "Clear Adder Data");
}

void MainWindowTest::layoutMatchesTheDesign() {
    QFETCH(QString, className);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    const QString name = QTest::currentDataTag();
    auto* widget = form->findChild<QWidget*>(name);
    // QVERIFY returns from the test on failure, so the lines below can use the pointer.
    QVERIFY(widget != nullptr);
    // Compares the exact class. The casts further down would also accept a subclass, which reports
    // its own name here if it has Q_OBJECT.
    QCOMPARE(widget->metaObject()->className(), className);
    QCOMPARE(widget->geometry(), geometry);
    QVERIFY(widget->isVisible());
    // Each widget class has its own accessor for its text, so the casts pick the one that applies.
    QString shown;
    if (auto* label = qobject_cast<QLabel*>(widget))
        shown = label->text();
    else if (auto* edit = qobject_cast<QLineEdit*>(widget))
        shown = edit->text();
    else if (auto* button = qobject_cast<QPushButton*>(widget))
        shown = button->text();
    else if (auto* memo = qobject_cast<QPlainTextEdit*>(widget))
        shown = memo->toPlainText();
    QCOMPARE(shown, text);
    // The fields the handlers use are the widgets of the same name.
    const QHash<QString, QWidget*> fields = {
        {"Label1", form->Label1},   {"Label2", form->Label2},  {"Label3", form->Label3},
        {"Label4", form->Label4},   {"Edit1", form->Edit1},    {"btOpen", form->btOpen},
        {"Edit2", form->Edit2},     {"Edit3", form->Edit3},    {"Edit4", form->Edit4},
        {"Edit5", form->Edit5},     {"btSave", form->btSave},  {"Memo1", form->Memo1},
        {"Button1", form->Button1}, {"btClear", form->btClear}};
    // A name absent from the table yields a null pointer, which differs from the widget found
    // above, so a new row also needs an entry here.
    QCOMPARE(fields.value(name), widget);
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        // QLineEdit stops at 32767 characters by default, so this holds only where the limit has
        // been raised.
        QVERIFY2(edit->maxLength() > 1'000'000, "an edit must not cut long pasted text");
        const QString fault = FlatBorderFault(*edit);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }
    // Either property could let Enter press the button if the controls stood in a dialog.
    if (auto* button = qobject_cast<QPushButton*>(widget))
        QVERIFY(!button->isDefault() && !button->autoDefault());
}

void MainWindowTest::windowShape() {
    QCOMPARE(form->windowTitle(), QString("Bytecarve V1.0"));
    QCOMPARE(form->objectName(), QString("Form1"));
    QCOMPARE(form->size(), QSize(543, 207));
    // The inner area is as large as the window itself, so no frame, menu bar or scroll bar takes
    // space from the controls at the normal size.
    QCOMPARE(form->findChild<QWidget*>("ClientArea")->size(), QSize(543, 207));
}

void MainWindowTest::fonts() {
    // Several faces are accepted because the one found depends on the fonts installed, and SimSun
    // can be reported under its Chinese or its Latin name.
    const QStringList songFaces = {QStringLiteral(u"宋体"), "SimSun", "AR PL UMing CN",
                                   "AR PL UMing TW"};
    for (QLabel* label : {form->Label1, form->Label2, form->Label3, form->Label4}) {
        // QFontInfo describes the font that was really matched, while label->font() only holds
        // what was asked for.
        const QFontInfo info(label->font());
        QVERIFY2(songFaces.contains(info.family()), qPrintable(info.family()));
        QCOMPARE(info.pixelSize(), 14);
        // Written in that face alone, with no character left out.
        const QFontMetrics metrics(label->font());
        // Text drawing quietly borrows missing glyphs from other fonts, so every code point is
        // looked up in this font. Without the first character of Label1 the failure would read
        // "Label1 lacks U+8D77". UCS-4 keeps a character outside the basic plane in one piece.
        for (const char32_t character : label->text().toUcs4())
            QVERIFY2(metrics.inFontUcs4(character),
                     qPrintable(label->objectName() + " lacks U+" +
                                QString::number(character, 16).toUpper()));
    }
    // The casts give the braced list a single element type; three different widget pointers would
    // not compile.
    for (QWidget* control :
         {static_cast<QWidget*>(form->Edit1), static_cast<QWidget*>(form->btOpen),
          static_cast<QWidget*>(form->Memo1)}) {
        const QFontInfo info(control->font());
        // The opposite of the label check: the labels' face must not spread to the other controls.
        QVERIFY2(!songFaces.contains(info.family()), qPrintable(info.family()));
        QCOMPARE(info.pixelSize(), 11);
    }
}

void MainWindowTest::startsWithFocusInSourcePathAndItsTextSelected() {
    // Nothing in the test has set the focus, so this is the state the window comes up in.
    QCOMPARE(QApplication::focusWidget(), form->Edit1);
    QCOMPARE(form->Edit1->selectedText(), QString(" Open File Name"));
    // Typing replaces a selection. Were " Open File Name" not selected, the letters would be
    // inserted into it and the text would not be just "abc".
    QTest::keyClicks(form->Edit1, "abc");
    QCOMPARE(form->Edit1->text(), QString("abc"));
}

void MainWindowTest::tabWalksTenControlsAndWraps() {
    // Eleven entries for ten controls: Edit1 stands at both ends, so the last step proves that Tab
    // wraps from btClear to the start.
    const QList<QWidget*> order = {form->Edit1,   form->btOpen,  form->Edit2,  form->Edit3,
                                   form->Edit4,   form->Edit5,   form->btSave, form->Memo1,
                                   form->Button1, form->btClear, form->Edit1};
    form->Edit1->setFocus(Qt::TabFocusReason);
    for (int i = 1; i < order.size(); ++i) {
        // The key goes to whatever holds the focus, as it would for a user; the comparison of the
        // previous round has already shown which control that is.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), order[i]);
    }
    // Shift+Tab must wrap the other way, from Edit1 back to btClear.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), form->btClear);
    // Entering an edit by the keyboard selects its whole text.
    QTest::keyClick(form->btClear, Qt::Key_Tab);
    // Edit1 still holds its starting text here, so the two sides cannot match merely by both being
    // empty.
    QCOMPARE(form->Edit1->selectedText(), form->Edit1->text());
}

void MainWindowTest::enterInAFieldPressesNothing() {
    // QSignalSpy is a QObject and cannot be copied, so the list holds shared pointers. The spies
    // exist before the first key press and count from zero.
    QList<std::shared_ptr<QSignalSpy>> spies;
    for (QPushButton* b : {form->btOpen, form->btSave, form->Button1, form->btClear})
        spies << std::make_shared<QSignalSpy>(b, &QPushButton::clicked);
    ModalScript script; // any dialog would be unexpected
    for (QLineEdit* e : {form->Edit1, form->Edit2, form->Edit3, form->Edit4, form->Edit5}) {
        e->setFocus();
        // Key_Return is the main Enter key and Key_Enter the one on the keypad; Qt reports them as
        // different keys.
        QTest::keyClick(e, Qt::Key_Return);
        QTest::keyClick(e, Qt::Key_Enter);
    }
    for (const auto& spy : spies)
        QCOMPARE(spy->count(), 0);
    QVERIFY(script.Unexpected().isEmpty());
    // Button1 closes the window when clicked, so a window still open is a second sign that it was
    // not pressed.
    QVERIFY(form->isVisible());
}

void MainWindowTest::memoWrapsWithoutScrollBarsAndTabMovesOn() {
    QPlainTextEdit* memo = form->Memo1;
    QVERIFY(!memo->isReadOnly());
    QCOMPARE(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    memo->setFocus();
    // Forty lines and the empty one after them share a memo 115 pixels high, less than three
    // pixels each, so the text certainly overflows and a scroll bar would have reason to appear.
    for (int i = 0; i < 40; ++i) {
        QTest::keyClicks(memo, "a long line of typed text that has to wrap at the memo's width");
        QTest::keyClick(memo, Qt::Key_Return);
    }
    QVERIFY(!memo->verticalScrollBar()->isVisible());
    QVERIFY(!memo->horizontalScrollBar()->isVisible());
    // Counts paragraphs, not drawn lines: 40 presses of Return make 41. Wrapping must not add line
    // breaks to the text itself.
    QCOMPARE(memo->document()->blockCount(), 41);
    // Tab has to leave the memo instead of typing a tab character. Button1 follows Memo1 in the
    // tab order.
    QTest::keyClick(memo, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), form->Button1);
}

void MainWindowTest::smallerWindowScrollsAndNothingMoves() {
    auto* scroller = qobject_cast<QScrollArea*>(form->centralWidget());
    QVERIFY(scroller != nullptr);
    QVERIFY(!scroller->horizontalScrollBar()->isVisible());
    // Smaller than the 543 by 207 content in both directions, so both scroll bars are needed.
    form->resize(300, 120);
    // A resize takes effect through the event loop, so the first check waits for it. The second
    // bar comes from the same resize and is checked at once.
    QTRY_VERIFY(scroller->horizontalScrollBar()->isVisible());
    QVERIFY(scroller->verticalScrollBar()->isVisible());
    // Geometry is relative to the parent, so scrolling does not change it; a difference would mean
    // a layout had moved or squeezed the controls.
    QCOMPARE(form->btClear->geometry(), QRect(367, 176, 98, 23));
    QCOMPARE(form->Memo1->geometry(), QRect(8, 32, 361, 115));
    // With room to spare the fields must not stretch either: Edit1 keeps its width of 529.
    form->resize(900, 600);
    QTRY_VERIFY(!scroller->horizontalScrollBar()->isVisible());
    QCOMPARE(form->Edit1->geometry(), QRect(8, 10, 529, 19));
}

void MainWindowTest::screenReadersHearWhatEachFieldHolds_data() {
    // An empty label column marks a field that no visible label describes; its accessible name is
    // then the only thing to check.
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("label");
    QTest::newRow("Edit1") << "Edit1"
                           << "Source file"
                           << "";
    QTest::newRow("Edit2") << "Edit2" << QStringLiteral(u"起始地址 0x") << "Label1";
    QTest::newRow("Edit3") << "Edit3" << QStringLiteral(u"结束地址 0x") << "Label2";
    QTest::newRow("Edit4") << "Edit4" << QStringLiteral(u"数据大小 0x") << "Label3";
    QTest::newRow("Edit5") << "Edit5"
                           << "Destination file"
                           << "";
    QTest::newRow("Memo1") << "Memo1"
                           << "Log"
                           << "";
}

void MainWindowTest::screenReadersHearWhatEachFieldHolds() {
    QFETCH(QString, field);
    QFETCH(QString, name);
    QFETCH(QString, label);
    auto* widget = form->findChild<QWidget*>(field);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(accessible != nullptr);
    QCOMPARE(accessible->text(QAccessible::Name), name);
    // For these rows the test ends here and passes.
    if (label.isEmpty())
        return;
    // The label is tied to its field, and still shows its caption as it was.
    auto* caption = form->findChild<QLabel*>(label);
    QCOMPARE(caption->buddy(), widget);
    // A buddy is often set together with an ampersand shortcut in the caption; the text must equal
    // the spoken name exactly, with nothing added.
    QCOMPARE(caption->text(), name);
    QCOMPARE(caption->textFormat(), Qt::AutoText);
    // No focus policy at all, since a label that took focus would become an extra stop in the tab
    // order.
    QVERIFY(!caption->focusPolicy());
    // Each relation pairs another object's interface with the kind of relation. One of them must
    // lead back to this very label.
    const auto relations = accessible->relations(QAccessible::Label);
    QVERIFY(std::any_of(relations.begin(), relations.end(),
                        [&](const auto& relation) { return relation.first->object() == caption; }));
}

void MainWindowTest::openLoadsAndLogs() {
    const QString big = dir->filePath("big.bin");
    MakeFile(big, QByteArray(1000, 'x'));
    const QString small = MakeFile(dir->filePath("small.bin"), QByteArray(255, '\0'));
    const QString empty = MakeFile(dir->filePath("empty"), QByteArray());
    QFile sparse(dir->filePath("abcdef"));
    // Sets the length without writing data: 11259375 is ABCDEF in hexadecimal, so the log line
    // shows six different digits after two padding zeros. The unwritten bytes read as zero.
    QVERIFY(sparse.open(QIODevice::WriteOnly) && sparse.resize(11259375));
    sparse.close();

    OpenThroughDialog(*form, big);
    // A shorter file after a longer one: the buffer must shrink from 1000 bytes to 255 and keep
    // nothing of the first.
    OpenThroughDialog(*form, small);
    QCOMPARE(form->Edit1->text(), small);
    QCOMPARE(SourceStream->Size(), 255);
    OpenThroughDialog(*form, empty);
    OpenThroughDialog(*form, sparse.fileName());
    OpenThroughDialog(*form, small);
    // Every successful Open adds two lines, the path and then the size in decimal and as eight
    // upper-case hexadecimal digits, so 1000 gives 000003E8. Five opens give ten lines, and
    // opening a file again logs it again.
    QCOMPARE(
        MemoLines(*form),
        QStringList({"Open a file: " + big, "Size :1000    Hex is : 000003E8",
                     "Open a file: " + small, "Size :255    Hex is : 000000FF",
                     "Open a file: " + empty, "Size :0    Hex is : 00000000",
                     "Open a file: " + sparse.fileName(), "Size :11259375    Hex is : 00ABCDEF",
                     "Open a file: " + small, "Size :255    Hex is : 000000FF"}));
    QCOMPARE(SourceStream->Size(), 255);
    // The size has just been compared with 255, so that many bytes can be read from Memory().
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(SourceStream->Memory()), 255),
             QByteArray(255, '\0'));
}

void MainWindowTest::openDialogStartsWithWildcardAndAcceptsAnyName() {
    const QString file = MakeFile(dir->filePath("a.bin"), "abc");
    FileDialogSeen first, second;
    {
        // Each script lives in its own block: its timer ends with it, so the first cannot poll the
        // second dialog.
        ModalScript script;
        // What the dialog shows is recorded before the path is typed, so first.nameBox holds the
        // starting text and not the file chosen.
        script.AcceptFile(file, &first);
        Click(form->btOpen);
        QVERIFY(script.AllAnswered());
    }
    {
        ModalScript script;
        script.CancelFileDialog(&second);
        Click(form->btOpen);
    }
    QCOMPARE(first.nameBox, QString("*.*"));
    // The wildcard must return the second time instead of the file accepted before.
    QCOMPARE(second.nameBox, QString("*.*"));
    // AnyFile lets the dialog accept a name that does not exist, which the missing-file test
    // depends on.
    QCOMPARE(form->OpenDialog1->fileMode(), QFileDialog::AnyFile);
    QCOMPARE(form->OpenDialog1->acceptMode(), QFileDialog::AcceptOpen);
    QCOMPARE(form->OpenDialog1->parent(), form.get());
    QCOMPARE(form->OpenDialog1->objectName(), QString("OpenDialog1"));
    QCOMPARE(form->OpenDialog1->nameFilters(), QStringList{"All Files (*)"});
    QVERIFY(!form->OpenDialog1->isVisible());
}

void MainWindowTest::cancelChangesNothing() {
    // A loaded file gives the test something to lose: the path, the log and the three bytes must
    // all survive the cancel.
    OpenThroughDialog(*form, MakeFile(dir->filePath("a"), "abc"));
    const QStringList log = MemoLines(*form);
    const QString shown = form->Edit1->text();
    ModalScript script;
    script.CancelFileDialog();
    Click(form->btOpen);
    QVERIFY(script.AllAnswered());
    QCOMPARE(form->Edit1->text(), shown);
    QCOMPARE(MemoLines(*form), log);
    QCOMPARE(SourceStream->Size(), 3);
}

void MainWindowTest::missingFileStopsSilently() {
    OpenThroughDialog(*form, MakeFile(dir->filePath("a"), "abc"));
    const QStringList log = MemoLines(*form);
    const QString missing = dir->filePath("no such file");
    ModalScript script;
    script.AcceptFile(missing);
    Click(form->btOpen);
    // No box was planned, so an error message would be listed here.
    QVERIFY(script.Unexpected().isEmpty());
    // The chosen path appears in Edit1 although nothing was loaded, while the log and the buffer
    // still belong to the earlier file.
    QCOMPARE(form->Edit1->text(), missing);
    QCOMPARE(MemoLines(*form), log);
    QCOMPARE(SourceStream->Size(), 3);
}

namespace {

// A socket file passes the existence test but cannot be opened for reading.
QString MakeSocket(const QString& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    // Rejecting an equal length too leaves room for the terminating zero, which the
    // zero-initialised address already supplies.
    if (name.size() >= int(sizeof address.sun_path))
        qFatal("socket path too long");
    memcpy(address.sun_path, name.constData(), size_t(name.size()));
    // Binding is what creates the file. It outlives the descriptor closed below and goes with the
    // temporary folder.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        qFatal("cannot bind socket");
    close(fd);
    return path;
}

} // namespace

void MainWindowTest::openFailuresAreShownWithAFullStop_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    QTest::newRow("cannot open") << "sock1"
                                 << "Cannot open file %1.";
    // 2 GiB is 2147483648 bytes, one more than a signed 32-bit integer can hold.
    QTest::newRow("2 GiB") << "huge"
                           << "Out of memory while expanding memory stream.";
    // A sysfs attribute reports a larger size than the text it delivers, so reading ends before
    // the announced length.
    QTest::newRow("shorter than its size") << "sysfs"
                                           << "Stream read error.";
}

void MainWindowTest::openFailuresAreShownWithAFullStop() {
    QFETCH(QString, name);
    QFETCH(QString, message);
    QString path = dir->filePath(name);
    if (name == "sock1")
        MakeSocket(path);
    if (name == "huge") {
        QFile huge(path);
        // The cast matters, since shifting a plain int by 31 would not give a positive 2 GiB. The
        // file is only given its length and no data is written.
        QVERIFY(huge.open(QIODevice::WriteOnly) && huge.resize(qint64(1) << 31));
    }
    if (name == "sysfs") {
        path = "/sys/kernel/mm/transparent_hugepage/enabled";
        if (!QFile::exists(path))
            QSKIP("no sysfs attribute file here");
    }
    // Three bytes are loaded first, so that a size of zero after the failure shows the old content
    // was dropped and not that nothing was ever there.
    OpenThroughDialog(*form, MakeFile(dir->filePath("first"), "abc"));
    const QStringList log = MemoLines(*form);

    BoxSeen box;
    OpenThroughDialog(*form, path, &box);
    QVERIFY(box.shown);
    // Only one message names the path; arg() on a text without a placeholder would print a
    // warning.
    QCOMPARE(box.text, message.contains("%1") ? message.arg(path) : message);
    QCOMPARE(box.title, QString("Bytecarve"));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.buttonCount, 1);
    QCOMPARE(box.format, Qt::PlainText);
    QCOMPARE(MemoLines(*form), log);
    QCOMPARE(form->Edit1->text(), path);
    // Unlike a missing file, which leaves the earlier content alone, a failed load leaves the
    // stream present but empty.
    QCOMPARE(SourceStream->Size(), 0);
    // The window goes on working.
    QVERIFY(form->isVisible());
    OpenThroughDialog(*form, dir->filePath("first"));
    QCOMPARE(SourceStream->Size(), 3);
}

void MainWindowTest::markupInAPathIsShownLiterally() {
    const QString path = MakeSocket(dir->filePath("<b>bold<i>"));
    BoxSeen box;
    OpenThroughDialog(*form, path, &box);
    // text() returns the raw string even when a box would render it as markup, so the format has
    // to be checked as well.
    QCOMPARE(box.text, "Cannot open file " + path + ".");
    QCOMPARE(box.format, Qt::PlainText);
}

void MainWindowTest::exitReleasesTheBufferAndCloses() {
    OpenThroughDialog(*form, MakeFile(dir->filePath("a"), "abc"));
    // Shows that there is a buffer to release; otherwise the null check at the end would prove
    // nothing.
    QVERIFY(SourceStream != nullptr);
    ModalScript script;
    Click(form->Button1);
    QVERIFY(script.Unexpected().isEmpty());
    QVERIFY(!form->isVisible());
    QVERIFY(SourceStream == nullptr);
}

void MainWindowTest::guardShowsExceptionsAndAnythingElseAsAnEmptyBox() {
    BoxSeen fromException, fromOther, fromEmpty;
    ModalScript script;
    // Answers are used in the order queued. Each Guarded call blocks until its box is closed, so
    // the first box goes to the first record and so on.
    script.CloseBox(&fromException).CloseBox(&fromOther).CloseBox(&fromEmpty);
    bool after = false;
    Guarded([] { throw EReadError(); });
    Guarded([] { throw 42; });
    Guarded([] { throw Exception(""); });
    // A callback that throws nothing must simply run; no answer is queued for it.
    Guarded([&] { after = true; });
    QVERIFY(after);
    QCOMPARE(fromException.text, QString("Stream read error."));
    QCOMPARE(fromException.icon, QMessageBox::Critical);
    // An empty text is also the default of an unused record, so only the shown flag proves that a
    // box appeared.
    QVERIFY(fromOther.shown);
    QCOMPARE(fromOther.text, QString());
    QVERIFY(fromEmpty.shown);
    QCOMPARE(fromEmpty.text, QString());
}

void MainWindowTest::boxesStandCentredAndShowTheirCaption_data() {
    QTest::addColumn<bool>("error");
    QTest::addColumn<QString>("text");
    QTest::newRow("message, short") << false << "ERROR of data size!";
    QTest::newRow("error, short") << true << "Stream read error.";
    QTest::newRow("error, empty") << true << "";
    // Two unbroken runs of 60 letters with a space between them: a long message with a place to
    // wrap.
    QTest::newRow("error, wrapped path")
        << true << "Cannot open file /" + QString(60, 'p') + " " + QString(60, 'q') + ".";
}

void MainWindowTest::boxesStandCentredAndShowTheirCaption() {
    QFETCH(bool, error);
    QFETCH(QString, text);
    QRect frame, client;
    QRect screen;
    ModalScript script;
    // Runs inside the box's own event loop, the only time its position can be measured; closing it
    // lets the call below return.
    script.Then([&](QWidget* box) {
        frame = box->frameGeometry();
        client = box->geometry();
        screen = box->screen()->geometry();
        box->close();
    });
    error ? ShowErrorBox(text) : ShowMessage(text);
    QVERIFY(script.AllAnswered());
    // The frame, not the client area, is centred.
    QVERIFY2(frame != client, "the platform gives the box no frame");
    // One pixel is allowed because QRect::center() works in whole pixels: on a screen 1920 wide
    // the centre is 959, and a frame 241 wide placed at 840 has its centre at 960.
    QVERIFY2(
        qAbs(frame.center().x() - screen.center().x()) <= 1 &&
            qAbs(frame.center().y() - screen.center().y()) <= 1,
        qPrintable(QString("frame centre %1,%2").arg(frame.center().x()).arg(frame.center().y())));
    // Wide enough for "Bytecarve" in a bold title-bar font beside the frame
    // buttons, and never a narrow scrap.
    QFont titleFont = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    titleFont.setBold(true);
    const int caption = QFontMetrics(titleFont).horizontalAdvance("Bytecarve");
    // The larger demand decides: a caption 100 pixels wide asks for 160, so the floor of 240 rules
    // until the caption passes 180.
    QVERIFY2(client.width() >= caption + 3 * 20 && client.width() >= 240,
             qPrintable(QString::number(client.width())));
    QVERIFY(client.width() <= screen.width());
}

// Supplies main() with an application object. The class is defined in a .cpp file, so its moc
// output has to be included after it.
QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
