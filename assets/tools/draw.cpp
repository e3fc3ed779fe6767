/*
 * Renders each picture of the game's art set as a QImage: card faces and backs, fans, buttons,
 * bubbles, avatars, small marks and window pieces. DrawPicture switches on the entry's group,
 * turns its id into parameters such as a card face, a caption and state, or a tail side, and calls
 * one Draw function that paints into a fresh canvas. Canvases take their pixel ratio from g_scale,
 * so SetDrawScale must come first; all drawing stays in window pixels. g_fourColour is set only
 * around four-colour cards, so that SuitColor returns the alternate diamond and club colours. Text
 * everywhere goes through DrawTextIn, which fits and centres its ink in a box.
 */
#include "draw.h"

#include <QFont>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QString>
#include <QTransform>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <tuple>
#include <vector>

#include "pictures/design_pictures.h"

namespace pellora::art {
namespace {

// Device pixel ratio for every canvas, read when each image is made. SetDrawScale keeps it at 1 or
// more. With 2, a 1024 x 768 picture gets 2048 x 1536 backing pixels, while painters still draw in
// 1024 x 768 coordinates.
int g_scale = 1;

// An image of w x h window pixels at the current scale.
QImage Canvas(int w, int h, QImage::Format format) {
    // The backing store is multiplied by the scale and the device pixel ratio is set to match. A
    // QPainter on this image therefore works in window pixels, and Qt maps each one to g_scale x
    // g_scale device pixels.
    QImage img(w * g_scale, h * g_scale, format);
    img.setDevicePixelRatio(g_scale);
    return img;
}

// ---------------------------------------------------------------------------------------------
// Palette: one felt table, ivory cards, burgundy backs, dark teal controls with gold accents.

const QColor kRed(0xC4, 0x12, 0x2F);
const QColor kBlack(0x1C, 0x1F, 0x24);
const QColor kCardEdge(0x7D, 0x80, 0x86);
// kBackRed and kBackDark are the two ends of the diagonal gradient in every card back's inner
// field drawn by PaintBack.
const QColor kBackRed(0x8C, 0x1C, 0x30);
const QColor kBackDark(0x5E, 0x10, 0x1F);
const QColor kGold(0xE8, 0xC0, 0x5A);
const QColor kGoldDark(0xA8, 0x7A, 0x1E);
const QColor kTeal(0x2C, 0x6E, 0x63);
const QColor kTealDark(0x17, 0x42, 0x3B);
const QColor kIvory(0xF6, 0xEF, 0xDA);
const QColor kInk(0x3A, 0x24, 0x05);

constexpr const char* kFontFamily = "Noto Sans CJK SC";

// The pixel size is rounded to the nearest integer. For example, the small joker's corner size of
// 17 x 72/92 + 1.5 = 14.8 becomes 15. Bold is the default, and callers pass false for a normal
// weight.
QFont Font(double pixelSize, bool bold = true) {
    QFont f(kFontFamily);
    f.setPixelSize(static_cast<int>(std::lround(pixelSize)));
    f.setWeight(bold ? QFont::Bold : QFont::Normal);
    f.setHintingPreference(QFont::PreferFullHinting);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

// Transparent premultiplied canvas that most pictures start from, so everything outside the drawn
// shapes stays see-through.
QImage Blank(int w, int h) {
    QImage img = Canvas(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

// Turns on edge, text and image smoothing. Render hints belong to the painter, not the image, so
// every Draw function calls this right after opening its own painter.
void Smooth(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
}

// Centres the ink of the text (not its line box) in the box; text wider than the box is
// squeezed horizontally so that "10" or a three-character caption never spills over.
void DrawTextIn(QPainter& p, const QString& text, const QFont& font, const QRectF& box,
                const QColor& color, const QColor& outline = QColor()) {
    QPainterPath path;
    // The text is laid out as glyph outlines at the origin, so its true ink bounds are known.
    // Centring then uses those bounds rather than the font's line box, which includes ascent and
    // descent space.
    path.addText(0, 0, font, text);
    const QRectF ink = path.boundingRect();
    // The scale factors only ever shrink. Ink 30 wide in a 20-wide box gives sx = 0.667, while ink
    // 15 wide leaves sx at 1. Each axis is checked on its own, so a wide caption is narrowed
    // without also being flattened.
    const double sx = ink.width() > box.width() ? box.width() / ink.width() : 1.0;
    const double sy = ink.height() > box.height() ? box.height() / ink.height() : 1.0;
    // The save here and the restore at the end hand the caller's transform, pen and brush back
    // unchanged.
    p.save();
    // The order matters. The painter moves to the box centre, then scales, then shifts the ink
    // centre to the origin. This centres the scaled ink on the box whatever the glyphs' offset
    // from the baseline.
    p.translate(box.center());
    p.scale(sx, sy);
    p.translate(-ink.center());
    if (outline.isValid()) {
        // The pen width is divided by the smaller scale factor, so the outline stays about 2.5
        // window pixels wide after the painter's squeeze. The outline is stroked first, so the
        // fill that follows covers its inner half.
        p.setPen(QPen(outline, 2.5 / std::min(sx, sy), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPath(path);
    p.restore();
}

// ---------------------------------------------------------------------------------------------
// Suit marks, drawn as paths in a unit box so that every size stays crisp.

enum class Suit { Diamonds = 0, Clubs = 1, Hearts = 2, Spades = 3 };

// A heart filling the unit square, with y growing downwards: the point is at (0.5, 1) and the two
// lobes meet in the notch at (0.5, 0.19). SuitUnit reuses it, flipped, as the spade's body.
QPainterPath HeartUnit() {
    QPainterPath h;
    h.moveTo(0.5, 1.0);
    h.cubicTo(0.36, 0.80, 0.0, 0.60, 0.0, 0.31);
    h.cubicTo(0.0, 0.10, 0.16, 0.0, 0.29, 0.0);
    h.cubicTo(0.41, 0.0, 0.49, 0.08, 0.5, 0.19);
    h.cubicTo(0.51, 0.08, 0.59, 0.0, 0.71, 0.0);
    h.cubicTo(0.84, 0.0, 1.0, 0.10, 1.0, 0.31);
    h.cubicTo(1.0, 0.60, 0.64, 0.80, 0.5, 1.0);
    h.closeSubpath();
    return h;
}

// A flared stem from (0.5, 0.55) down to a base running from x 0.30 to 0.70 on the bottom edge.
// Spades and clubs join it to their bodies by union.
QPainterPath StemUnit() {
    QPainterPath s;
    s.moveTo(0.5, 0.55);
    s.quadTo(0.52, 0.88, 0.70, 1.0);
    s.lineTo(0.30, 1.0);
    s.quadTo(0.48, 0.88, 0.5, 0.55);
    s.closeSubpath();
    return s;
}

// Every outline lies in the unit square with y pointing down. DrawSuit scales each one and centres
// it on the requested point.
QPainterPath SuitUnit(Suit suit) {
    switch (suit) {
        case Suit::Diamonds: {
            QPainterPath d;
            d.moveTo(0.5, 0.0);
            d.quadTo(0.68, 0.28, 0.92, 0.5);
            d.quadTo(0.68, 0.72, 0.5, 1.0);
            d.quadTo(0.32, 0.72, 0.08, 0.5);
            d.quadTo(0.32, 0.28, 0.5, 0.0);
            d.closeSubpath();
            return d;
        }
        case Suit::Hearts:
            return HeartUnit();
        case Suit::Spades: {
            // This matrix flips y and squeezes it to 0.8: y 0 maps to 0.8 and y 1 maps to 0. The
            // heart's point therefore ends at the top, its lobes at 0.8 and its notch near 0.65,
            // leaving the bottom fifth for the stem.
            QTransform flip(1, 0, 0, -0.80, 0, 0.80);
            QPainterPath body = flip.map(HeartUnit());
            // united merges the overlapping body and stem into a single outline, so the fill has
            // no seam and no double coverage.
            return body.united(StemUnit());
        }
        case Suit::Clubs: {
            QPainterPath c;
            const double r = 0.235;
            // Three lobes of radius 0.235, plus a smaller centre disc that fills the gap between
            // them. WindingFill keeps the overlaps solid, and simplified merges everything into
            // one outline before the stem is added.
            c.addEllipse(QPointF(0.5, 0.25), r, r);
            c.addEllipse(QPointF(0.25, 0.58), r, r);
            c.addEllipse(QPointF(0.75, 0.58), r, r);
            c.addEllipse(QPointF(0.5, 0.50), 0.14, 0.14);
            c.setFillRule(Qt::WindingFill);
            return c.simplified().united(StemUnit());
        }
    }
    // Reached only for a value outside the four enumerators, such as an int cast to Suit. It
    // yields an empty path, so nothing is drawn.
    return {};
}

// The four-colour deck: diamonds blue and clubs green, so no two suits share a colour for
// players who cannot tell red from black at a glance, or at all.
bool g_fourColour = false;
const QColor kDiamondBlue(0x1A, 0x5C, 0xC8);
const QColor kClubGreen(0x17, 0x84, 0x38);

// g_fourColour is switched on and off by DrawPicture only around the four-colour card groups.
// Otherwise diamonds and hearts get kRed and clubs and spades get kBlack.
QColor SuitColor(Suit suit) {
    if (g_fourColour && suit == Suit::Diamonds) return kDiamondBlue;
    if (g_fourColour && suit == Suit::Clubs) return kClubGreen;
    return (suit == Suit::Diamonds || suit == Suit::Hearts) ? kRed : kBlack;
}

void DrawSuit(QPainter& p, Suit suit, QPointF centre, double size, bool upsideDown = false) {
    // The transform is composed in reverse order of application. The unit path is first moved so
    // its centre sits at the origin, then scaled to size, then turned half a turn if upsideDown,
    // then moved to centre. For example, size 15 at (14, 37) covers x 6.5..21.5 and y 29.5..44.5.
    QTransform t;
    t.translate(centre.x(), centre.y());
    if (upsideDown) {
        t.rotate(180);
    }
    t.scale(size, size);
    t.translate(-0.5, -0.5);
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(SuitColor(suit));
    p.drawPath(t.map(SuitUnit(suit)));
    p.restore();
}

// Alternates between the outer and inner radius over 2 x points vertices, spaced 180/points
// degrees apart. The first vertex is at angle rotation, and the default -90 points it straight up
// on a y-down canvas. Five points give vertices 36 degrees apart; four points give 45.
QPainterPath StarPath(QPointF c, double outer, double inner, int points, double rotation = -90) {
    QPainterPath s;
    for (int i = 0; i < 2 * points; ++i) {
        const double r = (i % 2 == 0) ? outer : inner;
        const double a = (rotation + 180.0 * i / points) * M_PI / 180.0;
        const QPointF pt(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
        if (i == 0) {
            s.moveTo(pt);
        } else {
            s.lineTo(pt);
        }
    }
    s.closeSubpath();
    return s;
}

// ---------------------------------------------------------------------------------------------
// Cards

struct CardFace {
    int suit = 0;  // 0 diamonds .. 3 spades; jokers 0
    int rank = 3;  // 3..17
};

// Ranks 3..10 print as their number, and 11..15 print as J, Q, K, A and 2. Jokers 16 and 17 never
// get here, because DrawCard handles them before the corner index or court panel is drawn.
QString RankText(int rank) {
    switch (rank) {
        case 11:
            return "J";
        case 12:
            return "Q";
        case 13:
            return "K";
        case 14:
            return "A";
        case 15:
            return "2";
        default:
            return QString::number(rank);
    }
}

// Metrics of a card size; the small card is the large one scaled, with the corner index kept
// relatively larger so that it stays readable at 72 x 95.
struct CardMetrics {
    // Width, height and corner radius of the card outline, all in window pixels.
    double w, h, radius;
    // Box that DrawTextIn fits the corner rank into. Its height, times 1.05, also sets the rank's
    // font size.
    QRectF rankBox;
    // Centre of the small suit mark under the rank in each corner; cornerPipSize is the side of
    // that mark.
    QPointF cornerPip;
    double cornerPipSize;
    // pipLeft/pipRight and pipTop/pipBottom are the x and y extremes of the pip centres.
    // PipLayout's unit coordinates are mapped between them, and pipSize is the side of each pip
    // mark.
    double pipLeft, pipRight, pipTop, pipBottom, pipSize;
};

// Any width of 90 or more takes the first set and anything narrower takes the second. The
// positions are fixed pixel values that do not scale with w or h.
CardMetrics MetricsFor(int w, int h) {
    if (w >= 90) {
        return {double(w), double(h), 6, QRectF(3, 4, 22, 22), QPointF(14, 37), 15, 35, 57,
                20,        102,       15};
    }
    return {double(w), double(h), 5,   QRectF(2, 3, 18, 18), QPointF(11, 30), 12, 28.5, 43.5,
            16,        79,        11.5};
}

void DrawCardBlank(QPainter& p, const CardMetrics& m) {
    // The white-to-warm gradient runs down the full card height.
    QLinearGradient g(0, 0, 0, m.h);
    g.setColorAt(0, QColor(0xFF, 0xFF, 0xFF));
    g.setColorAt(1, QColor(0xF3, 0xF0, 0xE8));
    p.setPen(QPen(kCardEdge, 1));
    p.setBrush(g);
    // The outline is inset by half a pixel, so the 1-pixel edge pen falls on a whole pixel column
    // and row inside the image.
    p.drawRoundedRect(QRectF(0.5, 0.5, m.w - 1, m.h - 1), m.radius, m.radius);
}

void DrawCornerIndex(QPainter& p, const CardMetrics& m, const CardFace& c) {
    const Suit suit = static_cast<Suit>(c.suit);
    // The index is drawn twice. On the second pass the painter translates to the far corner and
    // rotates 180 degrees, so the top-left layout reappears upside down in the bottom-right
    // corner.
    for (int corner = 0; corner < 2; ++corner) {
        p.save();
        if (corner == 1) {
            p.translate(m.w, m.h);
            p.rotate(180);
        }
        DrawTextIn(p, RankText(c.rank), Font(m.rankBox.height() * 1.05), m.rankBox,
                   SuitColor(suit));
        DrawSuit(p, suit, m.cornerPip, m.cornerPipSize);
        p.restore();
    }
}

// Pip positions in a 3-column grid (x 0, 0.5, 1; y 0..1), the traditional arrangements.
std::vector<QPointF> PipLayout(int count) {
    // t and s are thirds and sixths of the pip column. Counts 9 and 10 use them to place four pips
    // per side at 0, 1/3, 2/3 and 1, and for 10 the middle pips at 1/6 and 5/6.
    const double t = 1.0 / 3, s = 1.0 / 6;
    switch (count) {
        case 2:
            return {{0.5, 0}, {0.5, 1}};
        case 3:
            return {{0.5, 0}, {0.5, 0.5}, {0.5, 1}};
        case 4:
            return {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
        case 5:
            return {{0, 0}, {1, 0}, {0.5, 0.5}, {0, 1}, {1, 1}};
        case 6:
            return {{0, 0}, {1, 0}, {0, 0.5}, {1, 0.5}, {0, 1}, {1, 1}};
        case 7:
            return {{0, 0}, {1, 0}, {0.5, 0.25}, {0, 0.5}, {1, 0.5}, {0, 1}, {1, 1}};
        case 8:
            return {{0, 0}, {1, 0}, {0.5, 0.25}, {0, 0.5}, {1, 0.5}, {0.5, 0.75}, {0, 1}, {1, 1}};
        case 9:
            return {{0, 0},     {1, 0},     {0, t}, {1, t}, {0.5, 0.5},
                    {0, 2 * t}, {1, 2 * t}, {0, 1}, {1, 1}};
        case 10:
            return {{0, 0},     {1, 0},     {0.5, s},     {0, t}, {1, t},
                    {0, 2 * t}, {1, 2 * t}, {0.5, 1 - s}, {0, 1}, {1, 1}};
        // Any count outside 2..10 yields no pips. DrawCard sends aces, courts and jokers
        // elsewhere, so this case is reached only by other ranks.
        default:
            return {};
    }
}

void DrawPips(QPainter& p, const CardMetrics& m, const CardFace& c) {
    // Rank 15 is printed as 2, so it gets the two-pip layout. Ranks 3..10 use their own value as
    // the pip count.
    const int count = c.rank == 15 ? 2 : c.rank;
    const Suit suit = static_cast<Suit>(c.suit);
    for (const QPointF& u : PipLayout(count)) {
        // Maps a unit point to pixels. On the large card (x 35..57, y 20..102), the point (1, 1/3)
        // lands at x 57 and y 20 + 82/3 ≈ 47.3.
        const QPointF at(m.pipLeft + u.x() * (m.pipRight - m.pipLeft),
                         m.pipTop + u.y() * (m.pipBottom - m.pipTop));
        // Pips strictly below the middle (y > 0.5) are drawn upside down; a pip exactly at 0.5
        // stays upright.
        DrawSuit(p, suit, at, m.pipSize, u.y() > 0.5);
    }
}

// A three-pointed crown of width w and height 0.55 w, centred on c. The outline runs up the left
// side, dips to the centre line between the points and comes down the right side. The pen is
// always dark gold; only the fill comes from the caller. The pen and brush stay set on the painter
// afterwards.
void DrawCrown(QPainter& p, QPointF c, double w, const QColor& color) {
    QPainterPath crown;
    const double h = w * 0.55;
    crown.moveTo(c.x() - w / 2, c.y() + h / 2);
    crown.lineTo(c.x() - w / 2, c.y() - h / 2);
    crown.lineTo(c.x() - w / 4, c.y());
    crown.lineTo(c.x(), c.y() - h / 2);
    crown.lineTo(c.x() + w / 4, c.y());
    crown.lineTo(c.x() + w / 2, c.y() - h / 2);
    crown.lineTo(c.x() + w / 2, c.y() + h / 2);
    crown.closeSubpath();
    p.setPen(QPen(kGoldDark, 1));
    p.setBrush(color);
    p.drawPath(crown);
}

void DrawCourt(QPainter& p, const CardMetrics& m, const CardFace& c) {
    const Suit suit = static_cast<Suit>(c.suit);
    // red is false for diamonds on four-colour cards, because SuitColor then returns blue rather
    // than kRed. Those courts get the cool panel tint.
    const bool red = SuitColor(suit) == kRed;
    // The layout is given for a card 92 wide. scale is 1 there and 72/92 ≈ 0.78 on a 72-wide card,
    // which makes the panel 38 x 96 or about 29.7 x 75.1.
    const double scale = m.w / 92.0;
    const QRectF panel(27 * scale, 13 * scale, 38 * scale, 96 * scale);
    QLinearGradient g(panel.topLeft(), panel.bottomLeft());
    g.setColorAt(0, red ? QColor(0xFD, 0xEA, 0xE4) : QColor(0xE6, 0xEC, 0xF4));
    g.setColorAt(1, red ? QColor(0xF6, 0xD3, 0xC8) : QColor(0xCF, 0xD9, 0xE6));
    p.setPen(QPen(SuitColor(suit), 1.2));
    p.setBrush(g);
    p.drawRoundedRect(panel, 4 * scale, 4 * scale);
    DrawCrown(p, QPointF(panel.center().x(), panel.top() + 14 * scale), 20 * scale, kGold);
    DrawTextIn(p, RankText(c.rank), Font(40 * scale),
               QRectF(panel.left(), panel.top() + 25 * scale, panel.width(), 34 * scale),
               SuitColor(suit));
    DrawSuit(p, suit, QPointF(panel.center().x(), panel.bottom() - 22 * scale), 22 * scale);
}

void DrawJoker(QPainter& p, const CardMetrics& m, bool big) {
    // big selects the red-inked joker with a gold gradient star; the other joker is black-inked
    // with a grey star.
    const QColor ink = big ? kRed : kBlack;
    const double scale = m.w / 92.0;
    const QString name = big ? QStringLiteral("大王") : QStringLiteral("小王");
    // Corner: the two characters stacked, readable on a fanned hand.
    for (int corner = 0; corner < 2; ++corner) {
        p.save();
        if (corner == 1) {
            p.translate(m.w, m.h);
            p.rotate(180);
        }
        // On a 92-wide card the corner size is 17. A 72-wide card adds 1.5 to the scaled 13.3,
        // giving 14.8.
        const double cs = 17 * scale + (m.w < 90 ? 1.5 : 0);
        // The two-character name is split into one box per character. The second box starts one
        // pixel below the first box's bottom edge.
        DrawTextIn(p, name.left(1), Font(cs), QRectF(3, 4, cs, cs), ink);
        DrawTextIn(p, name.mid(1, 1), Font(cs), QRectF(3, 5 + cs, cs, cs), ink);
        p.restore();
    }
    // The star is centred at 42% of the height. Its outer radius is 25 on cards 90 or wider and 18
    // x scale otherwise, about 14.1 on a 72-wide card. The inner radius is 45% of the outer.
    const QPointF centre(m.w / 2, m.h * 0.42);
    const double outer = (m.w >= 90 ? 25 : 18) * scale;
    if (big) {
        QRadialGradient g(centre, outer);
        g.setColorAt(0, QColor(0xFF, 0xE8, 0x8A));
        g.setColorAt(1, kGold);
        p.setPen(QPen(kRed, 2 * scale));
        p.setBrush(g);
    } else {
        p.setPen(QPen(kBlack, 2 * scale));
        p.setBrush(QColor(0xE4, 0xE6, 0xEA));
    }
    p.drawPath(StarPath(centre, outer, outer * 0.45, 5));
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawEllipse(centre, 4 * scale, 4 * scale);
    // The caption box starts 4 scaled pixels below a point found by measuring the star's outer
    // radius down from 0.45 h, which is 0.03 h under the star's centre.
    DrawTextIn(p, "JOKER", Font(12 * scale),
               QRectF(m.w * 0.27, m.h * 0.45 + outer + 4 * scale, m.w * 0.46, 11 * scale), ink);
}

// MetricsFor picks the layout from the caller's width. Ranks 16 and 17 are jokers, with 17 the big
// one, and get no corner index. Rank 14 gets one large suit mark 0.46 w across, 11..13 get a court
// panel, and every other rank gets pips.
QImage DrawCard(int w, int h, const CardFace& c) {
    QImage img = Blank(w, h);
    QPainter p(&img);
    Smooth(p);
    const CardMetrics m = MetricsFor(w, h);
    DrawCardBlank(p, m);
    if (c.rank >= 16) {
        DrawJoker(p, m, c.rank == 17);
        return img;
    }
    DrawCornerIndex(p, m, c);
    if (c.rank == 14) {
        DrawSuit(p, static_cast<Suit>(c.suit), QPointF(m.w / 2, m.h / 2), m.w * 0.46);
    } else if (c.rank >= 11 && c.rank <= 13) {
        DrawCourt(p, m, c);
    } else {
        DrawPips(p, m, c);
    }
    return img;
}

// A narrow white rim suits fanned backs, where only a sliver of each card shows.
void PaintBack(QPainter& p, const QRectF& r, bool narrowRim = false) {
    // The corner radius grows with width but never drops below 3. For example, 7% of 78 is 5.46,
    // while 7% of 30 is 2.1, which is raised to 3.
    const double radius = std::max(3.0, r.width() * 0.07);
    // The save here and the restore at the end hand back the caller's pen, brush, clip and other
    // state unchanged.
    p.save();
    p.setPen(QPen(kCardEdge, 1));
    p.setBrush(QColor(0xFB, 0xF8, 0xF0));
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    // A narrow rim is a fixed 1.5 pixels. Otherwise it is 4% of the width with a floor of 2.5, for
    // example 3.12 on a 78-wide back.
    const double border = narrowRim ? 1.5 : std::max(2.5, r.width() * 0.04);
    const QRectF inner = r.adjusted(border, border, -border, -border);
    QLinearGradient g(inner.topLeft(), inner.bottomRight());
    g.setColorAt(0, kBackRed);
    g.setColorAt(1, kBackDark);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(inner, radius * 0.6, radius * 0.6);
    // A gold lattice, clipped to the inner field.
    QPainterPath clip;
    clip.addRoundedRect(inner, radius * 0.6, radius * 0.6);
    // The lattice lines overrun the field, so they are clipped to its rounded shape. Clipping is
    // switched off again before the emblem is drawn.
    p.setClipPath(clip);
    p.setPen(QPen(QColor(0xE8, 0xC0, 0x5A, 110), 1));
    // Lines are one eighth of the width apart, but never closer than 6 pixels.
    const double step = std::max(6.0, r.width() / 8.0);
    // d starts one height to the left of the field and runs one height past its right edge. The
    // two families of diagonals, one sloping down-left and one down-right, therefore reach every
    // corner of the field.
    for (double d = -r.height(); d < r.width() + r.height(); d += step) {
        p.drawLine(QPointF(inner.left() + d, inner.top()),
                   QPointF(inner.left() + d - inner.height(), inner.bottom()));
        p.drawLine(QPointF(inner.left() + d, inner.top()),
                   QPointF(inner.left() + d + inner.height(), inner.bottom()));
    }
    p.setClipping(false);
    // The emblem: a gold medallion with a diamond.
    const QPointF c = inner.center();
    // The emblem radius is 26% of the inner width. Inside it sit a dark disc at 78% of that radius
    // and a four-pointed gold star with radii of 60% and 25%.
    const double er = inner.width() * 0.26;
    p.setPen(QPen(kGoldDark, 1));
    p.setBrush(kGold);
    p.drawEllipse(c, er, er);
    p.setBrush(kBackDark);
    p.setPen(Qt::NoPen);
    p.drawEllipse(c, er * 0.78, er * 0.78);
    p.setBrush(kGold);
    p.drawPath(StarPath(c, er * 0.6, er * 0.25, 4));
    p.restore();
}

QImage DrawBack(int w, int h) {
    QImage img = Blank(w, h);
    QPainter p(&img);
    Smooth(p);
    PaintBack(p, QRectF(0, 0, w, h));
    return img;
}

QImage DrawDeckPile(int w, int h, int layers) {
    QImage img = Blank(w, h);
    QPainter p(&img);
    Smooth(p);
    // Each layer card is 11 pixels narrower and 10 shorter than the picture, leaving room for the
    // offsets of up to nine layers.
    const double cw = w - 11, ch = h - 10;
    // Layers are drawn from the deepest (i = layers - 1) up to i = 0, so each card covers the ones
    // before it. Only layer 0 shows a full back.
    for (int i = layers - 1; i >= 0; --i) {
        // Each layer moves 1.1 pixels right per step and the stack rises 1 pixel per step. The (9
        // - layers) term keeps layer 0 at y 9 for any count. With 5 layers, layer 4 sits at (5.4,
        // 5) and layer 0 at (1, 9).
        const QRectF r(1 + i * 1.1, 1 + (layers - 1 - i) * 1.0 + (9 - layers), cw, ch);
        // The layers under the top card are plain edged blanks, whose borders show as the sides of
        // the pile.
        if (i > 0) {
            p.setPen(QPen(QColor(0x80, 0x78, 0x6C), 1));
            p.setBrush(QColor(0xF4, 0xEE, 0xE0));
            p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
        } else {
            PaintBack(p, r);
        }
    }
    return img;
}

// Draws n backs of the given size, rotated around a common pivot below them, and scales the
// whole arrangement to fill the picture.
QImage DrawSpread(int w, int h, int n, double cardW, double cardH, double stepDegrees,
                  double pivotBelow, bool narrowRim) {
    std::vector<QTransform> placements;
    QRectF bounds;
    // mid is the fractional middle index, so the cards turn symmetrically. For n = 4 the angles
    // are -1.5, -0.5, 0.5 and 1.5 steps.
    const double mid = (n - 1) / 2.0;
    for (int i = 0; i < n; ++i) {
        // Each transform turns its card about a pivot placed pivotBelow under the card's bottom
        // centre. The card is first shifted so that pivot is at the origin, then rotated, then the
        // pivot is put back at (0, cardH + pivotBelow). All the bottom-centre pivots therefore
        // share one point.
        QTransform t;
        t.translate(0, cardH + pivotBelow);
        t.rotate((i - mid) * stepDegrees);
        t.translate(-cardW / 2, -(cardH + pivotBelow));
        placements.push_back(t);
        // bounds gathers the axis-aligned boxes of the rotated cards. The initial empty QRectF
        // contributes nothing to the union.
        bounds = bounds.united(t.mapRect(QRectF(0, 0, cardW, cardH)));
    }
    QImage img = Blank(w, h);
    QPainter p(&img);
    Smooth(p);
    // A single scale for both axes keeps the fan's shape. It is the smaller of the two fits, each
    // one pixel short of the picture, and the leftover room is split evenly so the fan is centred.
    const double s = std::min((w - 1) / bounds.width(), (h - 1) / bounds.height());
    p.translate((w - bounds.width() * s) / 2, (h - bounds.height() * s) / 2);
    p.scale(s, s);
    // Moving bounds' top-left corner to the origin lets the fitting offsets be measured from the
    // fan's own corner.
    p.translate(-bounds.topLeft());
    for (const QTransform& t : placements) {
        p.save();
        // The true argument combines the card's placement with the fitting transform instead of
        // replacing it. save/restore undo it before the next card.
        p.setTransform(t, true);
        PaintBack(p, QRectF(0, 0, cardW, cardH), narrowRim);
        p.restore();
    }
    return img;
}

// Repeats DrawSpread's placement maths without painting, so DrawFan can measure each candidate
// step. The two must stay in step, or the measured fan will not match the one that is drawn.
QRectF SpreadBounds(int n, double cardW, double cardH, double stepDegrees, double pivotBelow) {
    QRectF bounds;
    const double mid = (n - 1) / 2.0;
    for (int i = 0; i < n; ++i) {
        QTransform t;
        t.translate(0, cardH + pivotBelow);
        t.rotate((i - mid) * stepDegrees);
        t.translate(-cardW / 2, -(cardH + pivotBelow));
        bounds = bounds.united(t.mapRect(QRectF(0, 0, cardW, cardH)));
    }
    return bounds;
}

// Fans of the opponents: an arc of backs, opened just wide enough to fill the picture's
// proportions, so that the cards keep nearly the size of a single back.
QImage DrawFan(int w, int h, int n) {
    // A single card needs no fan, so it is drawn as a plain back at the picture's size.
    if (n == 1) {
        return DrawBack(w, h);
    }
    // The pivot of 150 and the 78 x 103 card size are used both by the search and by the final
    // DrawSpread call, so the measured and drawn fans agree.
    constexpr double kPivot = 150;
    // bestError starts huge, so the first step tried always becomes the first best.
    double bestStep = 1, bestError = 1e9;
    // The spread's proportions grow with the step only up to a point; stop at the first step
    // that reaches the wanted proportions.
    for (double step = 0.2; step <= 6; step += 0.05) {
        const QRectF b = SpreadBounds(n, 78, 103, step, kPivot);
        const double error = std::abs(b.width() / b.height() - double(w) / h);
        if (error < bestError) {
            bestError = error;
            bestStep = step;
        }
        if (b.width() / b.height() >= double(w) / h) {
            break;
        }
    }
    return DrawSpread(w, h, n, 78, 103, bestStep, kPivot, true);
}

// ---------------------------------------------------------------------------------------------
// Buttons

enum class ButtonState { Normal, Highlighted, Disabled };

// Two gradient ends, a border colour and the caption ink. ColorsFor has one fixed set per state,
// while plates and the coloured dialog buttons pass their own.
struct ButtonColors {
    QColor top, bottom, border, text;
};

ButtonColors ColorsFor(ButtonState state) {
    switch (state) {
        case ButtonState::Normal:
            return {QColor(0x3A, 0x85, 0x77), kTealDark, QColor(0x0C, 0x2B, 0x26), kIvory};
        case ButtonState::Highlighted:
            return {QColor(0xFB, 0xE0, 0x8A), QColor(0xDA, 0xA4, 0x2C), QColor(0x7A, 0x52, 0x0E),
                    kInk};
        case ButtonState::Disabled:
            return {QColor(0xA4, 0xA8, 0xA6), QColor(0x7C, 0x80, 0x7E), QColor(0x55, 0x58, 0x57),
                    QColor(0xD6, 0xD8, 0xD6)};
    }
    // Only reached for a value outside the enum; it returns default-constructed, invalid QColors.
    return {};
}

QImage DrawButtonWith(int w, int h, const QString& caption, const ButtonColors& c, double fontPx) {
    QImage img = Blank(w, h);
    QPainter p(&img);
    Smooth(p);
    // The radius is at most 6 and is h/3.5 on short buttons, so a height of 14 gives 4.
    const double radius = std::min(6.0, h / 3.5);
    const QRectF r(0.5, 0.5, w - 1, h - 1);
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, c.top);
    g.setColorAt(1, c.bottom);
    p.setPen(QPen(c.border, 1));
    p.setBrush(g);
    p.drawRoundedRect(r, radius, radius);
    // A thin light line under the top edge gives the button its bevel.
    p.setPen(QPen(QColor(255, 255, 255, 70), 1));
    p.setBrush(Qt::NoBrush);
    // The bevel line sits one pixel inside the edge, with its radius reduced by one so it stays
    // parallel to the outline.
    p.drawRoundedRect(r.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
    // The side padding is 8% of the width with a floor of 3. A 60-wide button gets 4.8, and a
    // 30-wide button gets 3.
    const double padX = std::max(3.0, w * 0.08);
    // adjusted moves the box's top edge down one pixel, which shifts the centred caption down half
    // a pixel.
    DrawTextIn(p, caption, Font(fontPx), QRectF(padX, 0, w - 2 * padX, h).adjusted(0, 1, 0, 0),
               c.text);
    return img;
}

QImage DrawButton(int w, int h, const QString& caption, ButtonState state, double fontPx) {
    return DrawButtonWith(w, h, caption, ColorsFor(state), fontPx);
}

// DrawMainButton indexes this with half its button index. Each caption has a normal and a
// highlighted picture, so indices 0 and 1 share the first caption.
const std::array<const char*, 10> kMainCaptions = {"发送", "聊天", "开始", "继续", "设置",
                                                   "隐藏", "战绩", "历史", "规则", "退出"};

// ---------------------------------------------------------------------------------------------
// Bubbles

enum class Tail { Left, TopLeft, Right, Bottom };

// Each tail is a triangle whose base ends lie 2 pixels inside the body and whose tip points into
// the margin DrawSpeech left free on that side. The union makes body and tail one outline, so the
// stroke does not cross the join.
QPainterPath BubblePath(const QRectF& body, Tail tail, double radius) {
    QPainterPath b;
    b.addRoundedRect(body, radius, radius);
    QPainterPath t;
    const QPointF c = body.center();
    switch (tail) {
        case Tail::Left:
            t.moveTo(body.left() + 2, c.y() - 10);
            // The tip is at x 0.5, half a pixel inside the image edge, inside the 16-pixel margin
            // DrawSpeech leaves on the left.
            t.lineTo(0.5, c.y() + 16);
            t.lineTo(body.left() + 2, c.y() + 8);
            break;
        case Tail::TopLeft:
            t.moveTo(body.left() + 22, body.top() + 2);
            t.lineTo(body.left() + 4, 0.5);
            t.lineTo(body.left() + 40, body.top() + 2);
            break;
        case Tail::Right:
            t.moveTo(body.right() - 2, c.y() - 10);
            // body.right() is w - 16 here, so the tip lands at w - 0.5.
            t.lineTo(body.right() + 15.5, c.y() + 16);
            t.lineTo(body.right() - 2, c.y() + 8);
            break;
        case Tail::Bottom:
            t.moveTo(c.x() - 10, body.bottom() - 2);
            t.lineTo(c.x() - 18, body.bottom() + 14);
            t.lineTo(c.x() + 10, body.bottom() - 2);
            break;
    }
    t.closeSubpath();
    return b.united(t);
}

QImage DrawSpeech(int w, int h, Tail tail, const QString& text, double fontPx,
                  const QColor& textColor) {
    QImage img = Blank(w, h);
    QPainter p(&img);
    Smooth(p);
    // The body fills the picture less 1 pixel on each side, then gives up 16 pixels on the tail's
    // side. That strip is the room BubblePath's tail points into.
    QRectF body(1, 1, w - 2, h - 2);
    switch (tail) {
        case Tail::Left:
            body.setLeft(16);
            break;
        case Tail::TopLeft:
            body.setTop(16);
            break;
        case Tail::Right:
            body.setRight(w - 16);
            break;
        case Tail::Bottom:
            body.setBottom(h - 16);
            break;
    }
    const QPainterPath path = BubblePath(body, tail, 16);
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, QColor(0xFF, 0xFF, 0xFF));
    g.setColorAt(1, QColor(0xEE, 0xF2, 0xF4));
    p.setPen(QPen(QColor(0x44, 0x50, 0x58), 2));
    p.setBrush(g);
    p.drawPath(path);
    // The text is fitted inside the body with 10 pixels of side padding and 8 top and bottom,
    // never into the tail area.
    DrawTextIn(p, text, Font(fontPx), body.adjusted(10, 8, -10, -8), textColor);
    return img;
}

QImage DrawBombBubble(int w, int h, bool tailRight) {
    QImage img = Blank(w, h);
    QPainter p(&img);
    Smooth(p);
    // The burst's centre is shifted 4 pixels away from the side the tail points to.
    const QPointF c(w / 2.0 + (tailRight ? -4 : 4), h / 2.0);
    // A burst: a many-pointed star with uneven points.
    QPainterPath burst;
    const int points = 14;
    // Vertices alternate between outer and inner ellipse radii. Each vertex with i % 4 == 0 is a
    // full-length point, and the other outer vertices reach only 90%. With 14 points there are 28
    // vertices, 7 of them full points and 7 shorter ones.
    for (int i = 0; i < 2 * points; ++i) {
        const double a = (-90 + 180.0 * i / points) * M_PI / 180.0;
        const double wobble = (i % 4 == 0) ? 1.0 : 0.9;
        // Full outer points reach half of w - 14 across and half of h - 6 down. Inner vertices sit
        // at 0.36 and 0.34 of those spans.
        const double rx = (i % 2 == 0 ? 0.5 * (w - 14) * wobble : 0.36 * (w - 14));
        const double ry = (i % 2 == 0 ? 0.5 * (h - 6) * wobble : 0.34 * (h - 6));
        const QPointF pt(c.x() + rx * std::cos(a), c.y() + ry * std::sin(a));
        if (i == 0) {
            burst.moveTo(pt);
        } else {
            burst.lineTo(pt);
        }
    }
    burst.closeSubpath();
    QRadialGradient g(c, w / 2.0);
    g.setColorAt(0, QColor(0xFF, 0xF2, 0x9A));
    g.setColorAt(0.6, QColor(0xFF, 0xB0, 0x2E));
    g.setColorAt(1, QColor(0xE8, 0x55, 0x1A));
    p.setPen(QPen(QColor(0x8A, 0x1E, 0x0A), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(g);
    p.drawPath(burst);
    // The pointer towards the seat that played.
    QPainterPath tail;
    const double tx = tailRight ? w - 1.0 : 1.0;
    const double bx = tailRight ? w - 24.0 : 24.0;
    tail.moveTo(bx, h * 0.56);
    tail.lineTo(tx, h * 0.94);
    tail.lineTo(bx + (tailRight ? -10 : 10), h * 0.74);
    tail.closeSubpath();
    p.setBrush(QColor(0xE8, 0x55, 0x1A));
    p.drawPath(tail);
    // Filling the burst a second time without a pen hides the tail's stroke where it lies over the
    // burst. It also covers the inner half of the burst's own 2-pixel outline.
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawPath(burst);
    // Passing an outline colour makes DrawTextIn stroke a pale 2.5-pixel edge under the red fill.
    DrawTextIn(p, QStringLiteral("炸弹!"), Font(30), QRectF(c.x() - 40, c.y() - 18, 80, 34),
               QColor(0xB0, 0x10, 0x10), QColor(0xFF, 0xFA, 0xE0));
    return img;
}

// ---------------------------------------------------------------------------------------------
// Avatars: twenty people drawn from a few parts, ten men (0..9) and ten women (10..19).

struct Person {
    // woman decides which hair shapes are drawn and whether blush and earrings appear. Every
    // colour is taken from PersonFor's tables.
    bool woman;
    QColor background, skin, hair, shirt;
    int hairStyle;  // 0..4
    // glasses and hat are drawn over the finished face by DrawAvatar.
    bool glasses;
    bool hat;
};

Person PersonFor(int face) {
    // Faces 10 and up are women. k is the position within each group of ten, so face 13 is a woman
    // with k 3.
    const bool woman = face >= 10;
    const int k = face % 10;
    const std::array<QColor, 10> backgrounds = {QColor(0x8C, 0xB8, 0xD9), QColor(0xE8, 0xC5, 0x8C),
                                                QColor(0xA7, 0xD1, 0xA0), QColor(0xD9, 0xA0, 0xA8),
                                                QColor(0xB7, 0xA6, 0xDA), QColor(0x9F, 0xD6, 0xD0),
                                                QColor(0xF0, 0xB8, 0x8A), QColor(0xC8, 0xC8, 0xB0),
                                                QColor(0x9B, 0xAF, 0xE0), QColor(0xE2, 0xD2, 0x7A)};
    const std::array<QColor, 4> skins = {QColor(0xF6, 0xD5, 0xB8), QColor(0xE8, 0xB8, 0x90),
                                         QColor(0xC9, 0x8E, 0x66), QColor(0x8D, 0x5A, 0x3B)};
    const std::array<QColor, 5> hairs = {QColor(0x22, 0x1A, 0x14), QColor(0x5A, 0x38, 0x1E),
                                         QColor(0x9A, 0x5B, 0x2A), QColor(0x3C, 0x3C, 0x44),
                                         QColor(0xB8, 0xB4, 0xAC)};
    const std::array<QColor, 10> shirts = {QColor(0x2F, 0x5D, 0x8A), QColor(0x8A, 0x2F, 0x3B),
                                           QColor(0x2E, 0x6B, 0x3F), QColor(0x5B, 0x3F, 0x8A),
                                           QColor(0x33, 0x33, 0x3A), QColor(0xC0, 0x6A, 0x1E),
                                           QColor(0x1E, 0x7A, 0x86), QColor(0x9A, 0x2E, 0x6E),
                                           QColor(0x4A, 0x5A, 0x2A), QColor(0x6E, 0x4A, 0x2E)};
    // Women's background and shirt indices are shifted by 5, and their skin and hair indices by 1.
    // A woman and a man with the same k therefore never share any of the four colours. Face 13
    // gets background 8, skin (9+1)%4 = 2, hair (6+1)%5 = 2, shirt (21+5)%10 = 6, hairStyle 3 and
    // glasses.
    const int offset = woman ? 5 : 0;
    return {woman,
            backgrounds[static_cast<std::size_t>((k + offset) % 10)],
            skins[static_cast<std::size_t>((k * 3 + (woman ? 1 : 0)) % 4)],
            hairs[static_cast<std::size_t>((k * 2 + (woman ? 1 : 0)) % 5)],
            shirts[static_cast<std::size_t>((k * 7 + offset) % 10)],
            k % 5,
            (k == 3 || k == 8),
            (!woman && k == 6)};
}

void DrawHairBack(QPainter& p, const Person& who, QPointF head, double rx, double ry) {
    // Men have no hair behind the head. DrawAvatar draws this before the neck, shirt and head, so
    // those cover the middle of it.
    if (!who.woman) {
        return;
    }
    p.setPen(Qt::NoPen);
    p.setBrush(who.hair);
    switch (who.hairStyle) {
        case 0:  // long straight
            p.drawRoundedRect(QRectF(head.x() - rx - 5, head.y() - ry * 0.6, 2 * rx + 10, ry * 2.3),
                              10, 10);
            break;
        case 1:  // bob
            p.drawRoundedRect(QRectF(head.x() - rx - 4, head.y() - ry * 0.6, 2 * rx + 8, ry * 1.6),
                              12, 12);
            break;
        case 2:  // ponytail to the side
            p.drawEllipse(QPointF(head.x() + rx + 3, head.y() + ry * 0.4), 7, 15);
            break;
        case 3:  // bun on top
            p.drawEllipse(QPointF(head.x(), head.y() - ry - 4), 9, 8);
            break;
        case 4:  // long curls
            for (int i = 0; i < 6; ++i) {
                // Six pairs of 7-pixel curls down each side of the head, 6.5 pixels apart,
                // starting 6 pixels above the head's centre.
                p.drawEllipse(QPointF(head.x() - rx - 1, head.y() + i * 6.5 - 6), 7, 7);
                p.drawEllipse(QPointF(head.x() + rx + 1, head.y() + i * 6.5 - 6), 7, 7);
            }
            break;
    }
}

// Drawn after the head ellipse, so it covers the top of the head. top is a box slightly wider than
// the head whose upper arc forms the crown. Women all get the same fringe swept to one side
// whatever their hairStyle; men pick their shape by hairStyle.
void DrawHairFront(QPainter& p, const Person& who, QPointF head, double rx, double ry) {
    p.setPen(Qt::NoPen);
    p.setBrush(who.hair);
    QPainterPath cap;
    const QRectF top(head.x() - rx - 1, head.y() - ry - 2, 2 * rx + 2, 2 * ry * 0.9);
    if (who.woman) {
        cap.moveTo(top.left(), head.y() + 2);
        // arcTo starts at 180 degrees and sweeps -180. Qt's angles run counter-clockwise, so this
        // goes over the top of the ellipse from left to right.
        cap.arcTo(top, 180, -180);
        cap.lineTo(top.right(), head.y() - 2);
        cap.quadTo(head.x() + 4, head.y() - ry * 0.55, head.x() - rx * 0.4, head.y() - ry * 0.45);
        cap.quadTo(top.left() + 4, head.y() - ry * 0.3, top.left(), head.y() + 2);
        p.drawPath(cap);
        return;
    }
    switch (who.hairStyle) {
        case 0:  // short crop
            cap.moveTo(top.left(), head.y() - ry * 0.1);
            cap.arcTo(top, 180, -180);
            cap.lineTo(top.right(), head.y() - ry * 0.1);
            cap.quadTo(head.x(), head.y() - ry * 0.75, top.left(), head.y() - ry * 0.1);
            break;
        case 1:  // side parting
            cap.moveTo(top.left(), head.y());
            cap.arcTo(top, 180, -180);
            cap.lineTo(top.right(), head.y() - ry * 0.2);
            cap.quadTo(head.x() - rx * 0.3, head.y() - ry * 0.5, head.x() - rx * 0.3,
                       head.y() - ry * 0.75);
            cap.quadTo(head.x() - rx * 0.6, head.y() - ry * 0.4, top.left(), head.y());
            break;
        case 2: {  // spikes
            cap.moveTo(top.left(), head.y() - ry * 0.2);
            // Seven points across the top of the head. Even i rise 6 pixels above it and odd i
            // stay level with it, giving four spikes.
            for (int i = 0; i <= 6; ++i) {
                const double x = top.left() + top.width() * i / 6.0;
                const double y = head.y() - ry - ((i % 2 == 0) ? 6 : 0);
                cap.lineTo(x, y);
            }
            cap.lineTo(top.right(), head.y() - ry * 0.2);
            cap.quadTo(head.x(), head.y() - ry * 0.65, top.left(), head.y() - ry * 0.2);
            break;
        }
        case 3:  // receding
            // Two separate subpaths, one tuft on each side, leave the crown bare.
            cap.moveTo(top.left(), head.y() - ry * 0.05);
            cap.quadTo(top.left(), head.y() - ry * 0.9, head.x() - rx * 0.5, head.y() - ry * 0.8);
            cap.lineTo(head.x() - rx * 0.5, head.y() - ry * 0.45);
            cap.quadTo(top.left() + 4, head.y() - ry * 0.5, top.left() + 3, head.y());
            cap.moveTo(top.right(), head.y() - ry * 0.05);
            cap.quadTo(top.right(), head.y() - ry * 0.9, head.x() + rx * 0.5, head.y() - ry * 0.8);
            cap.lineTo(head.x() + rx * 0.5, head.y() - ry * 0.45);
            cap.quadTo(top.right() - 4, head.y() - ry * 0.5, top.right() - 3, head.y());
            break;
        case 4:  // curls
            // Seven circles of radius 6.5 spaced along angles π..2π of an ellipse of 0.95 rx by
            // 0.85 ry, centred 0.2 ry above the head's centre. Because sin is negative there,
            // these points lie on the upper half.
            for (int i = 0; i < 7; ++i) {
                const double a = M_PI + M_PI * i / 6.0;
                cap.addEllipse(QPointF(head.x() + rx * 0.95 * std::cos(a),
                                       head.y() - ry * 0.2 + ry * 0.85 * std::sin(a)),
                               6.5, 6.5);
            }
            // WindingFill keeps overlapping circles filled instead of letting them cancel out.
            cap.setFillRule(Qt::WindingFill);
            break;
    }
    p.drawPath(cap);
}

// Parts are drawn back to front: background, back hair, shirt, neck, collar, ears, head, front
// hair, eyes, brows, mouth, then blush and earrings, glasses and hat. The head and face use fixed
// pixel sizes (head radii 17 x 20), so only their position follows w and h.
QImage DrawAvatar(int w, int h, int face) {
    const Person who = PersonFor(face);
    QImage img = Blank(w, h);
    QPainter p(&img);
    Smooth(p);
    QRadialGradient bg(QPointF(w / 2.0, h * 0.35), w * 0.8);
    bg.setColorAt(0, who.background.lighter(125));
    bg.setColorAt(1, who.background.darker(115));
    p.setPen(QPen(QColor(0x2A, 0x2A, 0x2A, 160), 1));
    p.setBrush(bg);
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 8, 8);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(1, 1, w - 2, h - 2), 7.5, 7.5);
    // The clip sits half a pixel inside the border, so the shirt, which extends past the bottom,
    // is cut at the frame.
    p.setClipPath(clip);

    const QPointF head(w / 2.0, h * 0.42);
    const double rx = 17, ry = 20;
    DrawHairBack(p, who, head, rx, ry);
    // Shoulders and neck.
    p.setPen(Qt::NoPen);
    p.setBrush(who.shirt);
    p.drawRoundedRect(QRectF(w / 2.0 - 32, h * 0.78, 64, 40), 18, 18);
    p.setBrush(who.skin.darker(108));
    p.drawRect(QRectF(w / 2.0 - 6, head.y() + ry - 6, 12, 14));
    p.setBrush(who.shirt.lighter(130));
    QPainterPath collar;
    collar.moveTo(w / 2.0 - 9, h * 0.79);
    collar.lineTo(w / 2.0, h * 0.88);
    collar.lineTo(w / 2.0 + 9, h * 0.79);
    collar.closeSubpath();
    p.drawPath(collar);
    // Head and ears.
    p.setBrush(who.skin);
    p.drawEllipse(QPointF(head.x() - rx, head.y() + 2), 4, 5);
    p.drawEllipse(QPointF(head.x() + rx, head.y() + 2), 4, 5);
    p.drawEllipse(head, rx, ry);
    DrawHairFront(p, who, head, rx, ry);
    // Face.
    const QColor eye(0x22, 0x22, 0x28);
    p.setBrush(eye);
    p.drawEllipse(QPointF(head.x() - 6.5, head.y() + 1), 2.1, 2.4);
    p.drawEllipse(QPointF(head.x() + 6.5, head.y() + 1), 2.1, 2.4);
    p.setPen(QPen(who.hair.darker(110), 1.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(head.x() - 9.5, head.y() - 4.5), QPointF(head.x() - 3.5, head.y() - 5));
    p.drawLine(QPointF(head.x() + 3.5, head.y() - 5), QPointF(head.x() + 9.5, head.y() - 4.5));
    p.setPen(QPen(QColor(0x7A, 0x2E, 0x2A), 1.6, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // Faces divisible by 3 get a deeper smile curve.
    const double smile = (face % 3 == 0) ? 5 : 3;
    QPainterPath mouth;
    mouth.moveTo(head.x() - 5, head.y() + 10);
    mouth.quadTo(head.x(), head.y() + 10 + smile, head.x() + 5, head.y() + 10);
    p.drawPath(mouth);
    if (who.woman) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xF0, 0x80, 0x80, 90));
        p.drawEllipse(QPointF(head.x() - 10, head.y() + 7), 3.5, 2.2);
        p.drawEllipse(QPointF(head.x() + 10, head.y() + 7), 3.5, 2.2);
        // Only women with an odd face number get earrings.
        if (face % 2 == 1) {
            p.setBrush(kGold);
            p.drawEllipse(QPointF(head.x() - rx, head.y() + 9), 1.8, 1.8);
            p.drawEllipse(QPointF(head.x() + rx, head.y() + 9), 1.8, 1.8);
        }
    }
    if (who.glasses) {
        p.setPen(QPen(QColor(0x20, 0x20, 0x20), 1.3));
        p.setBrush(QColor(255, 255, 255, 40));
        p.drawEllipse(QPointF(head.x() - 6.5, head.y() + 1), 5, 4.2);
        p.drawEllipse(QPointF(head.x() + 6.5, head.y() + 1), 5, 4.2);
        p.drawLine(QPointF(head.x() - 1.5, head.y() + 0.5),
                   QPointF(head.x() + 1.5, head.y() + 0.5));
    }
    if (who.hat) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xB0, 0x2A, 0x2A));
        // drawChord takes angles in sixteenths of a degree, so 0 to 180 x 16 is the upper half of
        // the box and forms the hat's crown. The brim bar then runs right from just left of the
        // head's centre.
        p.drawChord(QRectF(head.x() - rx - 2, head.y() - ry - 4, 2 * rx + 4, ry * 1.5), 0,
                    180 * 16);
        p.drawRoundedRect(QRectF(head.x() - 2, head.y() - ry * 0.55, rx + 8, 4), 2, 2);
    }
    return img;
}

// ---------------------------------------------------------------------------------------------
// Small marks: ready, place titles, quick phrases, handshake.

QImage DrawPlate(int w, int h, const QString& text, const QColor& top, const QColor& bottom,
                 const QColor& border, const QColor& ink, double fontPx) {
    // A button-style picture with caller-given colours; DrawPlaceTitle uses it.
    return DrawButtonWith(w, h, text, {top, bottom, border, ink}, fontPx);
}

// tier picks one of three colour rows and must be 0, 1 or 2. Tier 0 writes its word in white, and
// the others use kInk.
QImage DrawReady(int w, int h, int tier) {
    const std::array<std::array<QColor, 3>, 3> colors = {{
        {QColor(0x6C, 0xC0, 0x5A), QColor(0x2F, 0x7D, 0x2A), QColor(0x1C, 0x4A, 0x18)},
        {QColor(0xE6, 0xEC, 0xF2), QColor(0x9C, 0xA8, 0xB4), QColor(0x55, 0x60, 0x6A)},
        {QColor(0xFB, 0xE0, 0x8A), QColor(0xD5, 0x9A, 0x22), QColor(0x7A, 0x52, 0x0E)},
    }};
    const auto& c = colors[static_cast<std::size_t>(tier)];
    QImage img = Blank(w, h);
    QPainter p(&img);
    Smooth(p);
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, c[0]);
    g.setColorAt(1, c[1]);
    p.setPen(QPen(c[2], 1));
    p.setBrush(g);
    // A radius of h/2 gives fully round ends.
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), h / 2.0, h / 2.0);
    // A tick in a disc, then the word.
    const QPointF disc(h / 2.0 + 1, h / 2.0);
    p.setBrush(QColor(255, 255, 255, 220));
    p.setPen(Qt::NoPen);
    p.drawEllipse(disc, h / 2.0 - 4, h / 2.0 - 4);
    QPainterPath tick;
    tick.moveTo(disc.x() - 5, disc.y());
    tick.lineTo(disc.x() - 1.5, disc.y() + 4);
    tick.lineTo(disc.x() + 5.5, disc.y() - 4.5);
    p.setPen(QPen(c[2], 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(tick);
    const QColor ink = tier == 0 ? QColor(Qt::white) : kInk;
    // The word's box starts at x = h, past the disc, and stops 6 pixels short of the right edge.
    DrawTextIn(p, "OK", Font(19), QRectF(h, 3, w - h - 6, h - 6), ink);
    return img;
}

// place 0, 1 or 2 picks both the name and the colour row; DrawPicture passes e.id - 360.
QImage DrawPlaceTitle(int w, int h, int place) {
    const std::array<const char*, 3> names = {"第一名", "第二名", "第三名"};
    const std::array<std::array<QColor, 3>, 3> colors = {{
        {QColor(0xFB, 0xE0, 0x8A), QColor(0xD5, 0x9A, 0x22), QColor(0x7A, 0x52, 0x0E)},
        {QColor(0xF0, 0xF3, 0xF6), QColor(0xA6, 0xB0, 0xBA), QColor(0x55, 0x60, 0x6A)},
        {QColor(0xF0, 0xC0, 0x98), QColor(0xB0, 0x6A, 0x3A), QColor(0x5E, 0x32, 0x14)},
    }};
    const auto& c = colors[static_cast<std::size_t>(place)];
    return DrawPlate(w, h, names[static_cast<std::size_t>(place)], c[0], c[1], c[2], kInk, 15);
}

QImage DrawQuickPhrase(int w, int h, int which, bool highlighted) {
    // The caption is the fixed prefix followed by which, which DrawPicture passes as 1 or 2.
    const QString text = QStringLiteral("短语%1").arg(which);
    QImage img = Blank(w, h);
    QPainter p(&img);
    Smooth(p);
    // Both colour sets repeat ColorsFor's Normal and Highlighted values. This picture uses a fixed
    // radius of 4 and draws no bevel line.
    const ButtonColors c =
        highlighted
            ? ButtonColors{QColor(0xFB, 0xE0, 0x8A), QColor(0xDA, 0xA4, 0x2C),
                           QColor(0x7A, 0x52, 0x0E), kInk}
            : ButtonColors{QColor(0x3A, 0x85, 0x77), kTealDark, QColor(0x0C, 0x2B, 0x26), kIvory};
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, c.top);
    g.setColorAt(1, c.bottom);
    p.setPen(QPen(c.border, 1));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 4, 4);
    DrawTextIn(p, text, Font(12), QRectF(3, 1, w - 6, h - 2), c.text);
    return img;
}

QImage DrawHandshake(int w, int h) {
    QImage img = Blank(w, h);
    QPainter p(&img);
    Smooth(p);
    // A soft disc behind two sleeves meeting in a clasp.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFF, 0xF4, 0xD6, 230));
    p.drawEllipse(QPointF(w / 2.0, h / 2.0), w / 2.0 - 1, h / 2.0 - 1);
    const QColor skin(0xF2, 0xC4, 0x98), skinEdge(0xA8, 0x70, 0x48);
    // arm draws one sleeve and hand in a frame centred 4 pixels below the middle. The second arm
    // reuses the same shapes, mirrored by scale(-1, 1) before the -28 degree turn, so the two arms
    // are mirror images.
    auto arm = [&](bool left, const QColor& sleeve) {
        p.save();
        p.translate(w / 2.0, h / 2.0 + 4);
        if (!left) {
            p.scale(-1, 1);
        }
        p.rotate(-28);
        p.setPen(QPen(sleeve.darker(140), 1));
        p.setBrush(sleeve);
        p.drawRoundedRect(QRectF(-26, -6, 14, 13), 3, 3);
        p.setPen(QPen(skinEdge, 1));
        p.setBrush(skin);
        p.drawRoundedRect(QRectF(-14, -6, 17, 12), 5, 5);
        p.restore();
    };
    arm(true, QColor(0x2F, 0x6E, 0xB8));
    arm(false, QColor(0xD0, 0x6A, 0x1E));
    // Fingers wrapped over the clasp.
    p.setPen(QPen(skinEdge, 1));
    p.setBrush(skin);
    // Four finger bars step 3.5 pixels right and 0.8 down across the clasp. They are drawn last,
    // so they lie over both hands.
    for (int i = 0; i < 4; ++i) {
        p.drawRoundedRect(QRectF(w / 2.0 - 7 + i * 3.5, h / 2.0 - 6 + i * 0.8, 4.5, 11), 2, 2);
    }
    return img;
}

// ---------------------------------------------------------------------------------------------
// Window design

QImage DrawTable(int w, int h, bool green) {
    // The format has no alpha channel; the gradient fill covers every pixel.
    QImage img = Canvas(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    Smooth(p);
    const QColor centre = green ? QColor(0x2F, 0x86, 0x55) : QColor(0x2C, 0x69, 0x9E);
    const QColor edge = green ? QColor(0x12, 0x45, 0x28) : QColor(0x12, 0x33, 0x57);
    // A radial shade centred a little above the middle, with a radius of 62% of the width,
    // darkening from the centre colour to the edge colour.
    QRadialGradient g(QPointF(w / 2.0, h * 0.48), w * 0.62);
    g.setColorAt(0, centre);
    g.setColorAt(0.65, centre.darker(125));
    g.setColorAt(1, edge);
    p.fillRect(img.rect(), g);
    // Felt weave: faint diagonal threads, cheap to compress because they repeat.
    p.setPen(QPen(QColor(255, 255, 255, 7), 1));
    // Lines are spaced 4 pixels apart, white at alpha 7 one way and black at alpha 9 the other.
    // Each range starts or stops one height beyond the edges, so the lines reach every corner.
    for (int d = -h; d < w; d += 4) {
        p.drawLine(d, 0, d + h, h);
    }
    p.setPen(QPen(QColor(0, 0, 0, 9), 1));
    for (int d = 0; d < w + h; d += 4) {
        p.drawLine(d, 0, d - h, h);
    }
    // The table's painted play ring and a quiet name in the middle of it.
    const double s = w / 1024.0;
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 255, 38), 3 * s));
    p.drawRoundedRect(QRectF(130 * s, 150 * s, 764 * s, 440 * s), 200 * s, 200 * s);
    p.setPen(QPen(QColor(255, 255, 255, 18), 1.5 * s));
    p.drawRoundedRect(QRectF(140 * s, 160 * s, 744 * s, 420 * s), 192 * s, 192 * s);
    DrawTextIn(p, "PELLORA", Font(46 * s), QRectF(w / 2.0 - 150 * s, 470 * s, 300 * s, 50 * s),
               QColor(255, 255, 255, 26));
    return img;
}

QImage DrawStrip(int w, int h, bool top) {
    QImage img = Canvas(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    Smooth(p);
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, top ? QColor(0x26, 0x2B, 0x33) : QColor(0x3A, 0x41, 0x4B));
    g.setColorAt(1, top ? QColor(0x3A, 0x41, 0x4B) : QColor(0x1F, 0x23, 0x2A));
    p.fillRect(img.rect(), g);
    // Gold seam on the side that meets the felt.
    const int seam = top ? h - 3 : 0;
    p.fillRect(QRect(0, seam, w, 3), kGoldDark);
    p.fillRect(QRect(0, top ? seam : seam + 1, w, 1), kGold);
    // Recessed plates behind the seats' avatars and names (top) or the user's panel (bottom).
    p.setPen(QPen(QColor(0, 0, 0, 90), 1));
    p.setBrush(QColor(0, 0, 0, 45));
    // Plate x positions and widths are in 1024-wide units, while the y positions and heights are
    // fixed pixels.
    const double s = w / 1024.0;
    if (top) {
        // Three equal plates 328 units wide at 3, 346 and 689, leaving 15-unit gaps between them.
        for (double x : {3.0, 346.0, 689.0}) {
            p.drawRoundedRect(QRectF(x * s, 6, 328 * s, h - 14), 8, 8);
        }
    } else {
        p.drawRoundedRect(QRectF(5 * s, 10, 298 * s, h - 16), 8, 8);
        p.drawRoundedRect(QRectF(307 * s, 10, 320 * s, h - 16), 8, 8);
        p.drawRoundedRect(QRectF(640 * s, 40, 290 * s, h - 46), 8, 8);
    }
    return img;
}

QImage DrawFrameSkin(int w, int h) {
    QImage img = Canvas(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    Smooth(p);
    // The title band is a fixed 20 pixels tall, with a dark-gold rule on its last row, 19. The
    // rest of the picture is a flat fill.
    QLinearGradient title(0, 0, 0, 20);
    title.setColorAt(0, QColor(0x3E, 0x47, 0x52));
    title.setColorAt(1, QColor(0x24, 0x29, 0x30));
    p.fillRect(QRect(0, 0, w, 20), title);
    p.fillRect(QRect(0, 20, w, h - 20), QColor(0x24, 0x29, 0x30));
    p.fillRect(QRect(0, 19, w, 1), kGoldDark);
    // Outer edge line, inner edge line on the borders.
    p.setPen(QPen(QColor(0x10, 0x12, 0x15), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(0.5, 0.5, w - 1, h - 1));
    p.setPen(QPen(QColor(0x5A, 0x64, 0x70), 1));
    p.drawLine(QPointF(7.5, 20), QPointF(7.5, h - 8));
    p.drawLine(QPointF(w - 7.5, 20), QPointF(w - 7.5, h - 8));
    p.drawLine(QPointF(7.5, h - 7.5), QPointF(w - 7.5, h - 7.5));
    return img;
}

// Two bells above the face at ±0.7 r, then the red case, then a cream dial at 0.78 r. One hand
// points straight up at 0.55 r, and the other points right and slightly down at about 0.46 r. The
// pen and brush stay set afterwards.
void DrawAlarmClock(QPainter& p, QPointF c, double r) {
    p.setPen(QPen(QColor(0x5A, 0x20, 0x10), 1));
    p.setBrush(QColor(0xD8, 0x3A, 0x2A));
    p.drawEllipse(QPointF(c.x() - r * 0.7, c.y() - r * 0.8), r * 0.38, r * 0.38);
    p.drawEllipse(QPointF(c.x() + r * 0.7, c.y() - r * 0.8), r * 0.38, r * 0.38);
    p.drawEllipse(c, r, r);
    p.setBrush(QColor(0xFF, 0xFB, 0xF0));
    p.drawEllipse(c, r * 0.78, r * 0.78);
    p.setPen(QPen(kBlack, 1.8, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(c, QPointF(c.x(), c.y() - r * 0.55));
    p.drawLine(c, QPointF(c.x() + r * 0.45, c.y() + r * 0.1));
}

// The dark, gold-edged panel behind the clock, the multiplier and the seat-change picture;
// its shade runs over the picture's height h.
void PaintPanel(QPainter& p, int h, const QRectF& r, double radius) {
    // The gradient runs over the picture's rows 0..h rather than over r, so panels at different
    // insets get the same colour at the same row.
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, QColor(0x3A, 0x41, 0x4B, 235));
    g.setColorAt(1, QColor(0x1F, 0x23, 0x2A, 235));
    p.setPen(QPen(kGoldDark, 1));
    p.setBrush(g);
    p.drawRoundedRect(r, radius, radius);
}

QImage DrawClock(int w, int h) {
    QImage img = Blank(w, h);
    QPainter p(&img);
    Smooth(p);
    // Inset 3.5 pixels top and bottom, with a radius of half the panel's height, which makes a
    // pill shape.
    PaintPanel(p, h, QRectF(0.5, 3.5, w - 1, h - 7), (h - 7) / 2.0);
    // The clock is centred at x 20 with radius 13, so it reaches x 33, short of the well that
    // starts at 44.5.
    DrawAlarmClock(p, QPointF(20, h / 2.0 + 1), 13);
    // The seconds are written by the window into the well on the right.
    p.setPen(QPen(QColor(0, 0, 0, 120), 1));
    p.setBrush(QColor(0xFF, 0xFB, 0xF0));
    p.drawRoundedRect(QRectF(44.5, 6.5, 31, h - 13), 5, 5);
    return img;
}

QImage DrawMultiplier(int w, int h) {
    QImage img = Blank(w, h);
    QPainter p(&img);
    Smooth(p);
    PaintPanel(p, h, QRectF(0.5, 0.5, w - 1, h - 1), 8);
    // The label sits in a 38-wide box on the left. The dark well runs from x 47.5 to w - 5.5 and
    // is left empty.
    DrawTextIn(p, QStringLiteral("倍数"), Font(17), QRectF(6, 6, 38, h - 12), kGold);
    p.setPen(QPen(QColor(0, 0, 0, 120), 1));
    p.setBrush(QColor(0x12, 0x15, 0x1A));
    p.drawRoundedRect(QRectF(47.5, 5.5, w - 53, h - 11), 5, 5);
    return img;
}

QImage DrawWildFrame(int w, int h) {
    QImage img = Blank(w, h);
    QPainter p(&img);
    Smooth(p);
    // The radius is 6 for widths of 90 or more and 5 otherwise, the same as the card outlines from
    // MetricsFor.
    const double r = w >= 90 ? 6 : 5;
    p.setBrush(Qt::NoBrush);
    // A wide translucent glow is drawn first, covering about 0..5 pixels in. The solid gold line
    // over its outer part then leaves the glow showing only on the inner side.
    p.setPen(QPen(QColor(0xFF, 0xD8, 0x40, 90), 5));
    p.drawRoundedRect(QRectF(2.5, 2.5, w - 5, h - 5), r, r);
    p.setPen(QPen(kGold, 2.4));
    p.drawRoundedRect(QRectF(1.5, 1.5, w - 3, h - 3), r, r);
    // A star badge in the middle of the top edge marks the card as wild.
    const double br = w >= 90 ? 10 : 8;
    // The badge's centre is br + 1 below the top, so the disc touches the top edge.
    const QPointF c(w / 2.0, br + 1);
    p.setPen(QPen(kGoldDark, 1));
    p.setBrush(kGold);
    p.drawEllipse(c, br, br);
    p.setPen(Qt::NoPen);
    p.setBrush(kRed);
    p.drawPath(StarPath(c, br * 0.75, br * 0.32, 5));
    return img;
}

// The round-trip light: a lit bead with a dark rim and a highlight, readable at 14 pixels.
QImage DrawLight(int w, int h, const QColor& lit) {
    QImage img = Blank(w, h);
    QPainter p(&img);
    Smooth(p);
    const QPointF c(w / 2.0, h / 2.0);
    // The radius is half the smaller side less 1 pixel for the rim pen; at 14 x 14 it is 6.
    const double r = std::min(w, h) / 2.0 - 1;
    // The highlight centre is offset up and left by 0.35 r, with a radius of 1.4 r, so the bright
    // spot sits upper-left and the lower right darkens.
    QRadialGradient g(c - QPointF(r * 0.35, r * 0.35), r * 1.4);
    g.setColorAt(0, lit.lighter(160));
    g.setColorAt(0.5, lit);
    g.setColorAt(1, lit.darker(170));
    p.setPen(QPen(QColor(0x10, 0x18, 0x20), 1));
    p.setBrush(g);
    p.drawEllipse(c, r, r);
    return img;
}

// The keyboard's focus ring: a bright double edge around a card, clear over both tables and
// over the card's own white, and unlike the gold of the wild-card frame.
QImage DrawFocusRing(int w, int h) {
    QImage img = Blank(w, h);
    QPainter p(&img);
    Smooth(p);
    const double r = w >= 90 ? 8 : 7;
    p.setBrush(Qt::NoBrush);
    // A dark 5-wide ring goes first, then a bright 2.6-wide line on the same rectangle, leaving
    // dark bands of 1.2 on each side.
    p.setPen(QPen(QColor(0x0A, 0x1A, 0x30, 200), 5));
    p.drawRoundedRect(QRectF(2.5, 2.5, w - 5, h - 5), r, r);
    p.setPen(QPen(QColor(0x4F, 0xE0, 0xFF), 2.6));
    p.drawRoundedRect(QRectF(2.5, 2.5, w - 5, h - 5), r, r);
    return img;
}

QImage DrawChromeButton(int w, int h, bool close, int state) {
    QImage img = Blank(w, h);
    QPainter p(&img);
    Smooth(p);
    // State 0 uses the neutral face colour, and state 1 uses the close or minimise colour. State 2
    // darkens that colour with darker(130) and moves the glyph half a pixel down and right.
    QColor face = state == 0 ? QColor(0x3E, 0x47, 0x52)
                             : (close ? QColor(0xC8, 0x3A, 0x2E) : QColor(0x55, 0x7A, 0x9A));
    if (state == 2) {
        face = face.darker(130);
    }
    p.setPen(QPen(QColor(0x10, 0x12, 0x15), 1));
    p.setBrush(face);
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 4, 4);
    p.setPen(QPen(QColor(0xF0, 0xF0, 0xF0), 1.8, Qt::SolidLine, Qt::RoundCap));
    const QPointF c(w / 2.0 + (state == 2 ? 0.5 : 0), h / 2.0 + (state == 2 ? 0.5 : 0));
    if (close) {
        p.drawLine(c + QPointF(-4, -4), c + QPointF(4, 4));
        p.drawLine(c + QPointF(-4, 4), c + QPointF(4, -4));
    } else {
        // The minimise glyph is a single 10-pixel line, 4 pixels below the centre.
        p.drawLine(c + QPointF(-5, 4), c + QPointF(5, 4));
    }
    return img;
}

QImage DrawLocationStrip(int w, int h) {
    QImage img = Blank(w, h);
    QPainter p(&img);
    Smooth(p);
    p.setPen(QPen(QColor(0, 0, 0, 110), 1));
    p.setBrush(QColor(0x12, 0x15, 0x1A, 150));
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 8, 8);
    return img;
}

QImage DrawAppIcon(int w, int h) {
    QImage img = Blank(w, h);
    QPainter p(&img);
    Smooth(p);
    p.setPen(Qt::NoPen);
    QRadialGradient g(QPointF(w / 2.0, h / 2.0), w * 0.6);
    g.setColorAt(0, QColor(0x2F, 0x86, 0x55));
    g.setColorAt(1, QColor(0x12, 0x45, 0x28));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(0, 0, w, h), 12, 12);
    // A back tilted -14 degrees and a white card with a heart tilted 10 degrees, both 30 x 40 and
    // centred on their own origins. The face card is drawn second, so it overlaps the back.
    p.save();
    p.translate(w / 2.0 - 6, h / 2.0 + 4);
    p.rotate(-14);
    // PaintBack's radius floor of 3 applies here, since 7% of 30 is only 2.1.
    PaintBack(p, QRectF(-15, -20, 30, 40));
    p.restore();
    p.save();
    p.translate(w / 2.0 + 8, h / 2.0 + 2);
    p.rotate(10);
    p.setPen(QPen(kCardEdge, 1));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(-15, -20, 30, 40), 4, 4);
    DrawSuit(p, Suit::Hearts, QPointF(0, 0), 18);
    p.restore();
    return img;
}

