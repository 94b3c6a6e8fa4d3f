#include "Unit1.h"

#include "Boxes.h"
#include "ControlIds.h"
#include "WideText.h"

#include <commctrl.h>
#include <imm.h>

#include <algorithm>
#include <stdexcept>

namespace bytecarve::win32 {

TForm1* Form1 = nullptr;
std::unique_ptr<TMemoryStream> SourceStream;

namespace {

// The outer frame's place and size on the screen, fixed at any scale.
constexpr int kLeft = 266;
constexpr int kTop = 250;
constexpr int kWidth = 551;
constexpr int kHeight = 234;

// How far one step of a scroll-bar arrow moves the content.
constexpr int kScrollLine = 8;

constexpr DWORD kLabelStyle = WS_CHILD | WS_VISIBLE | SS_LEFTNOWORDWRAP | SS_NOPREFIX;
// A flat one-pixel border: WS_BORDER without the sunken client edge.
constexpr DWORD kEditStyle =
    WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_LEFT | ES_AUTOHSCROLL;
// Word wrap (no ES_AUTOHSCROLL), no scroll bars; Enter makes a new line.
constexpr DWORD kMemoStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_LEFT |
                             ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN;
constexpr DWORD kButtonStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;

std::wstring WindowText(HWND window) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

bool IsSingleLineEdit(HWND control) {
    wchar_t className[8] = {};
    GetClassNameW(control, className, 8);
    return _wcsicmp(className, L"Edit") == 0 &&
           (GetWindowLongW(control, GWL_STYLE) & ES_MULTILINE) == 0;
}

// The text an input method has just committed in a field.
std::wstring CompositionResult(HWND field) {
    HIMC context = ImmGetContext(field);
    if (context == nullptr)
        return {};
    const LONG bytes = ImmGetCompositionStringW(context, GCS_RESULTSTR, nullptr, 0);
    std::wstring text(bytes > 0 ? static_cast<std::size_t>(bytes) / sizeof(wchar_t) : 0, L'\0');
    if (!text.empty())
        ImmGetCompositionStringW(context, GCS_RESULTSTR, text.data(),
                                 static_cast<DWORD>(text.size() * sizeof(wchar_t)));
    ImmReleaseContext(field, context);
    return text;
}

bool KeyDown(int key) {
    return (GetKeyState(key) & 0x8000) != 0;
}

} // namespace

TForm1::TForm1(Application& application) : application_(application), logic_(*this, SourceStream) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_DBLCLKS;
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = application.Instance();
    // No icon of its own: the application's icon.
    windowClass.hIcon = LoadIconW(application.Instance(), L"MAINICON");
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    windowClass.lpszClassName = kMainWindowClass;
    RegisterClassExW(&windowClass);
    handle_ = CreateWindowExW(WS_EX_CONTROLPARENT, kMainWindowClass, kMainWindowCaption,
                              WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, kLeft, kTop, kWidth, kHeight,
                              application.Handle(), nullptr, application.Instance(), this);
    if (handle_ == nullptr)
        throw std::runtime_error("The main window cannot be created");
    CreateComponents();
    UpdateScrollBars();
    Form1 = this;
    Guarded([this] { FormCreate(handle_); });
}

TForm1::~TForm1() {
    Form1 = nullptr;
    if (IsWindow(handle_))
        DestroyWindow(handle_);
}

HWND TForm1::Place(int id, const wchar_t* windowClass, DWORD style, int left, int top, int width,
                   int height, const wchar_t* text, HFONT font) {
    const RECT designed{fonts_.Scale(left), fonts_.Scale(top), fonts_.Scale(left + width),
                        fonts_.Scale(top + height)};
    HWND control = CreateWindowExW(0, windowClass, text, style, designed.left, designed.top,
                                   designed.right - designed.left, designed.bottom - designed.top,
                                   handle_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                   application_.Instance(), nullptr);
    if (control == nullptr)
        throw std::runtime_error("A control of the main window cannot be created");
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    placements_.push_back({control, designed});
    content_.cx = std::max(content_.cx, designed.right);
    content_.cy = std::max(content_.cy, designed.bottom);
    return control;
}

