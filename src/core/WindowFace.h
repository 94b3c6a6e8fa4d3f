#pragma once
// What a face of the main window offers its logic (CarveWindowLogic): the
// fields and the log to read and write, the plain message box, the two file
// dialogs and the busy pointer. A face draws and wires; it decides nothing.
// All texts are UTF-8; paths are passed as the file system takes them.

#include <string>

namespace bytecarve {

// The window's five text fields.
enum class WindowField {
    SourcePath,      // Edit1: the path the open dialog returned last
    StartAddress,    // Edit2
    EndAddress,      // Edit3: inclusive
    DataSize,        // Edit4
    DestinationPath, // Edit5: the path saved last
};

class WindowFace {
public:
    virtual ~WindowFace() = default;

    virtual std::string FieldText(WindowField field) const = 0;
    virtual void SetFieldText(WindowField field, const std::string& text) = 0;
    // Empties a field with the field's own clear operation.
    virtual void ClearField(WindowField field) = 0;
    // Adds a line below everything the log holds.
    virtual void AppendLog(const std::string& line) = 0;
    // The plain message box: no icon, one OK button; returns once closed.
    virtual void ShowMessage(const std::string& text) = 0;
    // Runs the open or the save dialog modally with startName in its name
    // box (nothing when empty). True with the confirmed path, false when the
    // user cancelled or the dialog failed.
    virtual bool AskPathToOpen(const std::string& startName, std::string& path) = 0;
    virtual bool AskPathToSave(const std::string& startName, std::string& path) = 0;
    // The busy pointer, shown from BeginBusy until the matching EndBusy.
    virtual void BeginBusy() = 0;
    virtual void EndBusy() = 0;
    // Closes the window, which ends the program.
    virtual void CloseWindow() = 0;
};

} // namespace bytecarve
