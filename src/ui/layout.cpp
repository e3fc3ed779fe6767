/*
 * Sizes the main window for the screen and puts the table's controls at their start-up places.
 * SizeWindow decides the frame and the layout scale and stores the scale in the display state.
 * LayoutTable and then LayoutDetails read that scale back through ScaleOf and multiply every
 * design coordinate by it, so SizeWindow has to run first. LayoutDetails also measures from
 * controls that LayoutTable has already placed: the top avatar and the location strip. Form_Resize
 * is separate: on a resize while not minimised it raises the window and clears the idle and
 * boss-key state.
 */
#include "ui/layout.h"

#include "client/client.h"
#include "client/resources.h"
#include "hand/play.h"
#include "transport/lobby_link.h"
#include "pictures/design_pictures.h"
#include "ui/window_frame.h"

namespace pellora {
namespace {

// The table surface's design size; every coordinate given to Scale below is in this space.
constexpr int kDesignWidth = 1024;
constexpr int kDesignHeight = 768;
// A window larger than the design gets a frame: 8-pixel borders and a 20-pixel title strip.
constexpr int kFramedWidth = 1040;
// 796 is 768 plus the 20-pixel title and the 8-pixel bottom, as 1040 is 1024 plus two 8-pixel
// sides; SizeHeight and SizeWidth subtract them again, so a framed Pic1 is exactly 1024 by 768.
constexpr int kFramedHeight = 796;
constexpr int kFrameSide = 8;
constexpr int kFrameTitle = 20;
constexpr int kFrameBottom = 8;
constexpr double kSmallStripWidth = 800;

// Design coordinates (1024 x 768) to table coordinates.
struct Scale {
    // Set by SizeWindow, which gives both the same value in each of its branches.
    double x;
    double y;

