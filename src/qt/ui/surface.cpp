/*
 * A widget that paints model controls over an optional background picture and turns Qt mouse and
 * key events into EventArgs sent to an event sink. The control list comes from a callable that is
 * read again on each paint, hit test and fingerprint. RefreshIfChanged hashes what painting
 * depends on and repaints only when the hash changes. Scaled pictures are cached per picture and
 * device size. A full repaint drops the ones it did not use, and hiding the widget drops them all.
 */
#include "qt/ui/surface.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <cmath>

#include "qt/pictures/picture_store.h"

namespace pellora::ui::qt {
namespace {

// Folds v into h using a fixed constant and shifts of h, so the same values in another order give
// another hash.
void Mix(std::size_t& h, std::size_t v) {
    h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
}

void Mix(std::size_t& h, double v) {
    Mix(h, std::hash<double>{}(v));
}

// Rounds the edges rather than the size, so controls sharing an edge stay adjacent. For example,
// left 0.4 with width 10.2 gives edges 0 and 11, so width 11.
QRect Rounded(const ui::Control& c) {
    const int l = static_cast<int>(std::lround(c.left));
    const int t = static_cast<int>(std::lround(c.top));
    const int r = static_cast<int>(std::lround(c.left + c.width));
    const int b = static_cast<int>(std::lround(c.top + c.height));
    return {l, t, r - l, b - t};
}

int Button(Qt::MouseButton b) {
    switch (b) {
        case Qt::LeftButton:
            return 1;
        case Qt::RightButton:
            return 2;
        case Qt::MiddleButton:
            return 4;
        default:
            return 0;
    }
}

int Shift(Qt::KeyboardModifiers m) {
    return (m & Qt::ShiftModifier ? 1 : 0) | (m & Qt::ControlModifier ? 2 : 0) |
           (m & Qt::AltModifier ? 4 : 0);
}

}  // namespace

// Maps Qt key codes to the EventArgs keyCode numbering: F5 gives 112 + 4 = 116, and any key not
// listed gives 0.
int VirtualKey(int qtKey) {
    if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)) {
        return qtKey;  // the same codes as the virtual keys
    }
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12) return 112 + (qtKey - Qt::Key_F1);
    switch (qtKey) {
        case Qt::Key_Backspace:
            return 8;
        case Qt::Key_Tab:
            return 9;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return 13;
        case Qt::Key_Shift:
            return 16;
        case Qt::Key_Control:
            return 17;
        case Qt::Key_Alt:
            return 18;
        case Qt::Key_Escape:
            return 27;
        case Qt::Key_Space:
            return 32;
        case Qt::Key_Left:
            return 37;
        case Qt::Key_Up:
            return 38;
        case Qt::Key_Right:
            return 39;
        case Qt::Key_Down:
            return 40;
        case Qt::Key_Delete:
            return 46;
        default:
            return 0;
    }
}

// Key events have no position, so the hit names the surface with index -1 at (0, 0).
EventArgs KeyDownArgs(const std::string& surfaceName, int qtKey, Qt::KeyboardModifiers mods) {
    EventArgs args;
    args.hit = {surfaceName, -1, 0, 0};
    args.keyCode = VirtualKey(qtKey);
    args.shift = Shift(mods);
    return args;
}

Surface::Surface(const PictureStore& pictures, Controls controls, const ui::Image* background,
                 std::string surfaceName, EventSink sink, QWidget* parent)
    : QWidget(parent),
      m_pictures(pictures),
      m_controls(std::move(controls)),
      m_background(background),
      m_name(std::move(surfaceName)),
      m_sink(std::move(sink)) {
    // With a background, Qt is told the widget paints every pixel itself, so Qt skips erasing it
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent, m_background != nullptr);
    // Hover pictures follow the mouse.
    setMouseTracking(true);
}

