#include "Unit1.h"

#include "TypedKeys.h"
#include "WideText.h"
#include "WindowControls.h"

#include <commctrl.h>

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace bytecarve::win32 {

TForm1* Form1 = nullptr;
std::unique_ptr<TMemoryStream> SourceStream;

namespace {

// The native control a class of the description stands for.
struct NativeControl {
    const wchar_t* windowClass;
    DWORD style;
    bool edit; // takes text: no length limit, a border
};

// nullopt for the file dialogs, which are the system's and shown only when
// asked for. Throws EFormDescriptionError for any other class.
std::optional<NativeControl> NativeControlOf(const ComponentDescription& component) {
    const std::string& kind = component.className;
    if (kind == "TLabel")
        return NativeControl{L"STATIC", SS_LEFTNOWORDWRAP | SS_NOPREFIX, false};
    if (kind == "TEdit")
        return NativeControl{L"EDIT", ES_LEFT | ES_AUTOHSCROLL, true};
    if (kind == "TMemo") // word wrap (no ES_AUTOHSCROLL), no scroll bars, Enter makes a new line
        return NativeControl{L"EDIT", ES_LEFT | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN,
                             true};
    if (kind == "TButton") // BS_NOTIFY: the window hears when it takes and loses the focus
        return NativeControl{L"BUTTON", BS_PUSHBUTTON | BS_NOTIFY, false};
    if (kind == "TOpenDialog" || kind == "TSaveDialog")
        return std::nullopt;
    throw EFormDescriptionError("TFORM1: no control for " + component.name + " of class " + kind);
}

FormDescription ReadFormDescription(HINSTANCE instance) {
    HRSRC found = FindResourceW(instance, L"TFORM1", MAKEINTRESOURCEW(10)); // RT_RCDATA
    HGLOBAL loaded = found != nullptr ? LoadResource(instance, found) : nullptr;
    const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (data == nullptr)
        throw EFormDescriptionError("The window's description TFORM1 cannot be read");
    return ParseFormDescription(
        std::string_view(static_cast<const char*>(data), SizeofResource(instance, found)));
}

bool KeyDown(int key) {
    return (GetKeyState(key) & 0x8000) != 0;
}

// The log takes Enter as a line break but lets Tab and Shift+Tab move the
// focus on, and the focus entering it selects nothing. It never learns that
// it sits among dialog keys: an edit that does closes its window on Esc.
LRESULT CALLBACK LogKeysProc(HWND log, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                             DWORD_PTR) {
    if (message == WM_GETDLGCODE) {
        LRESULT code = DefSubclassProc(log, message, wParam, 0) & ~DLGC_HASSETSEL;
        const auto* key = reinterpret_cast<const MSG*>(lParam);
        if (key != nullptr && key->message == WM_KEYDOWN && key->wParam == VK_TAB)
            code &= ~(DLGC_WANTTAB | DLGC_WANTALLKEYS);
        return code;
    }
    if (message == WM_NCDESTROY)
        RemoveWindowSubclass(log, LogKeysProc, id);
    return DefSubclassProc(log, message, wParam, lParam);
}

} // namespace

TForm1::TForm1(Application& application) : application_(application), logic_(face_, SourceStream) {
    const FormDescription form = ReadFormDescription(application.Instance());
    const std::wstring className = Widen(form.className);
    // A dialog class: the system's dialog manager (DefDlgProcW) moves the
    // focus for the dialog keys, selects the text of a field entered so,
    // and keeps the focused control while the window is inactive.
    WNDCLASSEXW windowClass{};
    windowClass.style = CS_DBLCLKS;
    windowClass.cbWndExtra = DLGWINDOWEXTRA;
    windowClass.hInstance = application.Instance();
    // No icon of its own: the application's icon.
    windowClass.hIcon = LoadIconW(application.Instance(), L"MAINICON");
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    windowClass.lpszClassName = className.c_str();
    const Bounds& frame = form.bounds;
    Create(windowClass, WS_EX_CONTROLPARENT, Widen(form.caption).c_str(),
           WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
           RECT{frame.left, frame.top, frame.left + frame.width, frame.top + frame.height},
           application.Handle(), "The main window cannot be created");
    scroller_.Attach(Handle());
    CreateComponents(form);
    WireEvents();
    scroller_.Update();
    Form1 = this;
    Guarded([this] { FormCreate(Handle()); });
}

TForm1::~TForm1() {
    Form1 = nullptr;
    if (Handle() != nullptr)
        DestroyWindow(Handle());
}

HWND TForm1::Place(const ComponentDescription& component, int id) {
    const std::optional<NativeControl> native = NativeControlOf(component);
    if (!native || !component.bounds)
        return nullptr;
    const Bounds& b = *component.bounds;
    const RECT designed{fonts_.Scale(b.left), fonts_.Scale(b.top), fonts_.Scale(b.left + b.width),
                        fonts_.Scale(b.top + b.height)};
    DWORD style = WS_CHILD | WS_VISIBLE | native->style;
    if (component.tabOrder)
        style |= WS_TABSTOP;
    // A flat border is WS_BORDER, one pixel, without the sunken client edge.
    if (component.flatBorder)
        style |= WS_BORDER;
    const DWORD exStyle = native->edit && !component.flatBorder ? WS_EX_CLIENTEDGE : 0;
    HWND control = CreateWindowExW(exStyle, native->windowClass, Widen(component.text).c_str(),
                                   style, designed.left, designed.top,
                                   designed.right - designed.left, designed.bottom - designed.top,
                                   Handle(), reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                   application_.Instance(), nullptr);
    if (control == nullptr)
        throw std::runtime_error("A control of the main window cannot be created");
    const HFONT font = component.font == ComponentFont::Label ? fonts_.Labels() : fonts_.Window();
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    // No length limit of its own: the edit's default would cut a paste.
    if (native->edit)
        SendMessageW(control, EM_SETLIMITTEXT, 0, 0);
    scroller_.Add(control, designed);
    return control;
}

// The components in the description's order of creation, each under the
// identifier the table of controls gives it.
void TForm1::CreateComponents(const FormDescription& form) {
    CheckWindowControls(form);
    std::vector<std::pair<std::string, HWND>> created;
    for (const ComponentDescription& component : form.components) {
        const WindowControl* known = FindWindowControl(component.name);
        created.emplace_back(component.name, Place(component, known != nullptr ? known->id : 0));
    }
    BindFields();

    // Tab visits the tab stops in the order of the windows: put them in
    // the tab order. The first activation gives the focus to the first of
    // them, its text selected.
    for (const ComponentDescription* stop : form.TabOrder())
        for (const auto& [name, control] : created)
            if (name == stop->name && control != nullptr)
                SetWindowPos(control, HWND_BOTTOM, 0, 0, 0, 0,
                             SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// Each field of the window is the control of the same name.
void TForm1::BindFields() {
    const auto control = [this](int id) { return GetDlgItem(Handle(), id); };
    Edit1 = control(ControlId("Edit1"));
    btOpen = control(ControlId("btOpen"));
    Edit2 = control(ControlId("Edit2"));
    Edit3 = control(ControlId("Edit3"));
    Edit4 = control(ControlId("Edit4"));
    Label1 = control(ControlId("Label1"));
    Label2 = control(ControlId("Label2"));
    Label3 = control(ControlId("Label3"));
    Edit5 = control(ControlId("Edit5"));
    btSave = control(ControlId("btSave"));
    Memo1 = control(ControlId("Memo1"));
    Button1 = control(ControlId("Button1"));
    Label4 = control(ControlId("Label4"));
    btClear = control(ControlId("btClear"));
}

void TForm1::WireEvents() {
    RouteTypedKeys(Edit2, [this](char32_t& key) { Edit2KeyPress(Edit2, key); });
    RouteTypedKeys(Edit3, [this](char32_t& key) { Edit3KeyPress(Edit3, key); });
    RouteTypedKeys(Edit4, [this](char32_t& key) { Edit4KeyPress(Edit4, key); });
    SetWindowSubclass(Memo1, LogKeysProc, 0, 0);
}

// --- Handlers ---------------------------------------------------------------

void TForm1::FormCreate(HWND) {
    logic_.FormCreate();
}

void TForm1::btOpenClick(HWND) {
    logic_.Open();
}

void TForm1::btSaveClick(HWND) {
    logic_.Save();
}

void TForm1::Button1Click(HWND) {
    logic_.Exit();
}

void TForm1::btClearClick(HWND) {
    logic_.Clear();
}

void TForm1::Edit2KeyPress(HWND, char32_t& Key) {
    Key = logic_.AddressKey(WindowField::StartAddress, Key);
}

void TForm1::Edit3KeyPress(HWND, char32_t& Key) {
    Key = logic_.AddressKey(WindowField::EndAddress, Key);
}

void TForm1::Edit4KeyPress(HWND, char32_t& Key) {
    Key = logic_.AddressKey(WindowField::DataSize, Key);
}

bool TForm1::IsButton(HWND control) const {
    return control != nullptr &&
           (control == btOpen || control == btSave || control == Button1 || control == btClear);
}

// A push button with the focus is the default button, which Enter presses,
// however it got the focus (the dialog manager makes a button the default
// only when its own keys move the focus). Enter in a field presses no
// button: none is the default then, and no control has the identifier
// IDOK that the dialog manager falls back on.
void TForm1::Command(HWND control, WORD notification) {
    if (!IsButton(control))
        return;
    switch (notification) {
    case BN_SETFOCUS:
    case BN_KILLFOCUS:
        SendMessageW(control, BM_SETSTYLE,
                     BS_NOTIFY | (notification == BN_SETFOCUS ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON),
                     TRUE);
        return;
    case BN_CLICKED:
        break;
    default:
        return;
    }
    if (control == btOpen)
        btOpenClick(btOpen);
    else if (control == btSave)
        btSaveClick(btSave);
    else if (control == Button1)
        Button1Click(Button1);
    else if (control == btClear)
        btClearClick(btClear);
}

// --- Window messages --------------------------------------------------------

LRESULT TForm1::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        Command(reinterpret_cast<HWND>(lParam), HIWORD(wParam));
        return 0;
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == SC_MINIMIZE) {
            application_.Minimize();
            return 0;
        }
        break;
    case WM_SIZE:
        scroller_.Update();
        break;
    case WM_HSCROLL:
        scroller_.Scroll(SB_HORZ, wParam);
        return 0;
    case WM_VSCROLL:
        scroller_.Scroll(SB_VERT, wParam);
        return 0;
    case WM_SETCURSOR:
        if (face_.Busy()) {
            SetCursor(LoadCursorW(nullptr, IDC_WAIT));
            return TRUE;
        }
        break;
    case WM_CLOSE:
        DestroyWindow(Handle());
        return 0;
    case WM_DESTROY:
        application_.MainWindowDestroyed();
        PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return DefDlgProcW(Handle(), message, wParam, lParam);
}

// --- Focus and keyboard -----------------------------------------------------

bool TForm1::PreTranslateMessage(const MSG& msg) {
    if (msg.message != WM_KEYDOWN || (msg.wParam != VK_TAB && msg.wParam != VK_RETURN) ||
        KeyDown(VK_CONTROL) || KeyDown(VK_MENU))
        return false;
    MSG key = msg;
    return IsDialogMessageW(Handle(), &key) != FALSE;
}

} // namespace bytecarve::win32
