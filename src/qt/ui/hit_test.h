#pragma once
// Which control a mouse press on a window surface lands on.

#include <string>
#include <vector>

#include "qt/ui/control_registry.h"

namespace pellora::ui::qt {

struct ControlHit {
    std::string name;  // "Pic1" when the press lands on the bare table
    int index = -1;
    // The press position in the control's own coordinates, as its mouse events report it.
    double x = 0;
    double y = 0;
    bool operator==(const ControlHit&) const = default;
};

// The frontmost visible and enabled control under (x, y), in surface coordinates. A disabled
// or hidden control lets the press through to what lies under it, down to the surface.
ControlHit HitTest(const std::vector<ControlRef>& controls, double x, double y,
                   const std::string& surfaceName);

// The table surface of the main window.
ControlHit HitTest(ui::MainForm& m, double x, double y);

}  // namespace pellora::ui::qt
