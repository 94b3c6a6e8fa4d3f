#pragma once
// The main window's behaviour, free of any toolkit: the buffer's life, Open,
// Save, Exit, Clear and the address fields' key rule, worked through a
// WindowFace. Every command runs to its end on the caller's thread. A
// command catches nothing: a failure leaves it at once with the exception,
// nothing done before is undone, and the face's handler guard shows it.

#include "MemoryStream.h"
#include "WindowFace.h"

#include <memory>
#include <string>

namespace bytecarve {

class CarveWindowLogic {
public:
    // source is the window's buffer of the file opened last, which this
    // object creates (FormCreate) and releases (Exit).
    CarveWindowLogic(WindowFace& face, std::unique_ptr<TMemoryStream>& source);

    // Creates the empty source buffer.
    void FormCreate();

    // Asks for a file starting from "*.*"; a cancel changes nothing. The
    // confirmed path goes to the source path field before anything else;
    // a path that names no file (or a folder) then ends the command quietly.
    // Otherwise the file is loaded whole and the log gains "Open a file: "
    // with the path and the size line. Throws what LoadFromFile throws; the
    // buffer is empty then and the log unchanged.
    void Open();

    // Cuts the block the three address fields name out of the source buffer
    // (see CutBlock); a refused range is shown in the message box and ends
    // the command. Then asks for a destination, starting from the path
    // confirmed last (even if that save failed), writes the block there
    // (see WriteFileReplacing) and shows the path in the destination field.
    // A cancel writes nothing. Throws what CutBlock and SaveToFile throw;
    // the destination field and the source's content are unchanged then.
    void Save();

    // Releases the source buffer and closes the window.
    void Exit();

    // Empties the start, end and size fields, in that order.
    void Clear();

    // The address fields' key rule (FilterAddressKey) for a character typed
    // into field, measured against the field's current text: the character
    // to let through, or 0 to drop it.
    char32_t AddressKey(WindowField field, char32_t key) const;

private:
    WindowFace& face_;
    std::unique_ptr<TMemoryStream>& source_;
    // The destination confirmed last, where the next save dialog starts.
    std::string saveFileName_;
};

} // namespace bytecarve
