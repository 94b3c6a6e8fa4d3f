#pragma once
// The Qt face of the main window's logic: the WindowFace calls carried out
// on TForm1's controls and dialogs.

#include "WindowFace.h"

class QLineEdit;

namespace bytecarve {

class TForm1;

class QtWindowFace : public WindowFace {
public:
    explicit QtWindowFace(TForm1& form) : form_(form) {}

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
    QLineEdit* Field(WindowField field) const;

    TForm1& form_;
};

} // namespace bytecarve