    // Scales the position only. At a scale of 0.78125, for example, the design point (400, 470)
    // lands at (312.5, 367.1875), left unrounded.
    void Place(ui::Control& c, double l, double t) const { c.Move(l * x, t * y); }
    void Place(ui::Control& c, double l, double t, double w, double h) const {
        c.Move(l * x, t * y, w * x, h * y);
    }
    void Size(ui::Control& c, double w, double h) const {
        c.width = w * x;
        c.height = h * y;
    }
};

// Meaningful only after SizeWindow has set the scale.
Scale ScaleOf(const Client& c) {
    return {c.state.display.ScaleX, c.state.display.ScaleY};
}

// Only ScaleX is tested; any value other than the large scale counts as the small table.
bool IsSmall(const Client& c) {
    return c.state.display.ScaleX != kLargeScale;
}

void Picture(Client& c, ui::Image& control, DesignPicture picture) {
    LoadResourcePicture(c, DesignPictureId(picture), control);
}

// The fixed pictures and sizes the window is designed with.
void LoadWindowDesign(Client& c) {
    ui::MainForm& m = c.ui.main;
    Picture(c, m.Pic1, DesignPicture::TableBlueLarge);
    Picture(c, m.Pic2, DesignPicture::TableBlueSmall);
    // Pic2 only holds the small table's picture; it stays hidden, and UseSmallTable copies its
    // picture into Pic1.
    m.Pic2.Move(0, 0, 800, 600);
    m.Pic2.visible = false;
    Picture(c, m.imgDinglan, DesignPicture::TopStrip);
    // Stretched so the picture follows the sizes that UseSmallTable gives the strip later.
    m.imgDinglan.stretch = true;
    m.imgDinglan.Move(0, 0, kDesignWidth, 96);
    Picture(c, m.imgDilan, DesignPicture::BottomStrip);
    m.imgDilan.stretch = true;
    // The bottom strip's 117 pixels end at the design's bottom edge (top 651); SizeWindow
    // re-anchors it to Pic1's real height.
    m.imgDilan.Move(0, kDesignHeight - 117, kDesignWidth, 117);
    Picture(c, m.Time_Img, DesignPicture::Clock);
    Picture(c, m.imgBeishu, DesignPicture::Multiplier);
    Picture(c, m.imgLocation, DesignPicture::LocationStrip);
}

// A screen at most 768 tall gets a window of exactly its height, with Pic1 filling it; a taller
// one gets the framed 796, with Pic1 under the title. For a 1080-pixel screen: height 796, Pic1
// top 20, Pic1 height 796 - 20 - 8 = 768. Either dimension may set framed, and SizeWindow clears
// it before both calls.
void SizeHeight(ui::MainForm& m, int screenHeight) {
    m.top = 0;
    if (screenHeight <= kDesignHeight) {
        m.height = screenHeight;
        m.Pic1.top = 0;
        m.Pic1.height = m.height;
    } else {
        m.height = kFramedHeight;
        m.Pic1.top = kFrameTitle;
        m.Pic1.height = m.height - kFrameTitle - kFrameBottom;
        m.framed = true;
    }
}

// The same rule across: a 1920-pixel screen gives a 1040 window with Pic1 at left 8 and 1040 - 16
// = 1024 wide, while a screen exactly 1024 wide stays unframed.
void SizeWidth(ui::MainForm& m, int screenWidth) {
    m.left = 0;
    if (screenWidth <= kDesignWidth) {
        m.width = screenWidth;
        m.Pic1.left = 0;
        m.Pic1.width = m.width;
    } else {
        m.width = kFramedWidth;
        m.Pic1.left = kFrameSide;
        m.Pic1.width = m.width - 2 * kFrameSide;
        m.framed = true;
    }
}

// Switches every later Scale to the small table and fits the pieces not laid out through Scale:
// the table picture, the message fonts and the two strips.
void UseSmallTable(Client& c) {
    ui::MainForm& m = c.ui.main;
    c.state.display.ScaleX = kSmallScale;
    c.state.display.ScaleY = kSmallScale;
    m.Pic1.picture = m.Pic2.picture;
    // Sent behind every other control, since it is the table's background.
    m.SendToBack(m.Pic1);
    m.Sysmsg[0].fontSize = 8;
    m.Sysmsg[1].fontSize = 8;
    m.imgDilan.width = kSmallStripWidth;
    // The strip heights follow the scale, while their widths are the fixed small-table width.
    m.imgDilan.height = 117 * kSmallScale;
    m.imgDinglan.width = kSmallStripWidth;
    m.imgDinglan.height = 96 * kSmallScale;
}

// The user's avatar sits at the bottom left and the three opponents' across the top; lefts[0] is
// never read and only lets the index match the position.
void LayoutAvatars(Client& c, const Scale& s) {
    ui::MainForm& m = c.ui.main;
    s.Place(m.Tou[0], 10, 668, 85, 90);
    m.BringToFront(m.Tou[0]);
    const double lefts[] = {0, 7, 350, 693};
    for (std::size_t p = 1; p < 4; ++p) {
        m.Tou.Load(p);
        s.Place(m.Tou[p], lefts[p], 15, 70, 62);
        m.Tou[p].visible = true;
        m.BringToFront(m.Tou[p]);
    }
}

// Button 0 stands alone at (573, 730). Buttons 1 to 4 form a row at top 699, and 5 to 8 a second
// row 32 lower, both stepping 70 to the right; so left[4] and left[8] are both 648 + 3 × 70 = 858.
void LayoutButtonRow(Client& c, const Scale& s) {
    ui::MainForm& m = c.ui.main;
    double left[9];
    double top[9];
    left[0] = 573;
    top[0] = 730;
    left[1] = 648;
    top[1] = 699;
    for (int b = 2; b <= 4; ++b) {
        left[b] = left[b - 1] + 70;
        top[b] = top[b - 1];
    }
    left[5] = left[1];
    top[5] = top[1] + 32;
    for (int b = 6; b <= 8; ++b) {
        left[b] = left[b - 1] + 70;
        top[b] = top[b - 1];
    }
    for (std::size_t b = 0; b < 9; ++b) {
        m.AnNiu.Load(b);
        ui::Image& button = m.AnNiu[b];
        button.visible = true;
        m.BringToFront(button);
        // Every button starts active and unhovered; the Start exception comes after the loop so
        // that it overrides this.
        c.state.seating.ButtonFlags[b] = false;
        c.state.display.ButtonHover[b] = false;
        // Button 0 is 50 wide and the rest 60, all 30 tall.
        s.Place(button, left[b], top[b], b == 0 ? 50 : 60, 30);
        LoadResourcePicture(
            c, ButtonPicture(c.state.pictures, RowButtonPair(static_cast<TableButton>(b))), button);
    }
    // The start button stays inert until the table tells the client it may get ready.
    c.state.seating.ButtonFlags[Index(TableButton::Start)] = true;
}

// Name, cash and level labels for each seat: the user's stacked at left 181, each opponent's in
// its avatar's column.
void LayoutPlayerLabels(Client& c, const Scale& s) {
    ui::MainForm& m = c.ui.main;
    for (std::size_t p = 1; p < 4; ++p) {
        m.Nid.Load(p);
        m.Cash.Load(p);
        m.Level.Load(p);
        m.Nid[p].visible = true;
        m.Cash[p].visible = true;
        m.Level[p].visible = true;
    }
    // On the small table the opponents' cash and level and the user's level drop to 8 points; the
    // names and the user's cash keep their fonts.
    if (IsSmall(c)) {
        for (std::size_t p = 1; p < 4; ++p) {
            m.Cash[p].fontSize = 8;
            m.Level[p].fontSize = 8;
        }
        m.Level[0].fontSize = 8;
    }
    s.Place(m.Nid[0], 181, 700);
    s.Place(m.Cash[0], 181, 724);
    s.Place(m.Level[0], 181, 744);
    const double lefts[] = {0, 165, 509, 852};
    for (std::size_t p = 1; p < 4; ++p) {
        s.Place(m.Nid[p], lefts[p], 15);
        s.Place(m.Cash[p], lefts[p], 40);
        s.Place(m.Level[p], lefts[p], 64);
    }
}

void LayoutLocationStrip(Client& c, const Scale& s) {
    ui::MainForm& m = c.ui.main;
    s.Place(m.Location, 760, 668);
    m.BringToFront(m.Location);
    // The buttons carry their pictures from the start, not only once the pointer has
    // crossed them.
    LoadResourcePicture(c, kPhrase1Normal, m.imgword1);
    LoadResourcePicture(c, kPhrase2Normal, m.imgword2);
    s.Place(m.imgword1, 640, 659, 57, 13);
    s.Place(m.imgword2, 640, 675, 57, 13);
    m.imgLocation.stretch = true;
    // The strip behind the two phrase buttons, which sit 8 design pixels inside its left edge.
    s.Place(m.imgLocation, 632, 654, 394, 39);
}

// Ready marks start hidden; by their coordinates the four entries are the bottom, left, top and
// right seats, and StartClick shows mark 0.
void LayoutReadyMarks(Client& c, const Scale& s) {
    ui::MainForm& m = c.ui.main;
    const double at[4][2] = {{460, 630}, {60, 280}, {460, 88}, {900, 280}};
    for (std::size_t p = 0; p < 4; ++p) {
        m.OK.Load(p);
        m.OK[p].visible = false;
        s.Place(m.OK[p], at[p][0], at[p][1]);
    }
}

void LayoutClock(Client& c, const Scale& s) {
    ui::MainForm& m = c.ui.main;
    s.Place(m.Time_Img, 920, 778, 81, 38);
    // The number sits 48 right of and 5 below the clock picture's design corner.
    s.Place(m.Number, 920 + 48, 778 + 5, 24, 24);
    if (IsSmall(c)) {
        m.Time_Img.left = 920;
        m.Number.fontSize = 12;
        m.Number.left = 668 * s.y + 48 * s.x + 2;
    }
}

void LayoutActionButtons(Client& c, const Scale& s) {
    ui::MainForm& m = c.ui.main;
    // All action buttons are created and unhovered here, whether or not this routine places them.
    for (std::size_t a = 0; a < kOperationButtons; ++a) m.Operation.Load(a);
    for (bool& hover : m.OperationHover) hover = false;

    for (std::size_t a = 0; a <= Index(OperationButton::Pass); ++a) {
        s.Size(m.Operation[a], 60, 40);
        LoadResourcePicture(c, OperationNormalPicture(c.state.pictures, static_cast<int>(a)),
                            m.Operation[a]);
    }
    s.Place(m.Operation[0], 400, 470);
    // Buttons 1 and 2 follow button 0 in its row, each 1.3 button widths further right; at a width
    // of 60 that puts them at 478 and 556, beside 400.
    for (std::size_t a = 1; a < 3; ++a) {
        m.Operation[a].top = m.Operation[a - 1].top;
        m.Operation[a].left = m.Operation[a - 1].left + 1.3 * m.Operation[0].width;
    }

    // Measured from the table's right edge rather than the screen's, so a screen wider than
    // the table does not push them out of sight.
    for (std::size_t a = Index(OperationButton::Sort); a < kOperationButtons; ++a) {
        ui::Image& button = m.Operation[a];
        s.Size(button, 62, 25);
        LoadResourcePicture(c, OperationNormalPicture(c.state.pictures, static_cast<int>(a)),
                            button);
        button.enabled = false;
        button.visible = false;
        // Stacked upward from the location strip's top, each index one button height above the
        // last, so this needs LayoutTable to have placed imgLocation.
        button.top = m.imgLocation.top - static_cast<double>(a - 2) * button.height;
        button.left = m.Pic1.width - button.width - 10;
    }
}

// Every slot of all four hands is sized (the user's cards larger) and hidden; no card gets a
// position here.
void LayoutCards(Client& c, const Scale& s) {
    ui::MainForm& m = c.ui.main;
    for (std::size_t p = 0; p < 4; ++p) {
        for (std::size_t i = 0; i < ui::kHandSlots; ++i) {
            m.cardImage[p].Load(i);
            ui::Image& card = m.cardImage[p][i];
            if (p == 0) {
                s.Size(card, 90, 120);
            } else {
                s.Size(card, 80, 108);
            }
            card.visible = false;
        }
    }
}

void LayoutBubbles(Client& c, const Scale& s) {
    ui::MainForm& m = c.ui.main;
    // Bomb bubbles for the left, top and right seats, 200 by 200 each.
    const double bombs[3][2] = {{10, 260}, {390, 85}, {800, 260}};
    for (std::size_t i = 0; i < 3; ++i) {
        m.shanImage.Load(i);
        s.Place(m.shanImage[i], bombs[i][0], bombs[i][1], 200, 200);
        m.shanImage[i].visible = false;
    }
    for (std::size_t p = 0; p < 4; ++p) {
        m.Speak.Load(p);
        m.Speak[p].visible = false;
    }
    // Speak[2] is skipped here and placed below, from the top avatar.
    s.Place(m.Speak[0], 94, 513);
    s.Place(m.Speak[1], 8, 280);
    s.Place(m.Speak[3], 936, 280);
    const ui::Image& top = m.Tou[2];
    // Taken from Tou[2] after its scaling, so Move applies no further scale; this needs
    // LayoutAvatars to have run. At the large scale, (350, 15, 70, 62) gives (406, 64.6).
    m.Speak[2].Move(top.left + 0.8 * top.width, top.top + 0.8 * top.height);
}

void LayoutChatLines(Client& c, const Scale& s) {
    ui::MainForm& m = c.ui.main;
    if (IsSmall(c)) {
        // The two lines share 26 scaled pixels plus 4. At 0.78125 each line is (20.3125 + 4) / 2 =
        // 12.15625 tall, starting at 543.75 - 2 = 541.75.
        const double height = (26 * s.y + 4) / 2;
        m.Sysmsg[0].top = 696 * s.y - 2;
        m.Sysmsg[0].height = height;
        m.Sysmsg[1].height = height;
        s.Place(m.Lbchat, 594, 695, 25, 33);
    } else {
        // The large table uses the design numbers directly: lines at 696 and 709, 13 pixels each.
        m.Sysmsg[0].top = 696;
        m.Sysmsg[0].height = 13;
        m.Sysmsg[1].height = 13;
        m.Lbchat.Move(594, 695, 25, 33);
    }
    // The second line always starts where the first one ends.
    m.Sysmsg[1].top = m.Sysmsg[0].top + m.Sysmsg[0].height;
    for (std::size_t i = 0; i < 2; ++i) {
        m.Sysmsg[i].left = 312 * s.x;
        m.Sysmsg[i].width = 281 * s.x;
        m.Sysmsg[i].visible = true;
    }
    m.Chat.visible = true;
    s.Place(m.Chat, 312, 732, 250, 33);
}

}  // namespace

// Loads the design pictures, sizes each dimension, then picks the scale: small when either screen
// dimension is under the design size, so exactly 1024 by 768 stays large. A 1280 by 720 screen
// gets an unframed height of 720, a framed width of 1040 and the small table.
void SizeWindow(Client& c) {
    ui::MainForm& m = c.ui.main;
    LoadWindowDesign(c);
    const int screenWidth = c.ports.app->ScreenWidth();
    const int screenHeight = c.ports.app->ScreenHeight();
    // Cleared first because SizeHeight and SizeWidth can only set it.
    m.framed = false;
    SizeHeight(m, screenHeight);
    SizeWidth(m, screenWidth);
    if (screenHeight < kDesignHeight || screenWidth < kDesignWidth) {
        UseSmallTable(c);
    } else {
        c.state.display.ScaleX = kLargeScale;
        c.state.display.ScaleY = kLargeScale;
    }
    // Re-anchored to Pic1's real height, using the strip's height after any shrinking.
    m.imgDilan.Move(0, m.Pic1.height - m.imgDilan.height);
    m.imgDinglan.Move(0, 0);
    DrawFrame(c);
}

void LayoutTable(Client& c) {
    ui::MainForm& m = c.ui.main;
    const Scale s = ScaleOf(c);
    m.imgZvkuang.Load(3);
    // Every imgZvkuang picture starts hidden.
    for (ui::Image& frame : m.imgZvkuang) frame.visible = false;
    LayoutAvatars(c, s);
    LayoutButtonRow(c, s);
    LayoutPlayerLabels(c, s);
    LayoutLocationStrip(c, s);
    LayoutReadyMarks(c, s);
    m.imgAllCards.visible = false;
}

void LayoutDetails(Client& c) {
    ui::MainForm& m = c.ui.main;
    const Scale s = ScaleOf(c);
    LayoutClock(c, s);
    LayoutActionButtons(c, s);
    LayoutCards(c, s);
    LayoutBubbles(c, s);
    LayoutChatLines(c, s);
    m.fontSize = 10;
    Picture(c, m.Bird, DesignPicture::Bird);
    s.Place(m.Bird, 936, 680, 82, 80);
    m.BringToFront(m.Bird);
    // The seat-change picture's size; the table entry notice places it under the clock.
    Picture(c, m.ImgShuffle, DesignPicture::SeatShuffle);
    m.ImgShuffle.stretch = true;
    s.Place(m.ImgShuffle, 452, 380, 120, 80);
    // The web view covers the Bird picture, 2 table pixels in from its corner, at the Bird's
    // scaled size.
    m.WebBrowser1.Move(m.Bird.left + 2, m.Bird.top + 2, 82 * s.x, 80 * s.y);
}

void Form_Resize(Client& c) {
    ui::MainForm& m = c.ui.main;
    // A minimised window is left alone, including the state reset below.
    if (m.state == ui::WindowState::Minimized) return;
    // Topmost and at once not topmost: raised above other windows without staying there.
    m.topmost = true;
    ++m.raiseCount;
    m.topmost = false;
    MinimizeLobby(c);
    TurnState& t = c.state.turn;
    // Coming back from the boss key clears both boss-key flags and sets ClockReset to 10.
    if (t.BossKeyRestore) {
        t.BossKeyRestore = false;
        t.BossKeyUsed = false;
        c.state.clock.ClockReset = 10;
    }
    // The idle action count restarts on every resize that gets this far.
    t.IdleActions = 0;
    t.BossKeyHidden = false;
}

}  // namespace pellora