// A small songbird on a twig in a gold-rimmed medallion: the corner picture that stands for
// the platform's web site.
QImage DrawBird(int w, int h) {
    QImage img = Blank(w, h);
    QPainter p(&img);
    Smooth(p);
    const QPointF c(w / 2.0, h / 2.0);
    // The radius is 2 pixels short of half the smaller side, which keeps the 2.5-wide gold rim
    // inside the image.
    const double r = std::min(w, h) / 2.0 - 2;
    QRadialGradient sky(QPointF(c.x(), c.y() - r * 0.3), r * 1.2);
    sky.setColorAt(0, QColor(0x3E, 0x7F, 0xB8));
    sky.setColorAt(1, QColor(0x16, 0x37, 0x5C));
    p.setPen(QPen(kGold, 2.5));
    p.setBrush(sky);
    p.drawEllipse(c, r, r);
    p.setPen(QPen(kGoldDark, 1));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, r - 3, r - 3);
    p.save();
    // The clip sits just inside the inner rule and keeps the twig and leaves within the medallion.
    // The restore after the leaves drops the clip, so the bird is drawn without it.
    p.setClipPath([&] {
        QPainterPath clip;
        clip.addEllipse(c, r - 3.5, r - 3.5);
        return clip;
    }());
    // The twig, with two leaves, across the lower part of the medallion.
    p.setPen(QPen(QColor(0x6B, 0x45, 0x22), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(c.x() - r, c.y() + r * 0.52), QPointF(c.x() + r, c.y() + r * 0.30));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x4F, 0xA8, 0x4A));
    // Each tuple gives a leaf's position in units of r and its angle in degrees.
    for (const auto& [x, y, a] : {std::tuple{-0.62, 0.42, -30.0}, std::tuple{0.58, 0.25, 25.0}}) {
        p.save();
        p.translate(c.x() + r * x, c.y() + r * y);
        p.rotate(a);
        QPainterPath leaf;
        leaf.moveTo(0, 0);
        leaf.quadTo(6, -6, 13, 0);
        leaf.quadTo(6, 6, 0, 0);
        p.drawPath(leaf);
        p.restore();
    }
    p.restore();
    // The bird: tail, round body, wing, head with eye and beak, perched on the twig.
    const QPointF body(c.x() - 2, c.y() + 4);
    const QColor breast(0xF2, 0x8A, 0x2C), back(0xC2, 0x4A, 0x1E), outline(0x4A, 0x1E, 0x0C);
    p.setPen(QPen(outline, 1.2));
    p.setBrush(back);
    QPainterPath tail;
    tail.moveTo(body.x() - 12, body.y() + 2);
    tail.lineTo(body.x() - 27, body.y() + 12);
    tail.lineTo(body.x() - 24, body.y() + 17);
    tail.lineTo(body.x() - 8, body.y() + 9);
    tail.closeSubpath();
    p.drawPath(tail);
    QRadialGradient belly(QPointF(body.x() + 3, body.y() + 4), 18);
    belly.setColorAt(0, breast.lighter(115));
    belly.setColorAt(1, back);
    p.setBrush(belly);
    p.drawEllipse(body, 16, 13);
    p.setBrush(back.darker(115));
    QPainterPath wing;
    wing.moveTo(body.x() - 9, body.y() - 5);
    wing.quadTo(body.x() + 4, body.y() - 8, body.x() + 6, body.y() + 2);
    wing.quadTo(body.x() - 4, body.y() + 8, body.x() - 14, body.y() + 5);
    wing.closeSubpath();
    p.drawPath(wing);
    const QPointF head(body.x() + 13, body.y() - 11);
    p.setBrush(back);
    p.drawEllipse(head, 8.5, 8);
    p.setBrush(kGold);
    QPainterPath beak;
    beak.moveTo(head.x() + 7, head.y() - 2);
    beak.lineTo(head.x() + 15, head.y() + 1);
    beak.lineTo(head.x() + 7, head.y() + 3);
    beak.closeSubpath();
    p.drawPath(beak);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(head.x() + 2.5, head.y() - 2), 2.6, 2.6);
    p.setBrush(kBlack);
    p.drawEllipse(QPointF(head.x() + 3.1, head.y() - 2), 1.4, 1.4);
    // Feet holding the twig.
    p.setPen(QPen(QColor(0x6B, 0x45, 0x22), 1.5, Qt::SolidLine, Qt::RoundCap));
    // Two short legs, 7 pixels apart, reaching 17 pixels below the body's centre.
    for (double dx : {-3.0, 4.0}) {
        p.drawLine(QPointF(body.x() + dx, body.y() + 12),
                   QPointF(body.x() + dx + 1, body.y() + 17));
    }
    return img;
}

