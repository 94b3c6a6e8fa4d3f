#include "Unit1.h"

#include "Application.h"
#include "FlatEditStyle.h"
#include "TypedKeyFilter.h"
#include "WindowFonts.h"

#include <QFileDialog>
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

// Every edit keeps a flat one-pixel border instead of a sunken frame, with
// one pixel more between the border and the text on either side.
QLineEdit* PlaceEdit(QWidget* client, QStyle* flatStyle, const char* name, int left, int top,
                     int width, const QString& text = QString()) {
    auto* edit = Place<QLineEdit>(client, name, left, top, width, 19, text);
    edit->setStyle(flatStyle);
    edit->setTextMargins(1, 0, 1, 0);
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

} // namespace

TForm1::TForm1(QWidget* parent) : QMainWindow(parent), logic_(face_, SourceStream) {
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
    auto* flat = new FlatEditStyle(this);
    Label1 = PlaceLabel(client, "Label1", 376, 34, 77, QStringLiteral(u"起始地址 0x"), labelFont);
    Label2 = PlaceLabel(client, "Label2", 376, 98, 77, QStringLiteral(u"结束地址 0x"), labelFont);
    Label3 = PlaceLabel(client, "Label3", 376, 122, 77, QStringLiteral(u"数据大小 0x"), labelFont);
    Label4 = PlaceLabel(client, "Label4", 376, 70, 154, QStringLiteral(u"下面两个填空填一个即可"),
                        labelFont);
    Edit1 = PlaceEdit(client, flat, "Edit1", 8, 10, 529, " Open File Name");
    btOpen = PlaceButton(client, "btOpen", 8, 176, 113, "Open Source File");
    Edit2 = PlaceEdit(client, flat, "Edit2", 456, 32, 81);
    Edit3 = PlaceEdit(client, flat, "Edit3", 456, 96, 81);
    Edit4 = PlaceEdit(client, flat, "Edit4", 456, 120, 81);
    Edit5 = PlaceEdit(client, flat, "Edit5", 8, 150, 529, " Save File Name");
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

    // What a screen reader says for each field: the address fields take
    // their label's caption, the others a name of their own. Nothing shows.
    Label1->setBuddy(Edit2);
    Label2->setBuddy(Edit3);
    Label3->setBuddy(Edit4);
    Edit1->setAccessibleName("Source file");
    Edit5->setAccessibleName("Destination file");
    Memo1->setAccessibleName("Log");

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
    auto* typing = new TypedKeyFilter(this);
    typing->Route(Edit2, [this](char32_t& key) { Edit2KeyPress(Edit2, key); });
    typing->Route(Edit3, [this](char32_t& key) { Edit3KeyPress(Edit3, key); });
    typing->Route(Edit4, [this](char32_t& key) { Edit4KeyPress(Edit4, key); });
}

// --- Handlers ---------------------------------------------------------------

void TForm1::FormCreate(QObject*) {
    logic_.FormCreate();
}

void TForm1::btOpenClick(QObject*) {
    logic_.Open();
}

void TForm1::Button1Click(QObject*) {
    logic_.Exit();
}

void TForm1::Edit2KeyPress(QObject*, char32_t& Key) {
    Key = logic_.AddressKey(WindowField::StartAddress, Key);
}

void TForm1::Edit3KeyPress(QObject*, char32_t& Key) {
    Key = logic_.AddressKey(WindowField::EndAddress, Key);
}

void TForm1::Edit4KeyPress(QObject*, char32_t& Key) {
    Key = logic_.AddressKey(WindowField::DataSize, Key);
}

void TForm1::btClearClick(QObject*) {
    logic_.Clear();
}

void TForm1::btSaveClick(QObject*) {
    logic_.Save();
}

} // namespace bytecarve
