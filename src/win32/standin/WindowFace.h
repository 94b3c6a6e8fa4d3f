#pragma once
// Stand-in for the shared window-logic interface until it lands in the core.

#include <string>

namespace bytecarve {

enum class WindowField { SourcePath, StartAddress, EndAddress, DataSize, DestinationPath };

class WindowFace {
public:
    virtual ~WindowFace() = default;
    virtual std::string FieldText(WindowField field) const = 0;
    virtual void SetFieldText(WindowField field, const std::string& text) = 0;
    virtual void ClearField(WindowField field) = 0;
    virtual void AppendLog(const std::string& line) = 0;
    virtual void ShowMessage(const std::string& text) = 0;
    virtual bool AskPathToOpen(const std::string& startName, std::string& path) = 0;
    virtual bool AskPathToSave(const std::string& startName, std::string& path) = 0;
    virtual void BeginBusy() = 0;
    virtual void EndBusy() = 0;
    virtual void CloseWindow() = 0;
};

} // namespace bytecarve