// Four seats around a small table, two curved arrows running round them: the seats are being
// dealt out anew.
QImage DrawSeatShuffle(int w, int h) {
    QImage img = Blank(w, h);
    QPainter p(&img);
    Smooth(p);
    PaintPanel(p, h, QRectF(0.5, 0.5, w - 1, h - 1), 10);
    const QPointF c(w / 2.0, h / 2.0);
    // The table.
    QRadialGradient felt(c, 22);
    felt.setColorAt(0, QColor(0x2F, 0x86, 0x55));
    felt.setColorAt(1, QColor(0x12, 0x45, 0x28));
    p.setPen(QPen(kGold, 1.5));
    p.setBrush(felt);
    p.drawEllipse(c, 24, 15);
    // The four seats, each a coloured chair back.
    const std::array<QColor, 4> seat = {QColor(0xD8, 0x3A, 0x2A), QColor(0x2F, 0x6E, 0xB8),
                                        QColor(0xE8, 0xC0, 0x5A), QColor(0x3C, 0xB0, 0x6A)};
    // Seats at the bottom, left, top and right, 26 pixels above or below and 40 beside the centre,
    // just outside the 24 x 15 table.
    const std::array<QPointF, 4> at = {QPointF(c.x(), c.y() + 26), QPointF(c.x() - 40, c.y()),
                                       QPointF(c.x(), c.y() - 26), QPointF(c.x() + 40, c.y())};
    for (std::size_t i = 0; i < 4; ++i) {
        p.setPen(QPen(seat[i].darker(160), 1));
        p.setBrush(seat[i]);
        p.drawRoundedRect(QRectF(at[i].x() - 8, at[i].y() - 6, 16, 12), 4, 4);
        p.setBrush(QColor(0xFF, 0xFB, 0xF0));
        p.setPen(Qt::NoPen);
        p.drawEllipse(at[i], 2.5, 2.5);
    }
    // Two arrows chasing each other round the table.
    const QRectF ring(c.x() - 52, c.y() - 34, 104, 68);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0xFF, 0xFB, 0xF0), 2.5, Qt::SolidLine, Qt::RoundCap));
    for (int half = 0; half < 2; ++half) {
        // The arcs start at 20 and 200 degrees and each spans 110, leaving two 70-degree gaps.
        // drawArc takes sixteenths of a degree.
        const double start = 20 + 180 * half;
        p.drawArc(ring, static_cast<int>(start * 16), 110 * 16);
        // The head at the end of the arc, pointing along it (counter-clockwise).
        const double end = (start + 110) * M_PI / 180;
        // A point on the ring. y is subtracted because Qt's arc angles run counter-clockwise on a
        // y-down screen.
        const QPointF tip(c.x() + 52 * std::cos(end), c.y() - 34 * std::sin(end));
        // The derivative of that point with respect to the angle, (-52 sin, -34 cos), which is the
        // counter-clockwise direction of travel on screen.
        const QPointF along(-std::sin(end) * 52, -std::cos(end) * 34);
        const double len = std::hypot(along.x(), along.y());
        // d is the unit direction of travel and n is perpendicular to it. The head is a triangle
        // with its tip 7 pixels ahead and a base 10 pixels wide across the arc's end.
        const QPointF d(along.x() / len, along.y() / len), n(-d.y(), d.x());
        QPainterPath head;
        head.moveTo(tip + d * 7);
        head.lineTo(tip + n * 5);
        head.lineTo(tip - n * 5);
        head.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xFF, 0xFB, 0xF0));
        p.drawPath(head);
        // Pen and brush are set back for the next arc, since drawing the head cleared them.
        p.setPen(QPen(QColor(0xFF, 0xFB, 0xF0), 2.5, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
    }
    return img;
}

