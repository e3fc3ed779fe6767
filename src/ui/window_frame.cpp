/*
 * Builds and drives the painted title bar. DrawFrame loads each button's normal, highlighted and
 * pressed pictures into elements 1 to 3 of its image array. It places the icon, the buttons, the
 * drag area and the caption, using positions converted from twips. These controls are visible only
 * when the window is framed. Element 0 of each array is the button on show, and Show copies one
 * stored picture into it. A mouse move over a button highlights it and clears ChromeNormal. A move
 * over the form or the drag area restores the normal pictures, and the flag keeps repeated move
 * events from copying pictures again. A press shows the pressed picture and a release returns to
 * the highlighted one.
 */
#include "ui/window_frame.h"

#include "client/client.h"
#include "client/resources.h"
#include "ui/main_events.h"
#include "pictures/design_pictures.h"

namespace pellora {
namespace {

// The design's twips, in pixels of the window.
constexpr double kTwip = 1.0 / 15;
// For example, 25 twips is 25/15, about 1.67 pixels.
constexpr double kButtonTop = 25 * kTwip;
constexpr double kIconLeft = 50 * kTwip;
constexpr double kIconSize = 240 * kTwip;
constexpr double kCloseRightGap = 70 * kTwip;
constexpr double kMinGap = 30 * kTwip;
constexpr double kMoveLeft = 290 * kTwip;
constexpr double kMoveBelowButtons = 50 * kTwip;
constexpr double kCaptionLeft = 300 * kTwip;
// The button size is given in pixels directly, not in twips.
constexpr double kButtonWidth = 27;
constexpr double kButtonHeight = 19;
constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr int kLeftButton = 1;

// These are indices into each button's image array: element 0 is on show, and 1 to 3 hold the
// stored pictures.
enum Chrome { kShown = 0, kNormal = 1, kHighlighted = 2, kPressed = 3 };

void Show(ui::ControlArray<ui::Image>& button, Chrome picture) {
    button[kShown].picture = button[static_cast<std::size_t>(picture)].picture;
}

void Highlight(Client& c, ui::ControlArray<ui::Image>& button, int index) {
    ui::MainForm& m = c.ui.main;
    // Only the shown element highlights, and only while the chrome is normal. Once one button has
    // highlighted, the other stays normal until NormalChrome runs.
    if (index != kShown || !m.ChromeNormal) return;
    Show(button, kHighlighted);
    m.ChromeNormal = false;
}

void Press(ui::ControlArray<ui::Image>& button, int index, Chrome picture) {
    if (index == kShown) Show(button, picture);
}

void NormalChrome(Client& c) {
    ui::MainForm& m = c.ui.main;
    if (m.ChromeNormal) return;
    Show(m.ImgClose, kNormal);
    Show(m.ImgMin, kNormal);
    m.ChromeNormal = true;
}

void LoadChromePictures(Client& c, ui::ControlArray<ui::Image>& button, DesignPicture normal) {
    const int first = DesignPictureId(normal);
    // The highlighted and pressed pictures are taken as the ids right after the normal one: k=1
    // loads first, k=3 loads first+2.
    for (int k = kNormal; k <= kPressed; ++k) {
        LoadResourcePicture(c, first + k - kNormal, button[static_cast<std::size_t>(k)]);
    }
}

}  // namespace

void DrawFrame(Client& c) {
    ui::MainForm& m = c.ui.main;
    const bool framed = m.framed;
    LoadResourcePicture(c, DesignPictureId(DesignPicture::FrameSkin), m.Skin);
    LoadResourcePicture(c, DesignPictureId(DesignPicture::AppIcon), m.ImgIcon);
    m.ImgIcon.stretch = true;
    m.ImgIcon.Move(kIconLeft, kButtonTop, kIconSize, kIconSize);
    LoadChromePictures(c, m.ImgClose, DesignPicture::CloseNormal);
    LoadChromePictures(c, m.ImgMin, DesignPicture::MinimiseNormal);

    ui::Image& close = m.ImgClose[kShown];
    // The close button sits kCloseRightGap from the right edge. For a width of 800, its left is
    // 800 - 27 - 4.67, about 768.3.
    close.Move(m.width - kButtonWidth - kCloseRightGap, kButtonTop, kButtonWidth, kButtonHeight);
    Show(m.ImgClose, kNormal);
    m.BringToFront(close);
    ui::Image& minimise = m.ImgMin[kShown];
    // Minimise is placed from close's left edge, so it must be moved after close.
    minimise.Move(close.left - kButtonWidth - kMinGap, kButtonTop, kButtonWidth, kButtonHeight);
    Show(m.ImgMin, kNormal);
    m.BringToFront(minimise);
    // Both buttons now show their normal pictures, so the flag matches them.
    m.ChromeNormal = true;

    // The drag area runs from kMoveLeft to minimise's left edge, and its height is the buttons'
    // height plus a margin. It depends on the placements above, so it must come after them.
    m.LbMove.Move(kMoveLeft, 0, minimise.left - kMoveLeft, close.height + kMoveBelowButtons);
    m.lcaption.caption = "Pellora";
    m.lcaption.foreColor = kWhite;
    m.lcaption.Move(kCaptionLeft, kButtonTop);
    for (ui::Control* control :
         {static_cast<ui::Control*>(&m.ImgIcon), static_cast<ui::Control*>(&close),
          static_cast<ui::Control*>(&minimise), static_cast<ui::Control*>(&m.LbMove),
          static_cast<ui::Control*>(&m.lcaption)}) {
        // Pictures and positions are set in either case; only visibility follows framed.
        control->visible = framed;
    }
}

void ImgClose_MouseMove(Client& c, int index) {
    Highlight(c, c.ui.main.ImgClose, index);
}

void ImgClose_MouseDown(Client& c, int index) {
    Press(c.ui.main.ImgClose, index, kPressed);
}

void ImgClose_MouseUp(Client& c, int index) {
    Press(c.ui.main.ImgClose, index, kHighlighted);
}

void ImgClose_Click(Client& c, int index) {
    // Closing goes through the table's exit-button handler, with the same effect as pressing Exit.
    if (index == kShown) AnNiu_Click(c, static_cast<int>(Index(TableButton::Exit)));
}

void ImgMin_MouseMove(Client& c, int index) {
    Highlight(c, c.ui.main.ImgMin, index);
}

void ImgMin_MouseDown(Client& c, int index) {
    Press(c.ui.main.ImgMin, index, kPressed);
}

void ImgMin_MouseUp(Client& c, int index) {
    Press(c.ui.main.ImgMin, index, kHighlighted);
}

void ImgMin_Click(Client& c, int index) {
    if (index == kShown) c.ui.main.state = ui::WindowState::Minimized;
}

void Form_MouseMove(Client& c) {
    NormalChrome(c);
}

void LbMove_MouseMove(Client& c) {
    NormalChrome(c);
}

void LbMove_MouseDown(Client& c, int button) {
    // Only the left button (1) starts a move; other buttons leave everything unchanged.
    if (button != kLeftButton) return;
    c.ui.Talk.Hide();
    c.ui.huifu.Hide();
    c.ui.main.LbMoveSizeAll = true;
    ++c.ui.main.systemMoves;
}

}  // namespace pellora
