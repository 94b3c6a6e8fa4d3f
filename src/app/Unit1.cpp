#include "Unit1.h"

#include "Application.h"
#include "BlockRange.h"
#include "FileSystem.h"
#include "KeyFilter.h"
#include "MessageBoxes.h"
#include "NumberText.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <limits>

namespace bytecarve {

TForm1* Form1 = nullptr;
std::unique_ptr<TMemoryStream> SourceStream;

namespace {

// The client area the layout was designed for: 551 x 234 outside, less a
// 4-pixel frame on each side and a 19-pixel caption.
constexpr QSize kClientSize(543, 207);
constexpr QPoint kFramePosition(266, 250);

// Every edit keeps a flat one-pixel border instead of a sunken frame.
constexpr const char* kFlatEditStyle =
    "QLineEdit { border: 1px solid palette(window-text); background: palette(base); "
    "padding: 0px 1px; }";

// The faces of a list that are installed, in order. Naming only installed
// faces spares the font matcher a costly search for the missing ones.
QStringList InstalledFaces(const QStringList& faces) {
    const QStringList families = QFontDatabase::families();
    QStringList installed;
    for (const QString& face : faces)
        if (families.contains(face, Qt::CaseInsensitive))
            installed << face;
    return installed;
}

QFont WindowFont() {
    QFont font;
    font.setFamilies(InstalledFaces({"MS Sans Serif", "DejaVu Sans"}));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    return font;
}

// A Song face for the Chinese captions: the Windows one where installed,
// else AR PL UMing.
QFont LabelFont() {
    QFont font;
    font.setFamilies(
        InstalledFaces({QStringLiteral(u"宋体"), "SimSun", "AR PL UMing CN", "AR PL UMing TW"}));
    font.setPixelSize(14);
    return font;
}

template <typename Widget>
Widget* Place(QWidget* client, const char* name, int left, int top, int width, int height,
              const QString& text = QString()) {
    auto* widget = new Widget(text, client);
    widget->setObjectName(name);
    widget->setGeometry(left, top, width, height);
    return widget;
}

QLabel* PlaceLabel(QWidget* client, const char* name, int left, int top, int width,
                   const QString& caption, const QFont& font) {
    auto* label = Place<QLabel>(client, name, left, top, width, 14, caption);
    label->setFont(font);
    return label;
}

QLineEdit* PlaceEdit(QWidget* client, const char* name, int left, int top, int width,
                     const QString& text = QString()) {
    auto* edit = Place<QLineEdit>(client, name, left, top, width, 19, text);
    edit->setStyleSheet(kFlatEditStyle);
    // No length limit of its own: Qt's default of 32767 would cut a paste.
    edit->setMaxLength(std::numeric_limits<int>::max());
    return edit;
}

QPushButton* PlaceButton(QWidget* client, const char* name, int left, int top, int width,
                         const QString& caption) {
    auto* button = Place<QPushButton>(client, name, left, top, width, 23, caption);
    button->setAutoDefault(false);
    return button;
}

// Builds a file dialog on its first use: a file dialog costs more to build
// than the rest of the window, and start-up need not wait for it.
QFileDialog* FileDialog(QFileDialog*& dialog, QWidget* owner, const char* name,
                        QFileDialog::AcceptMode mode) {
    if (dialog != nullptr)
        return dialog;
    dialog = new QFileDialog(owner);
    dialog->setObjectName(name);
    dialog->setAcceptMode(mode);
    // A typed name of a file that does not exist is accepted; an existing
    // destination is replaced without a question; no suffix is added.
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setOption(QFileDialog::DontConfirmOverwrite);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    return dialog;
}

bool RunFileDialog(QFileDialog* dialog, const QString& startName, QString& fileName) {
    if (!startName.isEmpty())
        dialog->selectFile(startName);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return false;
    fileName = dialog->selectedFiles().constFirst();
    return true;
}

// Ctrl (with or without Shift) makes a key a command, such as Ctrl+C or
// Ctrl+V, even where the platform sends the letter as its text: the field
// inserts no character for it, so it passes untouched.
bool IsShortcut(const QKeyEvent* event) {
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    return mods == Qt::ControlModifier || mods == (Qt::ControlModifier | Qt::ShiftModifier);
}

// Inserts a typed character that a key handler let through or put in place
// of the one typed; a dropped (0) or control character inserts nothing.
void InsertPrintable(QLineEdit* field, char32_t key) {
    if (key >= 32)
        field->insert(QString::fromUcs4(&key, 1));
}

std::string LocalPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// Shows the busy pointer while a long operation runs on the UI thread.
class BusyCursor {
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

} // namespace

TForm1::TForm1(QWidget* parent) : QMainWindow(parent) {
    setObjectName("Form1");
    setWindowTitle("Bytecarve V1.0");
    setFont(WindowFont());
    CreateComponents();
    WireEvents();
    resize(kClientSize);
    move(kFramePosition);
    Guarded([this] { FormCreate(this); });
}

TForm1::~TForm1() = default;

void TForm1::CreateComponents() {
    // The controls keep their designed place and size inside a fixed client
    // area; a window smaller than that scrolls instead of squeezing them.
    auto* scroller = new QScrollArea(this);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setFocusPolicy(Qt::NoFocus);
    scroller->setBackgroundRole(QPalette::Window);
    setCentralWidget(scroller);
    auto* client = new QWidget;
    client->setObjectName("ClientArea");
    client->setFixedSize(kClientSize);
    scroller->setWidget(client);

    const QFont labelFont = LabelFont();
    Label1 = PlaceLabel(client, "Label1", 376, 34, 77, QStringLiteral(u"起始地址 0x"), labelFont);
    Label2 = PlaceLabel(client, "Label2", 376, 98, 77, QStringLiteral(u"结束地址 0x"), labelFont);
    Label3 = PlaceLabel(client, "Label3", 376, 122, 77, QStringLiteral(u"数据大小 0x"), labelFont);
    Label4 = PlaceLabel(client, "Label4", 376, 70, 154, QStringLiteral(u"下面两个填空填一个即可"),
                        labelFont);
    Edit1 = PlaceEdit(client, "Edit1", 8, 10, 529, " Open File Name");
    btOpen = PlaceButton(client, "btOpen", 8, 176, 113, "Open Source File");
    Edit2 = PlaceEdit(client, "Edit2", 456, 32, 81);
    Edit3 = PlaceEdit(client, "Edit3", 456, 96, 81);
    Edit4 = PlaceEdit(client, "Edit4", 456, 120, 81);
    Edit5 = PlaceEdit(client, "Edit5", 8, 150, 529, " Save File Name");
    btSave = PlaceButton(client, "btSave", 232, 176, 105, "Save Data Block");
    Memo1 = new QPlainTextEdit(client);
    Memo1->setObjectName("Memo1");
    Memo1->setGeometry(8, 32, 361, 115);
    Memo1->setFrameStyle(QFrame::Box | QFrame::Plain);
    Memo1->setLineWidth(1);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setTabChangesFocus(true);
    Button1 = PlaceButton(client, "Button1", 472, 176, 65, "Exit");
    btClear = PlaceButton(client, "btClear", 367, 176, 98, "Clear Adder Data");

    const QWidget* tabOrder[] = {Edit1, btOpen, Edit2, Edit3,   Edit4,
                                 Edit5, btSave, Memo1, Button1, btClear};
    for (std::size_t i = 1; i < std::size(tabOrder); ++i)
        setTabOrder(const_cast<QWidget*>(tabOrder[i - 1]), const_cast<QWidget*>(tabOrder[i]));
    Edit1->setFocus();
    Edit1->selectAll();
}

void TForm1::WireEvents() {
    connect(btOpen, &QPushButton::clicked, this, Guard([this] { btOpenClick(btOpen); }));
    connect(btSave, &QPushButton::clicked, this, Guard([this] { btSaveClick(btSave); }));
    connect(Button1, &QPushButton::clicked, this, Guard([this] { Button1Click(Button1); }));
    connect(btClear, &QPushButton::clicked, this, Guard([this] { btClearClick(btClear); }));
    for (QLineEdit* field : {Edit2, Edit3, Edit4})
        field->installEventFilter(this);
}

// --- Open and Exit ----------------------------------------------------------

void TForm1::FormCreate(QObject*) {
    SourceStream = std::make_unique<TMemoryStream>();
}

void TForm1::btOpenClick(QObject*) {
    QString path;
    if (!RunFileDialog(FileDialog(OpenDialog1, this, "OpenDialog1", QFileDialog::AcceptOpen), "*.*",
                       path))
        return;
    Edit1->setText(path);
    const std::string file = LocalPath(path);
    if (!FileExists(file))
        return;
    BusyCursor busy;
    SourceStream->Clear();
    SourceStream->LoadFromFile(file);
    const std::int64_t size = SourceStream->Size();
    Memo1->appendPlainText("Open a file: " + path);
    Memo1->appendPlainText(QString::fromStdString("Size :" + FormatDecimal(size) +
                                                  "    Hex is : " + FormatHex(size, 8)));
}

void TForm1::Button1Click(QObject*) {
    SourceStream.reset();
    close();
}

// --- Address fields ---------------------------------------------------------

void TForm1::Edit2KeyPress(QObject*, char32_t& Key) {
    Key = FilterAddressKey(Key, static_cast<std::size_t>(Edit2->text().size()));
}

void TForm1::Edit3KeyPress(QObject*, char32_t& Key) {
    Key = FilterAddressKey(Key, static_cast<std::size_t>(Edit3->text().size()));
}

void TForm1::Edit4KeyPress(QObject*, char32_t& Key) {
    Key = FilterAddressKey(Key, static_cast<std::size_t>(Edit4->text().size()));
}

void TForm1::btClearClick(QObject*) {
    Edit2->clear();
    Edit3->clear();
    Edit4->clear();
}

TForm1::KeyPressHandler TForm1::KeyPressHandlerOf(QObject* field) const {
    if (field == Edit2)
        return &TForm1::Edit2KeyPress;
    if (field == Edit3)
        return &TForm1::Edit3KeyPress;
    if (field == Edit4)
        return &TForm1::Edit4KeyPress;
    return nullptr;
}

// Each character that typing sends to an address field passes its key
// handler before the field sees it: the text of a key press, or the
// committed text of an input method. Keys without text pass untouched.
bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    const KeyPressHandler handler = KeyPressHandlerOf(watched);
    if (handler == nullptr)
        return QMainWindow::eventFilter(watched, event);
    auto* field = static_cast<QLineEdit*>(watched);
    if (event->type() == QEvent::KeyPress && !IsShortcut(static_cast<QKeyEvent*>(event)))
        return FilterKeyPress(field, handler, static_cast<QKeyEvent*>(event)->text());
    if (event->type() == QEvent::InputMethod)
        return FilterCommit(field, handler, static_cast<QInputMethodEvent*>(event));
    return false;
}

char32_t TForm1::FilterTypedChar(QObject* field, KeyPressHandler handler, char32_t key) {
    Guarded([&] { (this->*handler)(field, key); });
    return key;
}

// Types text into the field character by character through its key
// handler: each character is measured against the field as it then stands,
// and what the handler lets through (or puts in its place) is inserted.
void TForm1::TypeThroughHandler(QLineEdit* field, KeyPressHandler handler, const QString& text) {
    for (const uint c : text.toUcs4())
        InsertPrintable(field, FilterTypedChar(field, handler, c));
}

// Returns true when the key press is consumed. A single character that the
// handler leaves as it is goes to the field in the usual way, so control
// characters keep their editing meaning (Backspace, Ctrl+V, ...).
bool TForm1::FilterKeyPress(QLineEdit* field, KeyPressHandler handler, const QString& text) {
    const QList<uint> chars = text.toUcs4();
    if (chars.isEmpty())
        return false;
    if (chars.size() > 1) {
        TypeThroughHandler(field, handler, text);
        return true;
    }
    const char32_t key = FilterTypedChar(field, handler, chars.front());
    if (key == chars.front())
        return false;
    InsertPrintable(field, key);
    return true;
}

// An input method inserts its committed text without a key press: the
// composition passes on without it, then each committed character is typed.
bool TForm1::FilterCommit(QLineEdit* field, KeyPressHandler handler, QInputMethodEvent* event) {
    if (event->commitString().isEmpty())
        return false;
    QInputMethodEvent composing(event->preeditString(), event->attributes());
    QCoreApplication::sendEvent(field, &composing);
    TypeThroughHandler(field, handler, event->commitString());
    return true;
}

// --- Save -------------------------------------------------------------------

void TForm1::btSaveClick(QObject*) {
    const BlockRange range =
        ResolveBlockRange(Edit2->text().toStdString(), Edit3->text().toStdString(),
                          Edit4->text().toStdString(), SourceStream->Size());
    if (!range.Accepted) {
        ShowMessage(QString::fromStdString(range.Refusal));
        return;
    }
    TMemoryStream BlockStream;
    {
        BusyCursor busy;
        SourceStream->SetPosition(range.StartAddr);
        BlockStream.CopyFrom(*SourceStream, range.DataSize);
    }
    QString path;
    if (!RunSaveDialog(path))
        return;
    {
        BusyCursor busy;
        BlockStream.SaveToFile(LocalPath(path));
    }
    Edit5->setText(path);
}

bool TForm1::RunSaveDialog(QString& fileName) {
    QFileDialog* dialog = FileDialog(SaveDialog1, this, "SaveDialog1", QFileDialog::AcceptSave);
    if (!RunFileDialog(dialog, saveFileName_, fileName))
        return false;
    saveFileName_ = fileName;
    return true;
}

} // namespace bytecarve