// Maps each design id to its drawing. Large and small variants share one function and differ only
// in the entry's size.
QImage DrawDesign(const PictureEntry& e) {
    const int w = e.width, h = e.height;
    switch (static_cast<DesignPicture>(e.id)) {
        case DesignPicture::TableBlueLarge:
        case DesignPicture::TableBlueSmall:
            return DrawTable(w, h, false);
        case DesignPicture::TableGreenLarge:
        case DesignPicture::TableGreenSmall:
            return DrawTable(w, h, true);
        case DesignPicture::TopStrip:
            return DrawStrip(w, h, true);
        case DesignPicture::BottomStrip:
            return DrawStrip(w, h, false);
        case DesignPicture::FrameSkin:
            return DrawFrameSkin(w, h);
        case DesignPicture::Clock:
            return DrawClock(w, h);
        case DesignPicture::Multiplier:
            return DrawMultiplier(w, h);
        case DesignPicture::WildFrameLarge:
        case DesignPicture::WildFrameSmall:
            return DrawWildFrame(w, h);
        case DesignPicture::CloseNormal:
            return DrawChromeButton(w, h, true, 0);
        case DesignPicture::CloseHighlighted:
            return DrawChromeButton(w, h, true, 1);
        case DesignPicture::ClosePressed:
            return DrawChromeButton(w, h, true, 2);
        case DesignPicture::MinimiseNormal:
            return DrawChromeButton(w, h, false, 0);
        case DesignPicture::MinimiseHighlighted:
            return DrawChromeButton(w, h, false, 1);
        case DesignPicture::MinimisePressed:
            return DrawChromeButton(w, h, false, 2);
        case DesignPicture::LocationStrip:
            return DrawLocationStrip(w, h);
        case DesignPicture::AppIcon:
            return DrawAppIcon(w, h);
        case DesignPicture::LightGreen:
            return DrawLight(w, h, QColor(0x3C, 0xD0, 0x4A));
        case DesignPicture::LightAmber:
            return DrawLight(w, h, QColor(0xF2, 0xA5, 0x1A));
        case DesignPicture::LightRed:
            return DrawLight(w, h, QColor(0xE2, 0x2A, 0x2A));
        case DesignPicture::FocusRingLarge:
        case DesignPicture::FocusRingSmall:
            return DrawFocusRing(w, h);
        case DesignPicture::Bird:
            return DrawBird(w, h);
        case DesignPicture::SeatShuffle:
            return DrawSeatShuffle(w, h);
    }
    // An id outside the enumerators yields a null image.
    return {};
}

