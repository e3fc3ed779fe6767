#pragma once
// A window surface that paints its image and label controls from the window model in z-order
// and turns mouse input into control events by hit-testing the same controls.

#include <QPainter>
#include <QPixmap>
#include <QWidget>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "qt/ui/dispatcher.h"

namespace pellora {

class PictureStore;

namespace ui::qt {

// The virtual key code the table's key handlers expect for a Qt key (0 for keys they do not
// know).
int VirtualKey(int qtKey);

// The event arguments of a key going down on a surface named `surfaceName`.
EventArgs KeyDownArgs(const std::string& surfaceName, int qtKey, Qt::KeyboardModifiers mods);

class Surface : public QWidget {
  public:
    using Controls = std::function<std::vector<ControlRef>()>;
    using EventSink = std::function<void(ControlEvent, const EventArgs&)>;

    Surface(const PictureStore& pictures, Controls controls, const ui::Image* background,
            std::string surfaceName, EventSink sink, QWidget* parent = nullptr);

    // Repaints when anything drawn has changed since the last paint.
    void RefreshIfChanged();
    // Painted over the background and under the controls (a window's frame).
    void SetUnderlay(std::function<void(QPainter&)> underlay) { m_underlay = std::move(underlay); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;
    // A hidden window shows no picture, so it keeps none.
    void hideEvent(QHideEvent* event) override;

  private:
    std::size_t Fingerprint() const;
    QPixmap Scaled(int id, int width, int height);
    void DrawImage(QPainter& p, const ui::Image& image);
    void DrawLabel(QPainter& p, const ui::Label& label);
    EventArgs ArgsAt(const QMouseEvent& event) const;

    const PictureStore& m_pictures;
    Controls m_controls;
    const ui::Image* m_background;
    std::string m_name;
    EventSink m_sink;
    std::function<void(QPainter&)> m_underlay;
    std::size_t m_painted = 0;
    // Pictures as drawn, by (id, device width, device height): the only decoded copies the
    // program keeps. A paint of the whole surface keeps those it drew and lets the rest go.
    std::map<std::tuple<int, int, int>, QPixmap> m_scaled;
    std::set<std::tuple<int, int, int>> m_drawn;
    // MouseUp and Click go to the control the button went down on, as with a mouse capture.
    ControlHit m_pressed;
    QPointF m_pressedOrigin;
    bool m_buttonDown = false;
};

}  // namespace ui::qt
}  // namespace pellora
