/*
 * Holds a form description against the control table row by row, so components that the table
 * lacks go unnoticed.
 */
#include "WindowControls.h"

#include <string>

namespace bytecarve {

void CheckWindowControls(const FormDescription& form) {
    for (const WindowControl& control : kWindowControls) {
        const ComponentDescription* component = form.Find(control.name);
        // The null test must come first, because the other two read through component.
        if (component == nullptr || component->className != control.className ||
            !component->bounds)
            throw EFormDescriptionError("TFORM1: the window needs a " +
                                        std::string(control.className) + " named " +
                                        std::string(control.name) + ", shown in the window");
    }
}

} // namespace bytecarve