// ---------------------------------------------------------------------------------------------
// Dispatch by id

// Large faces are numbered by card code; 16 and 17 are the jokers.
CardFace LargeFace(int id) {
    // Ids 16 and 17 are the jokers, with suit 0. Any other id is suit x 16 + rank, so id 51 is
    // suit 3 (spades) with rank 3.
    if (id == 16 || id == 17) {
        return {0, id};
    }
    return {id / 16, id % 16};
}

CardFace SmallFace(int id) {
    // Ids 353 and 354 map to ranks 16 and 17. Other ids count from 301 in suits of 13. Position 0
    // is the ace (14), position 1 is the 2 (15), and positions 2..12 are ranks 3..13. For example,
    // id 327 gives k 26, suit 2 (hearts), position 0: the ace.
    if (id == 353 || id == 354) {
        return {0, id - 337};
    }
    const int k = id - 301;
    const int suit = k / 13, pos = k % 13;
    return {suit, pos == 0 ? 14 : pos == 1 ? 15 : pos + 1};
}

QImage DrawMainButton(const PictureEntry& e, bool small) {
    // Large ids count from 150 and small ids from 281. Even indices draw the normal state and odd
    // ones the highlighted state, and index / 2 picks the caption. Small id 284 is index 3,
    // caption 1, highlighted.
    const int index = small ? e.id - 281 : e.id - 150;
    const QString caption = kMainCaptions[static_cast<std::size_t>(index / 2)];
    const ButtonState state = index % 2 == 0 ? ButtonState::Normal : ButtonState::Highlighted;
    return DrawButton(e.width, e.height, caption, state, small ? 13 : 15);
}