// The components in their order of creation, which is also the order in
// which Tab visits the focusable ones.
void TForm1::CreateComponents() {
    const HFONT labels = fonts_.Labels();
    const HFONT font = fonts_.Window();
    Label1 = Place(kLabel1, L"STATIC", kLabelStyle, 376, 34, 77, 14, L"起始地址 0x", labels);
    Label2 = Place(kLabel2, L"STATIC", kLabelStyle, 376, 98, 77, 14, L"结束地址 0x", labels);
    Label3 = Place(kLabel3, L"STATIC", kLabelStyle, 376, 122, 77, 14, L"数据大小 0x", labels);
    Label4 =
        Place(kLabel4, L"STATIC", kLabelStyle, 376, 70, 154, 14, L"下面两个填空填一个即可", labels);
    Edit1 = Place(kEdit1, L"EDIT", kEditStyle, 8, 10, 529, 19, L" Open File Name", font);
    btOpen = Place(kBtOpen, L"BUTTON", kButtonStyle, 8, 176, 113, 23, L"Open Source File", font);
    Edit2 = Place(kEdit2, L"EDIT", kEditStyle, 456, 32, 81, 19, L"", font);
    Edit3 = Place(kEdit3, L"EDIT", kEditStyle, 456, 96, 81, 19, L"", font);
    Edit4 = Place(kEdit4, L"EDIT", kEditStyle, 456, 120, 81, 19, L"", font);
    Edit5 = Place(kEdit5, L"EDIT", kEditStyle, 8, 150, 529, 19, L" Save File Name", font);
    btSave = Place(kBtSave, L"BUTTON", kButtonStyle, 232, 176, 105, 23, L"Save Data Block", font);
    Memo1 = Place(kMemo1, L"EDIT", kMemoStyle, 8, 32, 361, 115, L"", font);
    Button1 = Place(kButton1, L"BUTTON", kButtonStyle, 472, 176, 65, 23, L"Exit", font);
    btClear = Place(kBtClear, L"BUTTON", kButtonStyle, 367, 176, 98, 23, L"Clear Adder Data", font);
    tabOrder_ = {Edit1, btOpen, Edit2, Edit3, Edit4, Edit5, btSave, Memo1, Button1, btClear};

    // No length limit of their own: the edit's default would cut a paste.
    for (HWND edit : {Edit1, Edit2, Edit3, Edit4, Edit5, Memo1})
        SendMessageW(edit, EM_SETLIMITTEXT, 0, 0);
    for (HWND field : {Edit2, Edit3, Edit4})
        SetWindowSubclass(field, AddressFieldProc, 0, reinterpret_cast<DWORD_PTR>(this));
    for (HWND button : {btOpen, btSave, Button1, btClear})
        SetWindowSubclass(button, ButtonProc, 0, reinterpret_cast<DWORD_PTR>(this));

    // The first activation gives the focus to Edit1 with its text selected.
    lastFocus_ = Edit1;
    SendMessageW(Edit1, EM_SETSEL, 0, -1);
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

void TForm1::Command(int id) {
    switch (id) {
    case kBtOpen:
        btOpenClick(btOpen);
        break;
    case kBtSave:
        btSaveClick(btSave);
        break;
    case kButton1:
        Button1Click(Button1);
        break;
    case kBtClear:
        btClearClick(btClear);
        break;
    default:
        break; // Enter and Esc in a field press no button
    }
}

TForm1::KeyPressHandler TForm1::KeyPressHandlerOf(HWND field) const {
    if (field == Edit2)
        return &TForm1::Edit2KeyPress;
    if (field == Edit3)
        return &TForm1::Edit3KeyPress;
    if (field == Edit4)
        return &TForm1::Edit4KeyPress;
    return nullptr;
}

// --- Window procedures ------------------------------------------------------

LRESULT CALLBACK TForm1::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* self = static_cast<TForm1*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        self->handle_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<TForm1*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr)
        return DefWindowProcW(window, message, wParam, lParam);
    LRESULT result = 0;
    Guarded([&] { result = self->Handle(message, wParam, lParam); });
    return result;
}

