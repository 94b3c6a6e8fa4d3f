#pragma once
// The main window of the Windows face: two path fields, the log, three
// address fields with their labels and four command buttons, all native
// EDIT, STATIC and BUTTON controls at their designed places. The window
// draws and wires; what each command does is the shared window logic's.

#include "Application.h"
#include "WindowFace.h"
#include "WindowFonts.h"
#include "WindowLogic.h"

#include <windows.h>

#include <array>
#include <memory>
#include <vector>

namespace bytecarve::win32 {

class TForm1 : public WindowFace {
public:
    // Creates the window hidden, with all its controls, then runs FormCreate
    // (a failure there is shown and construction goes on). Throws
    // std::runtime_error when the window cannot be created.
    explicit TForm1(Application& application);
    ~TForm1() override;
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    HWND Handle() const { return handle_; }

    HWND Edit1 = nullptr;
    HWND btOpen = nullptr;
    HWND Edit2 = nullptr;
    HWND Edit3 = nullptr;
    HWND Edit4 = nullptr;
    HWND Label1 = nullptr;
    HWND Label2 = nullptr;
    HWND Label3 = nullptr;
    HWND Edit5 = nullptr;
    HWND btSave = nullptr;
    HWND Memo1 = nullptr;
    HWND Button1 = nullptr;
    HWND Label4 = nullptr;
    HWND btClear = nullptr;

    // Event handlers. Each ignores Sender. A key handler lets Key through
    // unchanged, puts another character in its place, or sets it to 0 to
    // drop it.
    void Button1Click(HWND Sender);
    void Edit2KeyPress(HWND Sender, char32_t& Key);
    void Edit3KeyPress(HWND Sender, char32_t& Key);
    void Edit4KeyPress(HWND Sender, char32_t& Key);
    void btOpenClick(HWND Sender);
    void FormCreate(HWND Sender);
    void btSaveClick(HWND Sender);
    void btClearClick(HWND Sender);

    // Keyboard navigation, before a message is translated: Tab and
    // Shift+Tab move the focus through the tab order. True when handled.
    bool PreTranslateMessage(const MSG& msg);

    // WindowFace
    std::string FieldText(WindowField field) const override;
    void SetFieldText(WindowField field, const std::string& text) override;
    void ClearField(WindowField field) override;
    void AppendLog(const std::string& line) override;
    void ShowMessage(const std::string& text) override;
    bool AskPathToOpen(const std::string& startName, std::string& path) override;
    bool AskPathToSave(const std::string& startName, std::string& path) override;
    void BeginBusy() override;
    void EndBusy() override;
    void CloseWindow() override;

private:
    using KeyPressHandler = void (TForm1::*)(HWND, char32_t&);
    struct Placement {
        HWND Control;
        RECT Designed; // scaled to the screen, in unscrolled client coordinates
    };

    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK AddressFieldProc(HWND field, UINT message, WPARAM wParam, LPARAM lParam,
                                             UINT_PTR id, DWORD_PTR form);
    static LRESULT CALLBACK ButtonProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam,
                                       UINT_PTR id, DWORD_PTR form);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);

    void CreateComponents();
    HWND Place(int id, const wchar_t* windowClass, DWORD style, int left, int top, int width,
               int height, const wchar_t* text, HFONT font);
    void Command(int id);
    KeyPressHandler KeyPressHandlerOf(HWND field) const;
    // A character typed into field after its key handler: the same, another
    // one, or 0 to drop it.
    char32_t FilterTypedChar(HWND field, char32_t key);
    HWND FieldWindow(WindowField field) const;
    void FocusByKeyboard(HWND control);
    void Activate(bool active);

    void UpdateScrollBars();
    void Scroll(int bar, WPARAM request);
    void MoveControls();

    Application& application_;
    WindowFonts fonts_;
    CarveWindowLogic logic_;
    HWND handle_ = nullptr;
    std::array<HWND, 10> tabOrder_{};
    std::vector<Placement> placements_;
    SIZE content_{};   // the area the controls take, right and bottom edges
    POINT scrolled_{}; // how far the content is scrolled
    bool updatingScrollBars_ = false;
    HWND lastFocus_ = nullptr;
    int busy_ = 0;
};

// The main window, set while the program runs.
extern TForm1* Form1;

// The content of the file opened last. Created by FormCreate, released by
// Exit; only the Open command empties or fills it.
extern std::unique_ptr<TMemoryStream> SourceStream;

} // namespace bytecarve::win32