// Covers the background picture and each control's visibility. For a visible control it also
// covers position, size, z, picture and label text, color and font size.
std::size_t Surface::Fingerprint() const {
    std::size_t h = 0;
    if (m_background) Mix(h, static_cast<std::size_t>(m_background->picture));
    for (const ControlRef& r : m_controls()) {
        const ui::Control& c = *r.control;
        Mix(h, static_cast<std::size_t>(c.visible));
        if (!c.visible) continue;
        Mix(h, c.left);
        Mix(h, c.top);
        Mix(h, c.width);
        Mix(h, c.height);
        Mix(h, static_cast<std::size_t>(c.z));
        if (r.image) Mix(h, static_cast<std::size_t>(r.image->picture));
        if (r.label) {
            Mix(h, std::hash<std::string>{}(r.label->caption));
            Mix(h, static_cast<std::size_t>(r.label->foreColor));
            Mix(h, r.label->fontSize);
        }
    }
    return h;
}

// update() only schedules a paint, so several changes before the next paint give one repaint.
void Surface::RefreshIfChanged() {
    const std::size_t now = Fingerprint();
    if (now != m_painted) {
        m_painted = now;
        update();
    }
}

// The cache key is in device pixels. A 40x30 picture at ratio 1.5 is keyed and scaled as 60x45,
// then tagged with ratio 1.5 so it draws back at 40x30. Each request, hit or miss, is recorded in
// m_drawn for pruning.
QPixmap Surface::Scaled(int id, int width, int height) {
    const qreal dpr = devicePixelRatioF();
    const int dw = static_cast<int>(std::lround(width * dpr));
    const int dh = static_cast<int>(std::lround(height * dpr));
    const auto key = std::make_tuple(id, dw, dh);
    m_drawn.insert(key);
    if (auto it = m_scaled.find(key); it != m_scaled.end()) return it->second;
    QPixmap source = m_pictures.Pixmap(id, dpr);
    // A missing picture or an empty size is not cached, so it is looked up again on every paint.
    if (source.isNull() || dw <= 0 || dh <= 0) return {};
    // Device pixels: at twice the density the source is the picture drawn at twice the size.
    QPixmap scaled = source.size() == QSize(dw, dh)
                         ? source
                         : source.scaled(dw, dh, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(dpr);
    m_scaled.emplace(key, scaled);
    return scaled;
}

void Surface::DrawImage(QPainter& p, const ui::Image& image) {
    if (image.picture == ui::kNoPicture) return;
    QRect r = Rounded(image);
    if (r.width() <= 0 || r.height() <= 0) {
        // A control without a size shows its picture at the picture's own size.
        r.setSize(m_pictures.Size(image.picture));
    }
    const QPixmap pm = Scaled(image.picture, r.width(), r.height());
    if (!pm.isNull()) p.drawPixmap(r.topLeft(), pm);
}

void Surface::DrawLabel(QPainter& p, const ui::Label& label) {
    if (label.caption.empty()) return;
    QFont f = font();
    f.setPointSizeF(label.fontSize > 0 ? label.fontSize : 9);
    p.setFont(f);
    p.setPen(QColor::fromRgb(label.foreColor));
    QRect r = Rounded(label);
    const QString text = QString::fromStdString(label.caption);
    // A label without a width sizes itself to its caption, on one line.
    if (r.width() <= 0 || r.height() <= 0) {
        p.drawText(QRect(r.topLeft(), QSize(4096, 4096)), Qt::AlignLeft | Qt::AlignTop, text);
    } else {
        p.drawText(r, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
    }
}

void Surface::paintEvent(QPaintEvent* event) {
    // Controls outside the exposed region are not drawn at all, rather than clipped.
    const QRect exposed = event->rect();
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The window color is filled even under a background, since an unstretched background can be
    // smaller than the widget.
    p.fillRect(rect(), palette().window());
    m_drawn.clear();
    if (m_background && m_background->picture != ui::kNoPicture) {
        const QSize size =
            m_background->stretch ? this->size() : m_pictures.Size(m_background->picture);
        const QPixmap pm = Scaled(m_background->picture, size.width(), size.height());
        if (!pm.isNull()) p.drawPixmap(0, 0, pm);
    }
    if (m_underlay) m_underlay(p);
    // InPaintOrder gives back to front, so later controls cover earlier ones; the hit test walks
    // the same order reversed.
    for (const ControlRef& r : InPaintOrder(m_controls())) {
        if (!r.control->visible) continue;
        const QRect area = Rounded(*r.control);
        // Sized controls that miss the exposed region draw nothing there.
        if (area.width() > 0 && area.height() > 0 && !area.intersects(exposed)) continue;
        if (r.image) DrawImage(p, *r.image);
        if (r.label) DrawLabel(p, *r.label);
    }
    // Only a paint covering the whole widget has seen every picture in use, so only then are
    // unused pixmaps dropped. A partial paint would evict pictures outside its region.
    if (exposed.contains(rect())) {
        std::erase_if(m_scaled, [this](const auto& entry) { return !m_drawn.count(entry.first); });
    }
}

void Surface::hideEvent(QHideEvent*) {
    m_scaled.clear();
}

EventArgs Surface::ArgsAt(const QMouseEvent& event) const {
    EventArgs args;
    const QPointF pos = event.position();
    args.hit = HitTest(m_controls(), pos.x(), pos.y(), m_name);
    args.shift = Shift(event.modifiers());
    return args;
}

void Surface::mousePressEvent(QMouseEvent* event) {
    EventArgs args = ArgsAt(*event);
    args.button = Button(event->button());
    // m_pressedOrigin is the captured control's top-left in widget coordinates. For example, a
    // press at (50, 20) that hits a control at local (10, 5) gives (40, 15).
    m_pressed = args.hit;
    m_pressedOrigin = event->position() - QPointF(args.hit.x, args.hit.y);
    m_buttonDown = true;
    m_sink(ControlEvent::MouseDown, args);
}

void Surface::mouseReleaseEvent(QMouseEvent* event) {
    // A release without a press seen here, such as a drag that started elsewhere, is ignored.
    if (!m_buttonDown) return;
    m_buttonDown = false;
    EventArgs under = ArgsAt(*event);
    EventArgs args = under;
    args.button = Button(event->button());
    args.hit = m_pressed;
    // Positions stay relative to the captured control, even outside it.
    args.hit.x = event->position().x() - m_pressedOrigin.x();
    args.hit.y = event->position().y() - m_pressedOrigin.y();
    m_sink(ControlEvent::MouseUp, args);
    // Click comes only when the release lands on the same control and index as the press.
    // Releasing over anything else gives MouseUp alone.
    if (under.hit.name == m_pressed.name && under.hit.index == m_pressed.index) {
        m_sink(ControlEvent::Click, args);
    }
}

void Surface::mouseMoveEvent(QMouseEvent* event) {
    EventArgs args = ArgsAt(*event);
    args.button = Button(event->buttons() & Qt::LeftButton    ? Qt::LeftButton
                         : event->buttons() & Qt::RightButton ? Qt::RightButton
                                                              : Qt::NoButton);
    m_sink(ControlEvent::MouseMove, args);
}

void Surface::keyPressEvent(QKeyEvent* event) {
    m_sink(ControlEvent::KeyDown, KeyDownArgs(m_name, event->key(), event->modifiers()));
}

void Surface::leaveEvent(QEvent*) {
    // Off the surface is off every control on it.
    EventArgs args;
    // The -1 coordinates set this apart from a real move over the bare surface, whose coordinates
    // are never negative.
    args.hit = {m_name, -1, -1, -1};
    m_sink(ControlEvent::MouseMove, args);
}

// Overriding Qt's default, which forwards to mousePressEvent, means the second press of a double
// click gives only DblClick. m_buttonDown stays false, so its release sends no MouseUp or Click.
void Surface::mouseDoubleClickEvent(QMouseEvent* event) {
    EventArgs args = ArgsAt(*event);
    args.button = Button(event->button());
    m_sink(ControlEvent::DblClick, args);
}

}  // namespace pellora::ui::qt