LRESULT TForm1::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        if (HIWORD(wParam) == BN_CLICKED && lParam != 0)
            Command(LOWORD(wParam));
        return 0;
    case WM_ACTIVATE:
        Activate(LOWORD(wParam) != WA_INACTIVE);
        return 0;
    case WM_SETFOCUS:
        // The window itself takes no keys: the control that had the focus
        // gets it back.
        if (lastFocus_ != nullptr && IsWindow(lastFocus_))
            SetFocus(lastFocus_);
        return 0;
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == SC_MINIMIZE) {
            application_.Minimize();
            return 0;
        }
        break;
    case WM_SIZE:
        UpdateScrollBars();
        break;
    case WM_HSCROLL:
        Scroll(SB_HORZ, wParam);
        return 0;
    case WM_VSCROLL:
        Scroll(SB_VERT, wParam);
        return 0;
    case WM_SETCURSOR:
        if (busy_ > 0) {
            SetCursor(LoadCursorW(nullptr, IDC_WAIT));
            return TRUE;
        }
        break;
    case WM_CLOSE:
        DestroyWindow(handle_);
        return 0;
    case WM_DESTROY:
        application_.MainWindowDestroyed();
        PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return DefWindowProcW(handle_, message, wParam, lParam);
}

// Each character typed into an address field passes its key handler first;
// the handler's answer goes to the field, or nothing when it is 0. Pasting
// sends no characters, so pasted text is taken unfiltered. An input method's
// characters are typed the same way: one by one, each through the handler.
LRESULT CALLBACK TForm1::AddressFieldProc(HWND field, UINT message, WPARAM wParam, LPARAM lParam,
                                          UINT_PTR, DWORD_PTR form) {
    auto* self = reinterpret_cast<TForm1*>(form);
    switch (message) {
    case WM_CHAR:
    case WM_IME_CHAR: {
        const char32_t key = self->FilterTypedChar(field, static_cast<char32_t>(wParam));
        if (key == 0)
            return 0;
        wParam = key <= 0xFFFF ? static_cast<WPARAM>(key) : wParam;
        message = WM_CHAR;
        break;
    }
    case WM_IME_COMPOSITION:
        if ((lParam & GCS_RESULTSTR) != 0) {
            for (const wchar_t c : CompositionResult(field))
                SendMessageW(field, WM_CHAR, c, 1);
            lParam &= ~static_cast<LPARAM>(GCS_RESULTSTR | GCS_RESULTREADSTR | GCS_RESULTCLAUSE |
                                           GCS_RESULTREADCLAUSE);
            if (lParam == 0)
                return 0;
        }
        break;
    default:
        break;
    }
    return DefSubclassProc(field, message, wParam, lParam);
}

char32_t TForm1::FilterTypedChar(HWND field, char32_t key) {
    const KeyPressHandler handler = KeyPressHandlerOf(field);
    if (handler != nullptr)
        Guarded([&] { (this->*handler)(field, key); });
    return key;
}