QImage DrawDialogButton(const PictureEntry& e) {
    const int index = e.id - 170;
    // Indices 0..3 are two captions, each in normal then highlighted. Indices 4..7 are four
    // captions, each with its own colour set, at a font size of 14.
    if (index < 4) {
        const QString caption = index < 2 ? QStringLiteral("确定") : QStringLiteral("取消");
        return DrawButton(e.width, e.height, caption,
                          index % 2 == 0 ? ButtonState::Normal : ButtonState::Highlighted, 15);
    }
    const std::array<const char*, 4> captions = {"关闭", "开启", "蓝底", "绿底"};
    const std::array<ButtonColors, 4> colors = {{
        {QColor(0xD8, 0x6A, 0x5A), QColor(0x9A, 0x2E, 0x22), QColor(0x5A, 0x16, 0x10), kIvory},
        {QColor(0x6C, 0xC0, 0x5A), QColor(0x2F, 0x7D, 0x2A), QColor(0x1C, 0x4A, 0x18), kIvory},
        {QColor(0x5A, 0x96, 0xCE), QColor(0x1F, 0x4E, 0x86), QColor(0x10, 0x2A, 0x4A), kIvory},
        {QColor(0x5C, 0xB0, 0x7E), QColor(0x1C, 0x6A, 0x3E), QColor(0x0E, 0x3A, 0x22), kIvory},
    }};
    return DrawButtonWith(e.width, e.height, captions[static_cast<std::size_t>(index - 4)],
                          colors[static_cast<std::size_t>(index - 4)], 14);
}

