/*
 * Walks the controls from last painted to first, so the frontmost control under the point wins.
 * The point is returned relative to that control, or to the surface when no control is hit.
 */
#include "qt/ui/hit_test.h"

namespace pellora::ui::qt {

ControlHit HitTest(const std::vector<ControlRef>& controls, double x, double y,
                   const std::string& surfaceName) {
    const std::vector<ControlRef> ordered = InPaintOrder(controls);
    for (auto it = ordered.rbegin(); it != ordered.rend(); ++it) {
        const ui::Control& c = *it->control;
        if (!c.visible || !c.enabled || c.width <= 0 || c.height <= 0) continue;
        // Right and bottom edges are exclusive: a control at left 5 with width 10 takes x from 5
        // up to, but not including, 15.
        if (x >= c.left && x < c.left + c.width && y >= c.top && y < c.top + c.height) {
            return {std::string(it->name), it->index, x - c.left, y - c.top};
        }
    }
    return {surfaceName, -1, x, y};
}

ControlHit HitTest(ui::MainForm& m, double x, double y) {
    return HitTest(TableControls(m), x, y, "Pic1");
}

}  // namespace pellora::ui::qt