// A push button with the focus looks like the default button and Enter
// presses it, as in a dialog.
LRESULT CALLBACK TForm1::ButtonProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam,
                                    UINT_PTR, DWORD_PTR) {
    switch (message) {
    case WM_SETFOCUS:
        SendMessageW(button, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
        break;
    case WM_KILLFOCUS:
        SendMessageW(button, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
        break;
    case WM_GETDLGCODE:
        return DefSubclassProc(button, message, wParam, lParam) | DLGC_WANTALLKEYS;
    case WM_CHAR:
        if (wParam == L'\r') {
            SendMessageW(GetParent(button), WM_COMMAND,
                         MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
                         reinterpret_cast<LPARAM>(button));
            return 0;
        }
        break;
    default:
        break;
    }
    return DefSubclassProc(button, message, wParam, lParam);
}

// --- Focus and keyboard -----------------------------------------------------

void TForm1::Activate(bool active) {
    if (!active) {
        HWND focus = GetFocus();
        if (focus != nullptr && IsChild(handle_, focus))
            lastFocus_ = focus;
        return;
    }
    if (lastFocus_ != nullptr && IsWindow(lastFocus_))
        SetFocus(lastFocus_);
}

void TForm1::FocusByKeyboard(HWND control) {
    SetFocus(control);
    // A field entered by the keyboard selects its whole text.
    if (IsSingleLineEdit(control))
        SendMessageW(control, EM_SETSEL, 0, -1);
}

bool TForm1::PreTranslateMessage(const MSG& msg) {
    if (msg.message != WM_KEYDOWN || msg.wParam != VK_TAB || !IsChild(handle_, msg.hwnd) ||
        KeyDown(VK_CONTROL) || KeyDown(VK_MENU))
        return false;
    const auto current = std::find(tabOrder_.begin(), tabOrder_.end(), GetFocus());
    const std::size_t count = tabOrder_.size();
    const std::size_t index = current == tabOrder_.end()
                                  ? count - 1
                                  : static_cast<std::size_t>(current - tabOrder_.begin());
    const std::size_t next = KeyDown(VK_SHIFT) ? (index + count - 1) % count : (index + 1) % count;
    FocusByKeyboard(tabOrder_[next]);
    return true;
}

// --- Scrolling: a window smaller than its controls scrolls them -------------

void TForm1::UpdateScrollBars() {
    if (updatingScrollBars_ || IsIconic(handle_))
        return;
    updatingScrollBars_ = true;
    RECT window{};
    GetWindowRect(handle_, &window);
    RECT frame{};
    AdjustWindowRectEx(&frame, GetWindowLongW(handle_, GWL_STYLE) & ~(WS_HSCROLL | WS_VSCROLL),
                       FALSE, GetWindowLongW(handle_, GWL_EXSTYLE));
    const int fullWidth = (window.right - window.left) - (frame.right - frame.left);
    const int fullHeight = (window.bottom - window.top) - (frame.bottom - frame.top);
    const int barWidth = GetSystemMetrics(SM_CXVSCROLL);
    const int barHeight = GetSystemMetrics(SM_CYHSCROLL);
    bool horizontal = content_.cx > fullWidth;
    bool vertical = content_.cy > fullHeight;
    horizontal = horizontal || (vertical && content_.cx > fullWidth - barWidth);
    vertical = vertical || (horizontal && content_.cy > fullHeight - barHeight);
    const int pageWidth = fullWidth - (vertical ? barWidth : 0);
    const int pageHeight = fullHeight - (horizontal ? barHeight : 0);
    scrolled_.x = horizontal ? std::clamp<int>(scrolled_.x, 0, content_.cx - pageWidth) : 0;
    scrolled_.y = vertical ? std::clamp<int>(scrolled_.y, 0, content_.cy - pageHeight) : 0;

    ShowScrollBar(handle_, SB_HORZ, horizontal);
    ShowScrollBar(handle_, SB_VERT, vertical);
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    info.nMax = content_.cx - 1;
    info.nPage = static_cast<UINT>(std::max(pageWidth, 0));
    info.nPos = scrolled_.x;
    if (horizontal)
        SetScrollInfo(handle_, SB_HORZ, &info, TRUE);
    info.nMax = content_.cy - 1;
    info.nPage = static_cast<UINT>(std::max(pageHeight, 0));
    info.nPos = scrolled_.y;
    if (vertical)
        SetScrollInfo(handle_, SB_VERT, &info, TRUE);
    MoveControls();
    updatingScrollBars_ = false;
}

void TForm1::Scroll(int bar, WPARAM request) {
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL;
    GetScrollInfo(handle_, bar, &info);
    int position = info.nPos;
    switch (LOWORD(request)) {
    case SB_LINEUP:
        position -= kScrollLine;
        break;
    case SB_LINEDOWN:
        position += kScrollLine;
        break;
    case SB_PAGEUP:
        position -= static_cast<int>(info.nPage);
        break;
    case SB_PAGEDOWN:
        position += static_cast<int>(info.nPage);
        break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
        position = info.nTrackPos;
        break;
    case SB_TOP:
        position = info.nMin;
        break;
    case SB_BOTTOM:
        position = info.nMax;
        break;
    default:
        return;
    }
    position = std::clamp(position, info.nMin,
                          std::max(info.nMin, info.nMax - static_cast<int>(info.nPage) + 1));
    (bar == SB_HORZ ? scrolled_.x : scrolled_.y) = position;
    SetScrollPos(handle_, bar, position, TRUE);
    MoveControls();
}

void TForm1::MoveControls() {
    for (const Placement& placement : placements_) {
        RECT now{};
        GetWindowRect(placement.Control, &now);
        MapWindowPoints(nullptr, handle_, reinterpret_cast<POINT*>(&now), 1);
        const int left = placement.Designed.left - scrolled_.x;
        const int top = placement.Designed.top - scrolled_.y;
        if (now.left != left || now.top != top)
            SetWindowPos(placement.Control, nullptr, left, top, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

// --- WindowFace -------------------------------------------------------------

HWND TForm1::FieldWindow(WindowField field) const {
    switch (field) {
    case WindowField::SourcePath:
        return Edit1;
    case WindowField::StartAddress:
        return Edit2;
    case WindowField::EndAddress:
        return Edit3;
    case WindowField::DataSize:
        return Edit4;
    case WindowField::DestinationPath:
        return Edit5;
    }
    return nullptr;
}

std::string TForm1::FieldText(WindowField field) const {
    return Narrow(WindowText(FieldWindow(field)));
}

void TForm1::SetFieldText(WindowField field, const std::string& text) {
    SetWindowTextW(FieldWindow(field), Widen(text).c_str());
}

void TForm1::ClearField(WindowField field) {
    SetWindowTextW(FieldWindow(field), L"");
}

// The line goes below everything the log holds and ends with a line break;
// after text that does not end in one, the break comes first instead.
void TForm1::AppendLog(const std::string& line) {
    const std::wstring text = WindowText(Memo1);
    const bool atLineStart = text.empty() || text.ends_with(L"\r\n");
    const std::wstring added = atLineStart ? Widen(line) + L"\r\n" : L"\r\n" + Widen(line);
    const auto end = static_cast<LPARAM>(text.size());
    SendMessageW(Memo1, EM_SETSEL, static_cast<WPARAM>(end), end);
    SendMessageW(Memo1, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(added.c_str()));
}

void TForm1::ShowMessage(const std::string& text) {
    ShowPlainBox(application_.BoxOwner(), Widen(text));
}

bool TForm1::AskPathToOpen(const std::string& startName, std::string& path) {
    std::wstring chosen;
    if (!AskOpenPath(handle_, Widen(startName), chosen))
        return false;
    path = Narrow(chosen);
    return true;
}

bool TForm1::AskPathToSave(const std::string& startName, std::string& path) {
    std::wstring chosen;
    if (!AskSavePath(handle_, Widen(startName), chosen))
        return false;
    path = Narrow(chosen);
    return true;
}

void TForm1::BeginBusy() {
    if (busy_++ == 0)
        SetCursor(LoadCursorW(nullptr, IDC_WAIT));
}

void TForm1::EndBusy() {
    if (--busy_ == 0)
        SetCursor(LoadCursorW(nullptr, IDC_ARROW));
}

// Closing the main window ends the program once the handler has returned.
void TForm1::CloseWindow() {
    PostMessageW(handle_, WM_CLOSE, 0, 0);
}

} // namespace bytecarve::win32
