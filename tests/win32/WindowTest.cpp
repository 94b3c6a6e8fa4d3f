// The Windows window, driven through its messages from another process:
// layout, focus, the key filter, Open, Save, the message and error boxes,
// Clear, Exit, the close box and the start-up show requests.

#include "WindowDriver.h"
#include "WindowFonts.h"

#include <gtest/gtest.h>
#include <shlwapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>

namespace bytecarve::win32::testing {
namespace {

namespace fs = std::filesystem;

std::vector<char> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// 256 bytes, each its own offset: any cut of it names its range.
std::vector<char> Counting256() {
    std::vector<char> bytes(256);
    for (int i = 0; i < 256; ++i)
        bytes[static_cast<std::size_t>(i)] = static_cast<char>(i);
    return bytes;
}

void WriteBytes(const fs::path& path, const std::vector<char>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool UnderWine() {
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// The full path of the module of that name (any case) loaded in the
// process, or an empty path.
fs::path LoadedModule(DWORD process, const std::wstring& name) {
    const HANDLE snapshot =
        CreateToolhelp32Snapshot(TH32CS_SNAPMODULE | TH32CS_SNAPMODULE32, process);
    if (snapshot == INVALID_HANDLE_VALUE)
        return {};
    fs::path found;
    MODULEENTRY32W module{};
    module.dwSize = sizeof module;
    for (BOOL more = Module32FirstW(snapshot, &module); more && found.empty();
         more = Module32NextW(snapshot, &module)) {
        if (_wcsicmp(module.szModule, name.c_str()) == 0)
            found = module.szExePath;
    }
    CloseHandle(snapshot);
    return found;
}

// What a DLL's DllGetVersion says of itself; dwMajorVersion 0 when it
// cannot be asked.
DLLVERSIONINFO DllVersionOf(const fs::path& dll) {
    DLLVERSIONINFO version{};
    version.cbSize = sizeof version;
    HMODULE module = LoadLibraryW(dll.c_str());
    if (module == nullptr)
        return version;
    const auto getVersion = reinterpret_cast<DLLGETVERSIONPROC>(
        reinterpret_cast<void*>(GetProcAddress(module, "DllGetVersion")));
    if (getVersion == nullptr || FAILED(getVersion(&version)))
        version.dwMajorVersion = 0;
    FreeLibrary(module);
    return version;
}

// One running program for the whole suite, a fresh folder for its files.
class WindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        folder_ = fs::path(temp) / (L"bytecarve-window-" + std::to_wstring(GetCurrentProcessId()));
        fs::create_directories(folder_);
        source_ = folder_ / L"source.bin";
        WriteBytes(source_, Counting256());
        program_ = new Program();
    }

    static void TearDownTestSuite() {
        delete program_;
        program_ = nullptr;
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    void SetUp() override {
        ASSERT_NE(program_, nullptr);
        Reset();
    }

    // Closes a box that an earlier failure left up (it would hold every
    // later test) and empties the address fields.
    static void Reset() {
        // PressCancel waits for each to go.
        while (HWND left = program_->OpenDialog())
            PressCancel(left);
        for (const char* id : {"Edit2", "Edit3", "Edit4"})
            SetText(Field(id), L"");
    }

    static HWND Field(std::string_view name) { return program_->Control(name); }

    // Clicks a button and answers the box or dialog it brings up; fails
    // when none comes.
    static HWND ClickExpectingDialog(const char* button, std::optional<PendingClick>& click) {
        click.emplace(Field(button));
        HWND dialog = program_->WaitForDialog(*click);
        EXPECT_NE(dialog, nullptr) << "no box or dialog came up";
        return dialog;
    }

    // Opens a file through the open dialog.
    static void Open(const fs::path& path) {
        std::optional<PendingClick> click;
        HWND dialog = ClickExpectingDialog("btOpen", click);
        ASSERT_NE(dialog, nullptr);
        ConfirmFileDialog(dialog, path.wstring());
        ASSERT_TRUE(click->Finished());
        ASSERT_EQ(program_->OpenDialog(), nullptr) << "Open brought up a box";
    }

    static void FillAddress(const std::wstring& start, const std::wstring& end,
                            const std::wstring& size) {
        Type(Field("Edit2"), start);
        Type(Field("Edit3"), end);
        Type(Field("Edit4"), size);
    }

    // Presses Save; the box or the save dialog that comes up.
    static HWND Save(std::optional<PendingClick>& click) {
        return ClickExpectingDialog("btSave", click);
    }

    static inline Program* program_ = nullptr;
    static inline fs::path folder_;
    static inline fs::path source_;
};

// --- Layout -----------------------------------------------------------------

TEST_F(WindowTest, OpensAtItsDesignedPlaceAndSize) {
    RECT frame{};
    GetWindowRect(program_->Main(), &frame);
    EXPECT_EQ(frame.left, 266);
    EXPECT_EQ(frame.top, 250);
    EXPECT_EQ(frame.right - frame.left, 551);
    EXPECT_EQ(frame.bottom - frame.top, 234);
    RECT client{};
    GetClientRect(program_->Main(), &client);
    EXPECT_EQ(client.right, 543);
    EXPECT_EQ(client.bottom, 207);
    EXPECT_EQ(Text(program_->Main()), L"Bytecarve V1.0");
    const auto style = GetWindowLongW(program_->Main(), GWL_STYLE);
    EXPECT_EQ(style & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW);
    EXPECT_EQ(style & (WS_HSCROLL | WS_VSCROLL), 0) << "scroll bars at the designed size";
}

TEST_F(WindowTest, TheApplicationWindowOwnsTheMainWindowAndCarriesTheTitle) {
    HWND application = program_->ApplicationWindow();
    ASSERT_NE(application, nullptr);
    EXPECT_EQ(Text(application), L"Bytecarve");
    EXPECT_TRUE(IsWindowVisible(application)) << "the task-bar entry";
    RECT place{};
    GetWindowRect(application, &place);
    EXPECT_TRUE(IsRectEmpty(&place));
}

struct ControlRow {
    const char* Name;
    const wchar_t* Class;
    RECT Place; // left, top, right, bottom in the client area
    const wchar_t* Text;
};

const ControlRow kControls[] = {
    {"Label1", L"Static", {376, 34, 453, 48}, L"起始地址 0x"},
    {"Label2", L"Static", {376, 98, 453, 112}, L"结束地址 0x"},
    {"Label3", L"Static", {376, 122, 453, 136}, L"数据大小 0x"},
    {"Label4", L"Static", {376, 70, 530, 84}, L"下面两个填空填一个即可"},
    {"Edit1", L"Edit", {8, 10, 537, 29}, L" Open File Name"},
    {"btOpen", L"Button", {8, 176, 121, 199}, L"Open Source File"},
    {"Edit2", L"Edit", {456, 32, 537, 51}, L""},
    {"Edit3", L"Edit", {456, 96, 537, 115}, L""},
    {"Edit4", L"Edit", {456, 120, 537, 139}, L""},
    {"Edit5", L"Edit", {8, 150, 537, 169}, L" Save File Name"},
    {"btSave", L"Button", {232, 176, 337, 199}, L"Save Data Block"},
    {"Memo1", L"Edit", {8, 32, 369, 147}, L""},
    {"Button1", L"Button", {472, 176, 537, 199}, L"Exit"},
    {"btClear", L"Button", {367, 176, 465, 199}, L"Clear Adder Data"},
};

TEST_F(WindowTest, EveryControlIsANativeControlAtItsDesignedPlace) {
    for (const ControlRow& row : kControls) {
        SCOPED_TRACE(row.Name);
        HWND control = Field(row.Name);
        ASSERT_NE(control, nullptr);
        wchar_t className[32] = {};
        GetClassNameW(control, className, 32);
        EXPECT_EQ(_wcsicmp(className, row.Class), 0) << "class " << className;
        const RECT place = PlaceInParent(control);
        EXPECT_EQ(place.left, row.Place.left);
        EXPECT_EQ(place.top, row.Place.top);
        EXPECT_EQ(place.right, row.Place.right);
        EXPECT_EQ(place.bottom, row.Place.bottom);
        // Edit1, Edit5 and Memo1 may hold what earlier tests left there.
        const std::string_view name = row.Name;
        if (name != "Memo1" && name != "Edit1" && name != "Edit5") {
            EXPECT_EQ(Text(control), row.Text);
        }
    }
}

// The colour the screen shows at a point of a control.
COLORREF ScreenColour(HWND control, int x, int y) {
    RECT frame{};
    GetWindowRect(control, &frame);
    HDC screen = GetDC(nullptr);
    const COLORREF colour = GetPixel(screen, frame.left + x, frame.top + y);
    ReleaseDC(nullptr, screen);
    return colour;
}

TEST_F(WindowTest, EditsHaveAFlatBorderAndTheLogWrapsWithoutScrollBars) {
    SetForegroundWindow(program_->Main());
    RedrawWindow(program_->Main(), nullptr, nullptr,
                 RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    // Drawn once the last field's border and inside reach the screen.
    WaitFor([] {
        return ScreenColour(Field("Memo1"), 0, 0) == GetSysColor(COLOR_WINDOWFRAME) &&
               ScreenColour(Field("Memo1"), 1, 1) == GetSysColor(COLOR_WINDOW);
    });
    for (const char* id : {"Edit1", "Edit2", "Edit3", "Edit4", "Edit5", "Memo1"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(GetWindowLongW(Field(id), GWL_EXSTYLE) & WS_EX_CLIENTEDGE, 0);
        EXPECT_EQ(GetWindowLongW(Field(id), GWL_STYLE) & ES_READONLY, 0);
        // One pixel of the frame colour all round, the field's own colour
        // right inside it.
        RECT frame{};
        GetWindowRect(Field(id), &frame);
        const int width = frame.right - frame.left;
        const int height = frame.bottom - frame.top;
        for (const POINT border :
             {POINT{0, 0}, POINT{width - 1, height / 2}, POINT{width / 2, height - 1}})
            EXPECT_EQ(ScreenColour(Field(id), border.x, border.y), GetSysColor(COLOR_WINDOWFRAME))
                << border.x << "," << border.y;
        EXPECT_EQ(ScreenColour(Field(id), 1, 1), GetSysColor(COLOR_WINDOW));
    }
    const auto memo = GetWindowLongW(Field("Memo1"), GWL_STYLE);
    EXPECT_NE(memo & ES_MULTILINE, 0);
    EXPECT_EQ(memo & ES_AUTOHSCROLL, 0) << "word wrap";
    EXPECT_EQ(memo & (WS_HSCROLL | WS_VSCROLL), 0);
    for (const char* id : {"btOpen", "btSave", "Button1", "btClear"})
        EXPECT_EQ(GetWindowLongW(Field(id), GWL_STYLE) & BS_TYPEMASK, BS_PUSHBUTTON) << id;
}

// --- Fonts as drawn -----------------------------------------------------------

// The face of a font, as the system resolved it.
std::wstring FaceOf(HFONT font) {
    HDC screen = GetDC(nullptr);
    const HGDIOBJ previous = SelectObject(screen, font);
    wchar_t face[LF_FACESIZE] = {};
    GetTextFaceW(screen, LF_FACESIZE, face);
    SelectObject(screen, previous);
    ReleaseDC(nullptr, screen);
    return face;
}

// The width of a text in a font on the screen.
int TextWidth(HFONT font, const std::wstring& text) {
    HDC screen = GetDC(nullptr);
    const HGDIOBJ previous = SelectObject(screen, font);
    SIZE extent{};
    GetTextExtentPoint32W(screen, text.c_str(), static_cast<int>(text.size()), &extent);
    SelectObject(screen, previous);
    ReleaseDC(nullptr, screen);
    return extent.cx;
}

// The program's manifest asks for Common Controls 6, so that Windows
// draws its buttons, fields and boxes themed: the comctl32 it loaded is
// the one of that side-by-side assembly, version 6. (Wine has one comctl32,
// which says 5.81 from either folder: there its folder tells.)
TEST_F(WindowTest, TheProgramRunsWithCommonControlsSix) {
    const fs::path comctl32 = LoadedModule(program_->ProcessId(), L"comctl32.dll");
    ASSERT_FALSE(comctl32.empty()) << "the program has no comctl32 loaded";
    std::wstring folder = comctl32.parent_path().filename().wstring();
    std::transform(folder.begin(), folder.end(), folder.begin(), towlower);
    EXPECT_EQ(folder.rfind(L"amd64_microsoft.windows.common-controls_6595b64144ccf1df_6.", 0), 0u)
        << comctl32;
    if (!UnderWine()) {
        const DLLVERSIONINFO version = DllVersionOf(comctl32);
        EXPECT_EQ(version.dwMajorVersion, 6u) << comctl32;
    }
}

TEST_F(WindowTest, TheWindowFontIsMSSansSerifAndEveryCaptionFitsItsControl) {
    // The fonts the program makes, made the same way in this process (a
    // font handle of the program means nothing here).
    const WindowFonts fonts;
    EXPECT_EQ(FaceOf(fonts.Window()), L"MS Sans Serif");
    for (const ControlRow& row : kControls) {
        if (*row.Text == L'\0')
            continue;
        SCOPED_TRACE(row.Name);
        wchar_t className[32] = {};
        GetClassNameW(Field(row.Name), className, 32);
        const bool label = _wcsicmp(className, L"Static") == 0;
        const bool button = _wcsicmp(className, L"Button") == 0;
        // Room inside the control: a button's raised edge and focus
        // rectangle take 3 pixels a side, an edit's border and margin 2.
        const RECT place = PlaceInParent(Field(row.Name));
        const int room = place.right - place.left - (label ? 0 : button ? 6 : 4);
        EXPECT_LE(TextWidth(label ? fonts.Labels() : fonts.Window(), row.Text), room);
    }
}

// A picture of part of the screen, one COLORREF-ordered value a pixel.
struct ScreenPicture {
    int Width = 0, Height = 0;
    std::vector<DWORD> Pixels; // 0x00RRGGBB, top row first

    static ScreenPicture Of(const RECT& area) {
        ScreenPicture picture;
        picture.Width = area.right - area.left;
        picture.Height = area.bottom - area.top;
        picture.Pixels.resize(static_cast<std::size_t>(picture.Width * picture.Height));
        HDC screen = GetDC(nullptr);
        HDC memory = CreateCompatibleDC(screen);
        HBITMAP bitmap = CreateCompatibleBitmap(screen, picture.Width, picture.Height);
        const HGDIOBJ previous = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, picture.Width, picture.Height, screen, area.left, area.top, SRCCOPY);
        SelectObject(memory, previous);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = picture.Width;
        info.bmiHeader.biHeight = -picture.Height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        GetDIBits(memory, bitmap, 0, static_cast<UINT>(picture.Height), picture.Pixels.data(),
                  &info, DIB_RGB_COLORS);
        DeleteObject(bitmap);
        DeleteDC(memory);
        ReleaseDC(nullptr, screen);
        return picture;
    }

    // Writes the picture as a BMP file, for a person to look at.
    void Save(const fs::path& path) const {
        BITMAPINFOHEADER header{};
        header.biSize = sizeof header;
        header.biWidth = Width;
        header.biHeight = -Height;
        header.biPlanes = 1;
        header.biBitCount = 32;
        header.biCompression = BI_RGB;
        const DWORD bytes = static_cast<DWORD>(Pixels.size() * sizeof(DWORD));
        BITMAPFILEHEADER file{};
        file.bfType = 0x4D42;
        file.bfOffBits = sizeof file + sizeof header;
        file.bfSize = file.bfOffBits + bytes;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(&file), sizeof file);
        out.write(reinterpret_cast<const char*>(&header), sizeof header);
        out.write(reinterpret_cast<const char*>(Pixels.data()), bytes);
    }

    // How many different colours the part of the picture at area holds.
    std::size_t Colours(const RECT& area) const {
        std::vector<DWORD> seen;
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x) {
                const DWORD pixel = Pixels[static_cast<std::size_t>(y * Width + x)] & 0xFFFFFF;
                if (std::find(seen.begin(), seen.end(), pixel) == seen.end())
                    seen.push_back(pixel);
            }
        return seen.size();
    }
};

TEST_F(WindowTest, TheSongLabelsAreDrawnFromTheirBitmapsWithoutSmoothing) {
    const WindowFonts fonts;
    const std::wstring labelFace = FaceOf(fonts.Labels());
    EXPECT_TRUE(labelFace == L"宋体" || labelFace == L"SimSun" || labelFace == L"AR PL UMing CN")
        << "the captions' face here is a Song face with bitmaps for them, not "
        << std::string(labelFace.begin(), labelFace.end());
    HWND main = program_->Main();
    SetForegroundWindow(main);
    RedrawWindow(main, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    RECT frame{};
    GetWindowRect(main, &frame);
    // Each label's place in the picture of the window.
    const auto placeOf = [&frame](const char* name) {
        RECT place{};
        GetWindowRect(Field(name), &place);
        OffsetRect(&place, -frame.left, -frame.top);
        return place;
    };
    // Drawn once the last label's caption shows on the screen.
    WaitFor([&] { return ScreenPicture::Of(frame).Colours(placeOf("Label4")) > 1; });
    const ScreenPicture picture = ScreenPicture::Of(frame);
    // Kept beside the test program, to be looked at.
    picture.Save(ProgramDirectory() / L"window-screenshot.bmp");
    // Each label, in the picture of the window: its caption in the text's
    // colour on the window's, and no shade between (smoothing would add
    // greys at every stroke's edge).
    for (const char* label : {"Label1", "Label2", "Label3", "Label4"}) {
        SCOPED_TRACE(label);
        EXPECT_EQ(picture.Colours(placeOf(label)), 2u) << "text and background only";
    }
}

TEST_F(WindowTest, AWindowSmallerThanItsControlsScrollsThem) {
    HWND main = program_->Main();
    SetWindowPos(main, nullptr, 0, 0, 300, 150, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    const auto style = GetWindowLongW(main, GWL_STYLE);
    EXPECT_NE(style & WS_HSCROLL, 0);
    EXPECT_NE(style & WS_VSCROLL, 0);
    RECT edit1 = PlaceInParent(Field("Edit1"));
    EXPECT_EQ(edit1.right - edit1.left, 529) << "controls keep their size";
    SendMessageW(main, WM_HSCROLL, SB_PAGEDOWN, 0);
    EXPECT_LT(PlaceInParent(Field("Edit1")).left, 8) << "the content moved left";
    SetWindowPos(main, nullptr, 266, 250, 551, 234, SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(GetWindowLongW(main, GWL_STYLE) & (WS_HSCROLL | WS_VSCROLL), 0);
    edit1 = PlaceInParent(Field("Edit1"));
    EXPECT_EQ(edit1.left, 8);
    EXPECT_EQ(edit1.top, 10);
}

// --- Keyboard ---------------------------------------------------------------

TEST_F(WindowTest, TabAndShiftTabFollowTheDesignedOrder) {
    SetForegroundWindow(program_->Main());
    SendMessageW(Field("Edit1"), WM_SETFOCUS, 0, 0);
    const char* const order[] = {"Edit1",  "btOpen", "Edit2",   "Edit3",   "Edit4", "Edit5",
                                 "btSave", "Memo1",  "Button1", "btClear", "Edit1"};
    // Start from Edit1 by going round from wherever the focus is.
    ASSERT_TRUE(program_->FocusByTab(Field("Edit1")));
    for (std::size_t i = 1; i < std::size(order); ++i)
        EXPECT_EQ(program_->Tab(), Field(order[i])) << "after Tab number " << i;
    EXPECT_EQ(program_->Tab(true), Field("btClear")) << "Shift+Tab wraps back";
    EXPECT_EQ(program_->Tab(true), Field("Button1"));
}

TEST_F(WindowTest, AFieldEnteredByTabSelectsItsText) {
    SetForegroundWindow(program_->Main());
    SetText(Field("Edit5"), L" Save File Name");
    program_->FocusByTab(Field("Edit4"));
    ASSERT_EQ(program_->Tab(), Field("Edit5"));
    DWORD start = 1, end = 0;
    SendMessageW(Field("Edit5"), EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                 reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 15u);
}

TEST_F(WindowTest, TheLogTakesEnterAsANewLineAndTabMovesOn) {
    SetForegroundWindow(program_->Main());
    SetText(Field("Memo1"), L"");
    ASSERT_TRUE(program_->FocusByTab(Field("Memo1")));
    TypeKeys(L"ab");
    PressKey(VK_RETURN);
    TypeKeys(L"c");
    // The keys reach the program in order: once Tab has moved the focus,
    // the log has taken every key before it.
    const HWND focus = program_->Tab();
    EXPECT_EQ(Text(Field("Memo1")), L"ab\r\nc");
    EXPECT_EQ(focus, Field("Button1"));
}

// Esc in an edit that takes part in dialog keys closes its window; the log
// takes Enter and leaves Tab to the dialog keys, and Esc there must not end
// the program.
TEST_F(WindowTest, EscInTheLogClosesNothing) {
    SetForegroundWindow(program_->Main());
    ASSERT_TRUE(program_->FocusByTab(Field("Memo1")));
    PressKey(VK_ESCAPE);
    // A letter typed after Esc shows in the log once the program has taken
    // Esc and anything Esc asked of the window.
    TypeKeys(L"z");
    WaitFor([] { return !IsWindow(program_->Main()) || Text(Field("Memo1")).ends_with(L"z"); });
    EXPECT_TRUE(IsWindow(program_->Main()) && IsWindowVisible(program_->Main()));
    EXPECT_EQ(program_->Focus(), Field("Memo1"));
}

TEST_F(WindowTest, EnterInAnAddressFieldPressesNoButton) {
    SetForegroundWindow(program_->Main());
    ASSERT_TRUE(program_->FocusByTab(Field("Edit2")));
    PressKey(VK_RETURN);
    // A digit typed after Enter reaches the field once the program has
    // taken Enter, unless Enter brought up a dialog, which then takes it.
    TypeKeys(L"1");
    WaitFor([] { return Text(Field("Edit2")) == L"1" || program_->OpenDialog() != nullptr; });
    EXPECT_EQ(program_->OpenDialog(), nullptr);
}

TEST_F(WindowTest, EnterPressesTheButtonThatHasTheFocus) {
    SetForegroundWindow(program_->Main());
    FillAddress(L"1", L"2", L"3");
    ASSERT_TRUE(program_->FocusByTab(Field("btClear")));
    EXPECT_EQ(GetWindowLongW(Field("btClear"), GWL_STYLE) & BS_TYPEMASK, BS_DEFPUSHBUTTON)
        << "drawn as the default button while it has the focus";
    PressKey(VK_RETURN);
    const auto cleared = [] {
        return Text(Field("Edit2")).empty() && Text(Field("Edit3")).empty() &&
               Text(Field("Edit4")).empty();
    };
    WaitFor(cleared);
    for (const char* id : {"Edit2", "Edit3", "Edit4"})
        EXPECT_EQ(Text(Field(id)), L"") << id;
    program_->Tab();
    EXPECT_EQ(GetWindowLongW(Field("btClear"), GWL_STYLE) & BS_TYPEMASK, BS_PUSHBUTTON);
}

// --- Address fields ---------------------------------------------------------

struct KeyRow {
    const char* Name;
    const char* Field;
    std::wstring Typed;
    std::wstring Expected;
};

TEST_F(WindowTest, TheAddressFieldsTakeHexDigitsOnlyAndEightAtMost) {
    const KeyRow rows[] = {
        {"nine digits", "Edit2", L"123456789", L"12345678"},
        {"letters as typed", "Edit3", L"aBfF", L"aBfF"},
        {"others dropped", "Edit4", L"gGx -.z0", L"0"},
        {"beyond ASCII dropped", "Edit2", L"\u00e9\u4e2d1", L"1"},
        {"backspace at eight", "Edit3", L"12345678\b9", L"12345679"},
    };
    for (const KeyRow& row : rows) {
        SCOPED_TRACE(row.Name);
        SetText(Field(row.Field), L"");
        Type(Field(row.Field), row.Typed);
        EXPECT_EQ(Text(Field(row.Field)), row.Expected);
    }
}

TEST_F(WindowTest, CharactersOfAnInputMethodPassTheFilterToo) {
    for (const wchar_t c : std::wstring(L"1g\u4e2dA"))
        SendMessageW(Field("Edit3"), WM_IME_CHAR, c, 1);
    EXPECT_EQ(Text(Field("Edit3")), L"1A");
}

TEST_F(WindowTest, EachAddressFieldCountsItsOwnText) {
    Type(Field("Edit2"), L"12345678");
    Type(Field("Edit3"), L"ab");
    Type(Field("Edit4"), L"cd");
    EXPECT_EQ(Text(Field("Edit3")), L"ab");
    EXPECT_EQ(Text(Field("Edit4")), L"cd");
}

TEST_F(WindowTest, AFullFieldTakesNoDigitEvenWithItsTextSelected) {
    Type(Field("Edit2"), L"12345678");
    SendMessageW(Field("Edit2"), EM_SETSEL, 0, -1);
    Type(Field("Edit2"), L"9");
    EXPECT_EQ(Text(Field("Edit2")), L"12345678");
}

TEST_F(WindowTest, PastedTextIsTakenWhole) {
    Paste(Field("Edit2"), L"0x12 G4 and more");
    EXPECT_EQ(Text(Field("Edit2")), L"0x12 G4 and more");
    Type(Field("Edit2"), L"1");
    EXPECT_EQ(Text(Field("Edit2")), L"0x12 G4 and more") << "no digit once 8 or more";
}

TEST_F(WindowTest, ClearEmptiesTheThreeAddressFieldsOnly) {
    FillAddress(L"10", L"1F", L"5");
    SetText(Field("Edit1"), L"kept 1");
    SetText(Field("Edit5"), L"kept 5");
    const std::wstring log = Text(Field("Memo1"));
    SendMessageW(Field("btClear"), BM_CLICK, 0, 0);
    for (const char* id : {"Edit2", "Edit3", "Edit4"})
        EXPECT_EQ(Text(Field(id)), L"") << id;
    EXPECT_EQ(Text(Field("Edit1")), L"kept 1");
    EXPECT_EQ(Text(Field("Edit5")), L"kept 5");
    EXPECT_EQ(Text(Field("Memo1")), log);
}

// --- Open -------------------------------------------------------------------

TEST_F(WindowTest, OpenStartsFromStarDotStarAndLogsPathAndSize) {
    SetText(Field("Memo1"), L"");
    std::optional<PendingClick> click;
    HWND dialog = ClickExpectingDialog("btOpen", click);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(FileDialogName(dialog), L"*.*");
    ConfirmFileDialog(dialog, source_.wstring());
    ASSERT_TRUE(click->Finished());
    EXPECT_EQ(Text(Field("Edit1")), source_.wstring());
    EXPECT_EQ(Text(Field("Memo1")),
              L"Open a file: " + source_.wstring() + L"\r\nSize :256    Hex is : 00000100\r\n");
}

TEST_F(WindowTest, OpenCancelledChangesNothing) {
    SetText(Field("Edit1"), L"before");
    const std::wstring log = Text(Field("Memo1"));
    std::optional<PendingClick> click;
    HWND dialog = ClickExpectingDialog("btOpen", click);
    ASSERT_NE(dialog, nullptr);
    PressCancel(dialog);
    ASSERT_TRUE(click->Finished());
    EXPECT_EQ(Text(Field("Edit1")), L"before");
    EXPECT_EQ(Text(Field("Memo1")), log);
}

TEST_F(WindowTest, OpenOfANameThatIsNoFileShowsItAndLogsNothing) {
    const std::wstring log = Text(Field("Memo1"));
    const fs::path missing = folder_ / L"missing.bin";
    Open(missing);
    EXPECT_EQ(Text(Field("Edit1")), missing.wstring());
    EXPECT_EQ(Text(Field("Memo1")), log);
}

TEST_F(WindowTest, TheLogKeepsEarlierOpensAboveNewOnes) {
    const fs::path small = folder_ / L"small.bin";
    WriteBytes(small, std::vector<char>(255, 'x'));
    SetText(Field("Memo1"), L"typed");
    Open(small);
    Open(source_);
    EXPECT_EQ(Text(Field("Memo1")), L"typed\r\nOpen a file: " + small.wstring() +
                                       L"\r\nSize :255    Hex is : 000000FF\r\nOpen a file: " +
                                       source_.wstring() + L"\r\nSize :256    Hex is : 00000100");
}

TEST_F(WindowTest, AFileThatCannotBeReadIsReportedAndLogsNothing) {
    const fs::path held = folder_ / L"held.bin";
    WriteBytes(held, {'x'});
    // Held open here for writing without sharing, the file cannot be opened.
    HANDLE hold = CreateFileW(held.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(hold, INVALID_HANDLE_VALUE);
    const std::wstring log = Text(Field("Memo1"));
    std::optional<PendingClick> click;
    HWND dialog = ClickExpectingDialog("btOpen", click);
    ASSERT_NE(dialog, nullptr);
    ConfirmFileDialog(dialog, held.wstring());
    HWND box = program_->WaitForDialog(*click);
    ASSERT_NE(box, nullptr);
    const BoxContent content = ReadBox(box);
    EXPECT_EQ(content.Caption, L"Bytecarve");
    EXPECT_EQ(content.Text, L"Cannot open file " + held.wstring() + L".");
    EXPECT_TRUE(content.HasIcon);
    PressOk(box);
    ASSERT_TRUE(click->Finished());
    CloseHandle(hold);
    EXPECT_EQ(Text(Field("Edit1")), held.wstring());
    EXPECT_EQ(Text(Field("Memo1")), log);
}

// --- Save -------------------------------------------------------------------

struct SaveRow {
    const char* Name;
    std::wstring Start, End, Size;
    int First, Count; // the expected block of the 256 counting bytes
};

TEST_F(WindowTest, SaveWritesExactlyTheBlockByEndOrBySize) {
    Open(source_);
    const SaveRow rows[] = {
        {"by size", L"10", L"", L"20", 0x10, 0x20},
        {"by end", L"10", L"1F", L"", 0x10, 0x10},
        {"end decides over size", L"10", L"1F", L"5", 0x10, 0x10},
        {"last byte", L"FF", L"", L"1", 0xFF, 1},
        {"whole source", L"0", L"", L"100", 0, 256},
        {"start empty, by end", L"", L"3", L"9", 0, 4},
    };
    const std::vector<char> source = Counting256();
    int n = 0;
    for (const SaveRow& row : rows) {
        SCOPED_TRACE(row.Name);
        Reset();
        FillAddress(row.Start, row.End, row.Size);
        const fs::path destination = folder_ / (L"block" + std::to_wstring(++n));
        std::optional<PendingClick> click;
        HWND dialog = Save(click);
        ASSERT_NE(dialog, nullptr);
        ASSERT_EQ(ReadBox(dialog).Caption, L"Save As") << "the save dialog";
        ConfirmFileDialog(dialog, destination.wstring());
        ASSERT_TRUE(click->Finished());
        EXPECT_EQ(Text(Field("Edit5")), destination.wstring());
        const std::vector<char> expected(source.begin() + row.First,
                                         source.begin() + row.First + row.Count);
        EXPECT_EQ(ReadBytes(destination), expected);
    }
}

TEST_F(WindowTest, TheSaveDialogStartsFromThePathConfirmedLast) {
    Open(source_);
    const fs::path first = folder_ / L"first-name.bin";
    FillAddress(L"0", L"", L"1");
    std::optional<PendingClick> click;
    HWND dialog = Save(click);
    ASSERT_NE(dialog, nullptr);
    ConfirmFileDialog(dialog, first.wstring());
    ASSERT_TRUE(click->Finished());
    click.reset();
    dialog = Save(click);
    ASSERT_NE(dialog, nullptr);
    EXPECT_NE(FileDialogName(dialog).find(L"first-name.bin"), std::wstring::npos)
        << "name box: " << FileDialogName(dialog);
    PressCancel(dialog);
    ASSERT_TRUE(click->Finished());
}

TEST_F(WindowTest, SaveCancelledWritesNothing) {
    Open(source_);
    SetText(Field("Edit5"), L"unchanged");
    FillAddress(L"0", L"", L"1");
    std::optional<PendingClick> click;
    HWND dialog = Save(click);
    ASSERT_NE(dialog, nullptr);
    SetFileDialogName(dialog, (folder_ / L"never.bin").wstring());
    PressCancel(dialog);
    ASSERT_TRUE(click->Finished());
    EXPECT_FALSE(fs::exists(folder_ / L"never.bin"));
    EXPECT_EQ(Text(Field("Edit5")), L"unchanged");
}

// --- Boxes ------------------------------------------------------------------

struct BoxRow {
    const char* Name;
    std::wstring Start, End, Size;
    std::wstring Text;
    bool ErrorIcon; // the error box rather than the plain one
};

TEST_F(WindowTest, RefusalsAndFailuresShowTheirBox) {
    Open(source_);
    const BoxRow rows[] = {
        {"one field filled", L"10", L"", L"", L"The adder data to lack!", false},
        {"end below start", L"10", L"F", L"", L"ERROR of adder data!", false},
        {"past the end", L"0", L"", L"101", L"ERROR of data size!", false},
        {"negative start", L"FFFFFFFF", L"", L"1", L"Stream read error.", true},
        {"negative size", L"0", L"", L"FFFFFFFF", L"Stream read error.", true},
    };
    for (const BoxRow& row : rows) {
        SCOPED_TRACE(row.Name);
        Reset();
        SetText(Field("Edit5"), L"unchanged");
        FillAddress(row.Start, row.End, row.Size);
        std::optional<PendingClick> click;
        HWND box = Save(click);
        ASSERT_NE(box, nullptr);
        const BoxContent content = ReadBox(box);
        EXPECT_EQ(content.Caption, L"Bytecarve");
        EXPECT_EQ(content.Text, row.Text);
        EXPECT_EQ(content.HasIcon, row.ErrorIcon);
        EXPECT_EQ(content.Buttons, 1);
        EXPECT_FALSE(IsWindowEnabled(program_->Main())) << "the box is modal";
        EXPECT_EQ(GetWindow(box, GW_OWNER), program_->ApplicationWindow())
            << "the application window owns the box, as it owns the main window";
        if (!row.ErrorIcon) {
            RECT place{};
            GetWindowRect(box, &place);
            EXPECT_NEAR(place.left + place.right, GetSystemMetrics(SM_CXSCREEN), 1)
                << "centred on the screen";
            EXPECT_NEAR(place.top + place.bottom, GetSystemMetrics(SM_CYSCREEN), 1);
        }
        PressOk(box);
        ASSERT_TRUE(click->Finished());
        EXPECT_EQ(program_->OpenDialog(), nullptr) << "no save dialog after the box";
        EXPECT_TRUE(IsWindowEnabled(program_->Main()));
        WaitFor([] { return program_->Focus() == Field("btSave"); }, 1s);
        EXPECT_EQ(program_->Focus(), Field("btSave")) << "the focus is back where it was";
        EXPECT_EQ(Text(Field("Edit5")), L"unchanged");
    }
}

TEST_F(WindowTest, AFieldThatIsNoNumberShowsTheConversionError) {
    Open(source_);
    Paste(Field("Edit2"), L"12G4");
    Type(Field("Edit3"), L"20");
    Type(Field("Edit4"), L"1");
    std::optional<PendingClick> click;
    HWND box = Save(click);
    ASSERT_NE(box, nullptr);
    const BoxContent content = ReadBox(box);
    EXPECT_EQ(content.Caption, L"Bytecarve");
    EXPECT_EQ(content.Text, L"'0x12G4' is not a valid integer value.");
    EXPECT_TRUE(content.HasIcon);
    PressOk(box);
    ASSERT_TRUE(click->Finished());
}

TEST_F(WindowTest, ADestinationThatCannotBeCreatedIsReported) {
    Open(source_);
    const fs::path locked = folder_ / L"locked.bin";
    WriteBytes(locked, {'k', 'e', 'p', 't'});
    // Held open here without sharing, the file cannot be opened for writing.
    HANDLE hold = CreateFileW(locked.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(hold, INVALID_HANDLE_VALUE);
    SetText(Field("Edit5"), L"unchanged");
    FillAddress(L"0", L"", L"10");
    std::optional<PendingClick> click;
    HWND dialog = Save(click);
    ASSERT_NE(dialog, nullptr);
    ConfirmFileDialog(dialog, locked.wstring());
    HWND box = program_->WaitForDialog(*click);
    ASSERT_NE(box, nullptr);
    const BoxContent content = ReadBox(box);
    EXPECT_EQ(content.Caption, L"Bytecarve");
    EXPECT_EQ(content.Text, L"Cannot create file " + locked.wstring() + L".");
    EXPECT_TRUE(content.HasIcon);
    PressOk(box);
    ASSERT_TRUE(click->Finished());
    CloseHandle(hold);
    EXPECT_EQ(Text(Field("Edit5")), L"unchanged");
    EXPECT_EQ(ReadBytes(locked), (std::vector<char>{'k', 'e', 'p', 't'}));
}

// --- Start and end ----------------------------------------------------------

TEST(WindowLifeTest, StartsWithEdit1FocusedAndItsTextSelected) {
    Program program;
    WaitFor([&program] { return program.Focus() != nullptr; }, 2s);
    EXPECT_EQ(program.Focus(), program.Control("Edit1"));
    DWORD start = 1, end = 0;
    SendMessageW(program.Control("Edit1"), EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                 reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 15u);
}

TEST(WindowLifeTest, ExitEndsTheProgramWithCodeZero) {
    Program program;
    PostMessageW(program.Control("Button1"), BM_CLICK, 0, 0);
    EXPECT_EQ(program.WaitForExit(), 0u);
}

TEST(WindowLifeTest, ClosingTheWindowEndsTheProgramWithCodeZero) {
    const struct Row {
        const char* Name;
        void (*Close)(const Program&);
    } rows[] = {
        {"close box",
         [](const Program& program) { PostMessageW(program.Main(), WM_SYSCOMMAND, SC_CLOSE, 0); }},
        {"Alt+F4",
         [](const Program& program) {
             SetForegroundWindow(program.Main());
             WaitFor([&program] { return GetForegroundWindow() == program.Main(); });
             INPUT keys[4] = {};
             for (INPUT& key : keys)
                 key.type = INPUT_KEYBOARD;
             keys[0].ki.wVk = keys[3].ki.wVk = VK_MENU;
             keys[1].ki.wVk = keys[2].ki.wVk = VK_F4;
             keys[2].ki.dwFlags = keys[3].ki.dwFlags = KEYEVENTF_KEYUP;
             SendInput(4, keys, sizeof(INPUT));
         }},
        {"Close on the task-bar entry",
         [](const Program& program) {
             PostMessageW(program.ApplicationWindow(), WM_SYSCOMMAND, SC_CLOSE, 0);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        Program program;
        row.Close(program);
        EXPECT_EQ(program.WaitForExit(), 0u);
    }
}

TEST(WindowLifeTest, AMaximisedStartOpensMaximised) {
    Program program(SW_SHOWMAXIMIZED);
    EXPECT_TRUE(IsZoomed(program.Main()));
    EXPECT_TRUE(IsWindowVisible(program.Main()));
}

TEST(WindowLifeTest, AMinimisedStartMinimisesTheProgramUntilRestored) {
    Program program(SW_SHOWMINNOACTIVE);
    HWND application = program.ApplicationWindow();
    EXPECT_TRUE(IsIconic(application));
    EXPECT_FALSE(IsWindowVisible(program.Main()));
    ShowWindow(application, SW_RESTORE);
    WaitFor([&program] { return IsWindowVisible(program.Main()) != FALSE; }, 2s);
    EXPECT_TRUE(IsWindowVisible(program.Main()));
    EXPECT_FALSE(IsZoomed(program.Main()));
    RECT frame{};
    GetWindowRect(program.Main(), &frame);
    EXPECT_EQ(frame.left, 266);
    EXPECT_EQ(frame.top, 250);
}

TEST(WindowLifeTest, MinimisingTheWindowMinimisesTheProgram) {
    Program program;
    SendMessageW(program.Main(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_TRUE(IsIconic(program.ApplicationWindow()));
    EXPECT_FALSE(IsWindowVisible(program.Main()));
    EXPECT_FALSE(IsIconic(program.Main()));
    ShowWindow(program.ApplicationWindow(), SW_RESTORE);
    WaitFor([&program] { return IsWindowVisible(program.Main()) != FALSE; }, 2s);
    EXPECT_TRUE(IsWindowVisible(program.Main()));
}

// Sets the screen resolution that programs started from now on see, and
// puts the old one back.
class ScreenResolution {
public:
    explicit ScreenResolution(DWORD dpi) {
        RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0,
                        KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key_, nullptr);
        DWORD size = sizeof old_;
        hadOld_ = RegQueryValueExW(key_, L"LogPixels", nullptr, nullptr,
                                   reinterpret_cast<BYTE*>(&old_), &size) == ERROR_SUCCESS;
        RegSetValueExW(key_, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi),
                       sizeof dpi);
    }
    ~ScreenResolution() {
        if (hadOld_)
            RegSetValueExW(key_, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&old_),
                           sizeof old_);
        else
            RegDeleteValueW(key_, L"LogPixels");
        RegCloseKey(key_);
    }
    ScreenResolution(const ScreenResolution&) = delete;
    ScreenResolution& operator=(const ScreenResolution&) = delete;

private:
    HKEY key_ = nullptr;
    DWORD old_ = 0;
    bool hadOld_ = false;
};

TEST(WindowLifeTest, AtAnotherResolutionTheLayoutScalesWithTheTextHeight) {
    std::optional<Program> program;
    {
        ScreenResolution dpi120(120);
        program.emplace();
    }
    RECT frame{};
    GetWindowRect(program->Main(), &frame);
    EXPECT_EQ(frame.right - frame.left, 551) << "the outer size stays";
    EXPECT_EQ(frame.bottom - frame.top, 234);
    const RECT edit1 = PlaceInParent(program->Control("Edit1"));
    const double ratio = (edit1.right - edit1.left) / 529.0;
    EXPECT_GT(ratio, 1.1) << "a system-DPI-aware program sees 120 dpi and scales up";
    for (const ControlRow& row : kControls) {
        SCOPED_TRACE(row.Name);
        const RECT place = PlaceInParent(program->Control(row.Name));
        EXPECT_NEAR(place.left, row.Place.left * ratio, 1.5);
        EXPECT_NEAR(place.top, row.Place.top * ratio, 1.5);
        EXPECT_NEAR(place.right, row.Place.right * ratio, 1.5);
        EXPECT_NEAR(place.bottom, row.Place.bottom * ratio, 1.5);
    }
    const auto style = GetWindowLongW(program->Main(), GWL_STYLE);
    EXPECT_NE(style & WS_VSCROLL, 0) << "the content passes the client area";
}

TEST(WindowLifeTest, TheProgramCarriesItsIconAndDeclaresSystemDpiAwareness) {
    const std::wstring exe = (ProgramDirectory() / L"bytecarve.exe").wstring();
    HMODULE image = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(image, nullptr);
    HICON icon = static_cast<HICON>(LoadImageW(image, L"MAINICON", IMAGE_ICON, 32, 32, 0));
    EXPECT_NE(icon, nullptr);
    HRSRC manifest = FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(manifest, nullptr);
    const std::string text(static_cast<const char*>(LockResource(LoadResource(image, manifest))),
                           SizeofResource(image, manifest));
    EXPECT_NE(text.find("<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/"
                        "WindowsSettings\">true</dpiAware>"),
              std::string::npos);
    if (icon != nullptr)
        DestroyIcon(icon);
    FreeLibrary(image);
}

// --- Fonts and scaling ------------------------------------------------------

TEST(WindowFontsTest, TheLayoutScalesOnlyOffTheDesignedResolution) {
    struct Row {
        const char* Name;
        int Dpi, TextHeight, Numerator, Denominator;
    } rows[] = {
        {"designed screen", 96, 13, 1, 1},
        {"designed resolution, other font", 96, 16, 1, 1},
        {"125 percent", 120, 16, 16, 13},
        {"150 percent", 144, 19, 19, 13},
        {"other resolution, same text height", 120, 13, 1, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        const LayoutScale scale = LayoutScaleFor(row.Dpi, row.TextHeight);
        EXPECT_EQ(scale.Numerator, row.Numerator);
        EXPECT_EQ(scale.Denominator, row.Denominator);
    }
}

TEST(WindowFontsTest, TheLabelFontDrawsTheChineseCaptions) {
    WindowFonts fonts;
    HDC screen = GetDC(nullptr);
    SelectObject(screen, fonts.Labels());
    WORD glyphs[4] = {};
    GetGlyphIndicesW(screen, L"起始地址", 4, glyphs, GGI_MARK_NONEXISTING_GLYPHS);
    for (WORD glyph : glyphs)
        EXPECT_NE(glyph, 0xFFFF);
    ReleaseDC(nullptr, screen);
}

} // namespace
} // namespace bytecarve::win32::testing
