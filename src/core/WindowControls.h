#pragma once
// The main window's controls as the program reaches them: each shown
// component of the window's description (resources/TFORM1) by its name, with
// the class the code expects of it, the child-window identifier the Windows
// face gives it (and by which the Windows tests find it) and, for the five
// text fields, the WindowField the logic knows it by. Both faces look a
// field's control up here. A new control is a line of the description and a
// row of this table.

#include "FormDescription.h"
#include "WindowFace.h"

#include <optional>
#include <string_view>

namespace bytecarve {

struct WindowControl {
    std::string_view name;      // the component's name in the description
    std::string_view className; // the class the description must give it
    int id;                     // its child-window identifier on Windows
    std::optional<WindowField> field;
};

// In the description's order of creation. No identifier is IDOK (1) or
// IDCANCEL (2), so no control stands for the window's default or cancel
// button.
inline constexpr WindowControl kWindowControls[] = {
    {"Label1", "TLabel", 101, std::nullopt},
    {"Label2", "TLabel", 102, std::nullopt},
    {"Label3", "TLabel", 103, std::nullopt},
    {"Label4", "TLabel", 104, std::nullopt},
    {"Edit1", "TEdit", 105, WindowField::SourcePath},
    {"btOpen", "TButton", 106, std::nullopt},
    {"Edit2", "TEdit", 107, WindowField::StartAddress},
    {"Edit3", "TEdit", 108, WindowField::EndAddress},
    {"Edit4", "TEdit", 109, WindowField::DataSize},
    {"Edit5", "TEdit", 110, WindowField::DestinationPath},
    {"btSave", "TButton", 111, std::nullopt},
    {"Memo1", "TMemo", 112, std::nullopt},
    {"Button1", "TButton", 113, std::nullopt},
    {"btClear", "TButton", 114, std::nullopt},
};

// The row of that name; nullptr when the table has none.
constexpr const WindowControl* FindWindowControl(std::string_view name) {
    for (const WindowControl& control : kWindowControls)
        if (control.name == name)
            return &control;
    return nullptr;
}

// The identifier of the control of that name, for code that names a control
// itself; a name the table lacks does not compile.
consteval int ControlId(std::string_view name) {
    const WindowControl* control = FindWindowControl(name);
    if (control == nullptr)
        throw "no control of that name in kWindowControls";
    return control->id;
}

// The row of a text field. Every WindowField has one (checked below).
constexpr const WindowControl& ControlOf(WindowField field) {
    for (const WindowControl& control : kWindowControls)
        if (control.field == field)
            return control;
    return kWindowControls[0]; // not reached: every field has its row
}

namespace detail {
constexpr bool EveryFieldHasOneRow() {
    for (const WindowField field :
         {WindowField::SourcePath, WindowField::StartAddress, WindowField::EndAddress,
          WindowField::DataSize, WindowField::DestinationPath}) {
        int rows = 0;
        for (const WindowControl& control : kWindowControls)
            rows += control.field == field && control.className == "TEdit" ? 1 : 0;
        if (rows != 1)
            return false;
    }
    return true;
}

constexpr bool NamesAndIdsAreUnique() {
    for (const WindowControl& a : kWindowControls) {
        if (a.id <= 2 || a.id > 0xFFFF)
            return false;
        for (const WindowControl& b : kWindowControls)
            if (&a != &b && (a.name == b.name || a.id == b.id))
                return false;
    }
    return true;
}
} // namespace detail

static_assert(detail::EveryFieldHasOneRow(), "each WindowField is one TEdit of the table");
static_assert(detail::NamesAndIdsAreUnique(), "names and identifiers are unique, none 1 or 2");

// Checks that the description shows every control of the table, of the
// class the table gives it. Throws EFormDescriptionError naming the first
// control that is missing, of another class or not shown in the window.
void CheckWindowControls(const FormDescription& form);

} // namespace bytecarve
