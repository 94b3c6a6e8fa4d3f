#pragma once
// The Windows face of the main window's logic: the WindowFace calls carried
// out on TForm1's controls, the system's file dialogs and message box, and
// the busy pointer.

#include "WindowFace.h"

#include <windows.h>

namespace bytecarve::win32 {

class TForm1;

class Win32WindowFace : public WindowFace {
public:
    explicit Win32WindowFace(TForm1& form) : form_(form) {}

    // True from BeginBusy to the matching EndBusy: the window shows the
    // busy pointer meanwhile.
    bool Busy() const { return busy_ > 0; }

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
    HWND Field(WindowField field) const;

    TForm1& form_;
    int busy_ = 0;
};

} // namespace bytecarve::win32
