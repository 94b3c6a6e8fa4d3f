#pragma once
// The main window of the Windows face: two path fields, the log, three
// address fields with their labels and four command buttons, native EDIT,
// STATIC and BUTTON controls built from the window's description (the
// resource TFORM1). The window lays out and wires; what each command does
// is the shared window logic's, reached through its face (Win32WindowFace).

#include "Application.h"
#include "BaseWindow.h"
#include "ContentScroller.h"
#include "FormDescription.h"
#include "MemoryStream.h"
#include "Win32WindowFace.h"
#include "WindowFonts.h"
#include "WindowLogic.h"

#include <windows.h>

#include <memory>

namespace bytecarve::win32 {

class TForm1 : public BaseWindow<TForm1> {
public:
    // Builds the window hidden from its description, then runs FormCreate
    // (a failure there is shown and construction goes on). Throws
    // EFormDescriptionError when the description cannot be read or lacks a
    // control the window needs, std::runtime_error when the window or a
    // control cannot be created.
    explicit TForm1(Application& application);
    ~TForm1();

    Application& Owner() const { return application_; }

    // Each the control of the same name in the description.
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

    // Event handlers. Each ignores Sender and hands the command to the
    // window's logic (CarveWindowLogic). A key handler lets Key through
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

    // Before a message is translated: Tab and Shift+Tab move the focus
    // through the tab order, Enter presses the push button that has the
    // focus, by the system's dialog keys (IsDialogMessageW). Only these two:
    // the dialog manager would also move the focus between the buttons on
    // the arrow keys and take Ctrl+Tab from the log. True when handled.
    bool PreTranslateMessage(const MSG& msg);

private:
    friend class BaseWindow<TForm1>;
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

    void CreateComponents(const FormDescription& form);
    HWND Place(const ComponentDescription& component, int id);
    void BindFields();
    void WireEvents();
    void Command(HWND control, WORD notification);
    bool IsButton(HWND control) const;

    Application& application_;
    WindowFonts fonts_;
    Win32WindowFace face_{*this};
    CarveWindowLogic logic_;
    ContentScroller scroller_;
};

// The main window, set while the program runs.
extern TForm1* Form1;

// The content of the file opened last. Created by FormCreate, released by
// Exit; only the Open command empties or fills it.
extern std::unique_ptr<TMemoryStream> SourceStream;

} // namespace bytecarve::win32
