#pragma once
// The main window's description: its own properties and its components, in
// the order they are created, read from the text stored with each program
// as the resource TFORM1 (resources/TFORM1). Both faces build the window
// from it; each maps a component's class to a control of its own toolkit.
//
// The text, in UTF-8, one statement a line:
//   # a comment, and blank lines, are skipped
//   form NAME CLASS                       the window's name and class
//   caption "TEXT"                        its title
//   bounds LEFT TOP WIDTH HEIGHT          its outer frame on the screen
//   component NAME CLASS LEFT TOP WIDTH HEIGHT TAB FONT SETTINGS "TEXT"
// A value is a word without blanks or a text in double quotes (which may
// hold blanks but no double quote). Numbers are decimal pixels at 96 dots
// per inch, positions from the top-left corner of the client area. "-"
// stands for none: LEFT TOP WIDTH HEIGHT all "-" for a component not shown
// in the window (a dialog); TAB "-" for a component the focus skips; FONT
// is "window" (the window's font) or "label" (the labels' own font);
// SETTINGS is "-" or "flat" (a flat one-pixel border).

#include "Exceptions.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bytecarve {

struct Bounds {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

enum class ComponentFont { Window, Label };

struct ComponentDescription {
    std::string name;
    std::string className;
    std::optional<Bounds> bounds; // none for a component not shown in the window
    std::optional<int> tabOrder;  // none when the focus skips it
    ComponentFont font = ComponentFont::Window;
    bool flatBorder = false;
    std::string text; // start text of a field, caption of a label or button
};

struct FormDescription {
    std::string name;
    std::string className;
    std::string caption;
    Bounds bounds; // the outer frame on the screen
    std::vector<ComponentDescription> components; // in the order of creation

    // The component of that name; nullptr when there is none.
    const ComponentDescription* Find(std::string_view componentName) const;
    // The components the focus visits, in tab order.
    std::vector<const ComponentDescription*> TabOrder() const;
};

// A description that cannot be read: the message names the line and what
// is wrong with it.
class EFormDescriptionError : public Exception {
public:
    using Exception::Exception;
};

// Reads a description. Throws EFormDescriptionError for a malformed one: an
// unknown statement, a wrong count of values, a number out of range, a
// missing or repeated window property, a repeated component name, tab
// orders that are not 0, 1, 2... without gaps, no component at all.
FormDescription ParseFormDescription(std::string_view text);

} // namespace bytecarve
