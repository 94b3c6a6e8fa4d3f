#include "Unit1.h"

#include "Application.h"
#include "FormDescription.h"
#include "FlatEditStyle.h"
#include "TypedKeyFilter.h"
#include "WindowControls.h"
#include "WindowFonts.h"

#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <limits>
#include <vector>

// The window's description is in this library's resources; a static
// library must register them itself (outside any namespace, as Qt's macro
// requires). Registering them twice is harmless.
static void InitFormResource() {
    Q_INIT_RESOURCE(bytecarve);
}

namespace bytecarve {

TForm1* Form1 = nullptr;
std::unique_ptr<TMemoryStream> SourceStream;

namespace {

// The description's frame is the outer size; Qt sizes the client area,
// which is that less a 4-pixel frame on each side and a 19-pixel caption.
QSize ClientSizeOf(const Bounds& frame) {
    return {frame.width - 8, frame.height - 27};
}

FormDescription ReadFormDescription() {
    InitFormResource();
    QFile resource(":/TFORM1");
    if (!resource.open(QIODevice::ReadOnly))
        throw EFormDescriptionError("The window's description TFORM1 cannot be read");
    return ParseFormDescription(resource.readAll().toStdString());
}

// What the controls share: the labels' font and the flat border's style.
struct Look {
    QFont labelFont;
    QStyle* flatStyle;
};

// Every edit with a flat border keeps a one-pixel border instead of a
// sunken frame, with one pixel more between the border and the text on
// either side.
QLineEdit* MakeEdit(QWidget* client, const ComponentDescription& component, const Look& look) {
    auto* edit = new QLineEdit(QString::fromStdString(component.text), client);
    if (component.flatBorder) {
        edit->setStyle(look.flatStyle);
        edit->setTextMargins(1, 0, 1, 0);
    }
    // No length limit of its own: Qt's default of 32767 would cut a paste.
    edit->setMaxLength(std::numeric_limits<int>::max());
    return edit;
}

// Wraps at its width, shows no scroll bars, and Tab moves the focus on.
QPlainTextEdit* MakeMemo(QWidget* client, const ComponentDescription& component) {
    auto* memo = new QPlainTextEdit(QString::fromStdString(component.text), client);
    if (component.flatBorder) {
        memo->setFrameStyle(QFrame::Box | QFrame::Plain);
        memo->setLineWidth(1);
    }
    memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo->setTabChangesFocus(true);
    return memo;
}

// No push button is the window's default button.
QPushButton* MakeButton(QWidget* client, const ComponentDescription& component) {
    auto* button = new QPushButton(QString::fromStdString(component.text), client);
    button->setAutoDefault(false);
    return button;
}

// The control that stands for a component of the description, placed on
// client; nullptr for the file dialogs, which are built when first needed.
// Throws EFormDescriptionError for a class this window has no control for.
QWidget* MakeControl(QWidget* client, const ComponentDescription& component, const Look& look) {
    const std::string& kind = component.className;
    QWidget* control = nullptr;
    if (kind == "TLabel")
        control = new QLabel(QString::fromStdString(component.text), client);
    else if (kind == "TEdit")
        control = MakeEdit(client, component, look);
    else if (kind == "TMemo")
        control = MakeMemo(client, component);
    else if (kind == "TButton")
        control = MakeButton(client, component);
    else if (kind == "TOpenDialog" || kind == "TSaveDialog")
        return nullptr;
    else
        throw EFormDescriptionError("TFORM1: no control for " + component.name + " of class " +
                                    kind);
    control->setObjectName(QString::fromStdString(component.name));
    if (component.font == ComponentFont::Label)
        control->setFont(look.labelFont);
    if (component.bounds) {
        const Bounds& b = *component.bounds;
        control->setGeometry(b.left, b.top, b.width, b.height);
    }
    return control;
}

// The control of that name and kind; throws EFormDescriptionError when the
// description has none.
template <typename Control> Control* Bound(QWidget* client, const char* name) {
    auto* control = client->findChild<Control*>(name, Qt::FindDirectChildrenOnly);
    if (control == nullptr)
        throw EFormDescriptionError(std::string("TFORM1: the window needs a ") +
                                    Control::staticMetaObject.className() + " named " + name);
    return control;
}

template <typename Control> void Bind(QWidget* client, Control*& field, const char* name) {
    field = Bound<Control>(client, name);
}

} // namespace

TForm1::TForm1(QWidget* parent) : QMainWindow(parent), logic_(face_, SourceStream) {
    const FormDescription form = ReadFormDescription();
    setObjectName(QString::fromStdString(form.name));
    setWindowTitle(QString::fromStdString(form.caption));
    setFont(WindowFont());
    CreateComponents(form);
    WireEvents();
    resize(ClientSizeOf(form.bounds));
    move(form.bounds.left, form.bounds.top);
    Guarded([this] { FormCreate(this); });
}

TForm1::~TForm1() = default;

void TForm1::CreateComponents(const FormDescription& form) {
    // The controls keep their designed place and size inside a fixed client
    // area; a window smaller than that scrolls instead of squeezing them.
    auto* scroller = new QScrollArea(this);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setFocusPolicy(Qt::NoFocus);
    scroller->setBackgroundRole(QPalette::Window);
    setCentralWidget(scroller);
    auto* client = new QWidget;
    client->setObjectName("ClientArea");
    client->setFixedSize(ClientSizeOf(form.bounds));
    scroller->setWidget(client);

    CheckWindowControls(form);
    const Look look{LabelFont(), new FlatEditStyle(this)};
    for (const ComponentDescription& component : form.components)
        MakeControl(client, component, look);
    BindFields(client);

    // What a screen reader says for each field: the address fields take
    // their label's caption, the others a name of their own. Nothing shows.
    Label1->setBuddy(Edit2);
    Label2->setBuddy(Edit3);
    Label3->setBuddy(Edit4);
    Edit1->setAccessibleName("Source file");
    Edit5->setAccessibleName("Destination file");
    Memo1->setAccessibleName("Log");

    std::vector<QWidget*> tabOrder;
    for (const ComponentDescription* stop : form.TabOrder())
        tabOrder.push_back(Bound<QWidget>(client, stop->name.c_str()));
    for (std::size_t i = 1; i < tabOrder.size(); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
    // The first control in the tab order starts with the focus, its text
    // selected.
    if (!tabOrder.empty()) {
        tabOrder.front()->setFocus();
        if (auto* edit = qobject_cast<QLineEdit*>(tabOrder.front()))
            edit->selectAll();
    }
}

// Each field of the window is the control of the same name.
void TForm1::BindFields(QWidget* client) {
    Bind(client, Edit1, "Edit1");
    Bind(client, btOpen, "btOpen");
    Bind(client, Edit2, "Edit2");
    Bind(client, Edit3, "Edit3");
    Bind(client, Edit4, "Edit4");
    Bind(client, Label1, "Label1");
    Bind(client, Label2, "Label2");
    Bind(client, Label3, "Label3");
    Bind(client, Edit5, "Edit5");
    Bind(client, btSave, "btSave");
    Bind(client, Memo1, "Memo1");
    Bind(client, Button1, "Button1");
    Bind(client, Label4, "Label4");
    Bind(client, btClear, "btClear");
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