QImage DrawActionButton(const PictureEntry& e) {
    const int index = e.id - 178;
    // Indices 0..8 are three captions times three states, with the caption at index / 3 and the
    // state at index % 3. Id 183 is index 5: the second caption, disabled. From index 9 on, each
    // caption has a normal and a disabled picture.
    if (index < 9) {
        const std::array<const char*, 3> captions = {"出牌", "提示", "过"};
        const std::array<ButtonState, 3> states = {ButtonState::Normal, ButtonState::Highlighted,
                                                   ButtonState::Disabled};
        return DrawButton(e.width, e.height, captions[static_cast<std::size_t>(index / 3)],
                          states[static_cast<std::size_t>(index % 3)], 19);
    }
    const std::array<const char*, 3> captions = {"排序", "上一轮", "恢复"};
    const int k = index - 9;
    return DrawButton(e.width, e.height, captions[static_cast<std::size_t>(k / 2)],
                      k % 2 == 0 ? ButtonState::Normal : ButtonState::Disabled, 14);
}

}  // namespace

// Values below 1 become 1. Every canvas reads g_scale when it is made, so this must be called
// before the pictures are drawn.
void SetDrawScale(int scale) {
    g_scale = std::max(1, scale);
}

QImage DrawPicture(const PictureEntry& e) {
    const int w = e.width, h = e.height;
    switch (e.group) {
        case PictureGroup::Handshake:
            return DrawHandshake(w, h);
        case PictureGroup::LargeCard:
            return DrawCard(w, h, LargeFace(e.id));
        case PictureGroup::CardBack:
            return DrawBack(w, h);
        case PictureGroup::DeckPile:
            // Deck-pile ids 80, 81 and 82 give 2, 5 and 9 layers.
            return DrawDeckPile(w, h, std::array{2, 5, 9}[static_cast<std::size_t>(e.id - 80)]);
        case PictureGroup::BackSpread:
            // The card count is e.id - 129, fanned at 9 degrees per card about a pivot 120 below,
            // with the wide rim.
            return DrawSpread(w, h, e.id - 129, 78, 103, 9, 120, false);
        case PictureGroup::LargeMainButton:
            return DrawMainButton(e, false);
        case PictureGroup::SmallMainButton:
            return DrawMainButton(e, true);
        case PictureGroup::DialogButton:
            return DrawDialogButton(e);
        case PictureGroup::ActionButton:
            return DrawActionButton(e);
        case PictureGroup::PassBubble: {
            // Id 232 gets a left tail, 235 a top-left tail, and any other pass-bubble id a right
            // tail.
            const Tail tail = e.id == 232 ? Tail::Left : e.id == 235 ? Tail::TopLeft : Tail::Right;
            return DrawSpeech(w, h, tail, QStringLiteral("过"), 46, kBlack);
        }
        case PictureGroup::Avatar:
            return DrawAvatar(w, h, e.id - 240);
        case PictureGroup::Fan:
            // The card count is e.id - 259; a count of 1 is drawn as a plain back.
            return DrawFan(w, h, e.id - 259);
        case PictureGroup::ReadyMark:
            return DrawReady(w, h, e.id - 280);
        case PictureGroup::SmallCard:
            return DrawCard(w, h, SmallFace(e.id));
        case PictureGroup::PlaceTitle:
            return DrawPlaceTitle(w, h, e.id - 360);
        case PictureGroup::DeclareBubble:
            return DrawSpeech(w, h, Tail::Bottom, QStringLiteral("宣"), 50, kRed);
        case PictureGroup::QuickPhrase:
            // Ids from 506 alternate between phrase 1 and phrase 2, and ids 508 and up are
            // highlighted.
            return DrawQuickPhrase(w, h, (e.id - 506) % 2 + 1, e.id >= 508);
        case PictureGroup::BombBubble:
            // Only id 479 points its tail right.
            return DrawBombBubble(w, h, e.id == 479);
        case PictureGroup::Design:
            return DrawDesign(e);
        case PictureGroup::FourColourLargeCard:
        case PictureGroup::FourColourSmallCard: {
            // The flag is on only while this one card is drawn, and it is cleared before
            // returning, so later pictures use the usual suit colours. Subtracting
            // kFourColourOffset turns the id into an ordinary large or small card id.
            g_fourColour = true;
            const int id = e.id - pellora::kFourColourOffset;
            QImage img = DrawCard(
                w, h, e.group == PictureGroup::FourColourLargeCard ? LargeFace(id) : SmallFace(id));
            g_fourColour = false;
            return img;
        }
    }
    return {};
}

}  // namespace pellora::art
