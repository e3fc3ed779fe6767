/*
 * Registers the table's event handlers with the Dispatcher, each keyed by form name, control name
 * and event kind. Each lambda unpacks only the EventArgs fields its handler takes (hit index,
 * mouse button or key code) and forwards them with the client. BindTableEvents runs the five
 * groups: main window, painted frame, player windows, choice windows and exit dialogs.
 */
#include "ui/qt/table_events.h"

#include <algorithm>

#include "audio/sound_settings.h"
#include "client/client.h"
#include "deal/player_windows.h"
#include "hand/play.h"
#include "hand/select_window.h"
#include "transport/exit_dialogs.h"
#include "transport/reconnect.h"
#include "ui/main_events.h"
#include "ui/web_pane.h"
#include "ui/window_frame.h"

namespace pellora::ui::qt {
namespace {

// Form name under which the main window's surface sends its events.
constexpr const char* kMain = "MainForm";

// True while any element of the Operation array is marked as hovered.
bool AnyOperationHover(const Client& c) {
    const auto& hover = c.ui.main.OperationHover;
    return std::any_of(hover.begin(), hover.end(), [](bool h) { return h; });
}

// Array controls pass a.hit.index, their element number, which is -1 for a control that is not an
// array element.
void BindMainWindow(Dispatcher& d) {
    d.On(kMain, "cardImage0", ControlEvent::MouseDown,
         [](Client& c, const EventArgs& a) { cardImage0_MouseDown(c, a.hit.index, a.button); });
    // Pic1 is the name the table surface itself carries, so this receives presses on the table
    // rather than on one of its listed controls.
    d.On(kMain, "Pic1", ControlEvent::MouseDown,
         [](Client& c, const EventArgs& a) { Pic1_MouseDown(c, a.button); });
    d.On(kMain, "Pic2", ControlEvent::MouseDown,
         [](Client& c, const EventArgs& a) { Pic2_MouseDown(c, a.button); });
    // Keys reach the table whichever of its pictures has the focus.
    d.On(kMain, "Pic1", ControlEvent::KeyDown,
         [](Client& c, const EventArgs& a) { Pic1_KeyDown(c, a.keyCode); });
    d.On(kMain, "Pic2", ControlEvent::KeyDown,
         [](Client& c, const EventArgs& a) { Pic2_KeyDown(c, a.keyCode); });

    d.On(kMain, "Operation", ControlEvent::Click,
         [](Client& c, const EventArgs& a) { Operation_Click(c, a.hit.index); });
    d.On(kMain, "Operation", ControlEvent::MouseMove,
         [](Client& c, const EventArgs& a) { Operation_MouseMove(c, a.hit.index); });
    // Off the buttons, a hovered button gets its normal picture back.
    d.On(kMain, Dispatcher::kAnyOtherControl, ControlEvent::MouseMove,
         [](Client& c, const EventArgs&) {
             // The check keeps every plain mouse move over the table from restoring the pictures
             // when no button is hovered.
             if (AnyOperationHover(c)) RestoreOperationPictures(c);
         });
    d.On(kMain, "AnNiu", ControlEvent::Click,
         [](Client& c, const EventArgs& a) { AnNiu_Click(c, a.hit.index); });
    d.On(kMain, "AnNiu", ControlEvent::MouseMove,
         [](Client& c, const EventArgs& a) { AnNiu_MouseMove(c, a.hit.index); });
    d.On(kMain, "imgDilan", ControlEvent::MouseMove,
         [](Client& c, const EventArgs&) { imgDilan_MouseMove(c); });
    d.On(kMain, "imgDinglan", ControlEvent::MouseMove,
         [](Client& c, const EventArgs&) { imgDinglan_MouseMove(c); });
    d.On(kMain, "imgLocation", ControlEvent::MouseMove,
         [](Client& c, const EventArgs&) { imgLocation_MouseMove(c); });
    d.On(kMain, "imgword1", ControlEvent::MouseMove,
         [](Client& c, const EventArgs&) { imgword1_MouseMove(c); });
    d.On(kMain, "imgword2", ControlEvent::MouseMove,
         [](Client& c, const EventArgs&) { imgword2_MouseMove(c); });
    d.On(kMain, "Tou", ControlEvent::MouseMove,
         [](Client& c, const EventArgs& a) { Tou_MouseMove(c, a.hit.index); });
    // The Bird handler takes no arguments from the event.
    d.On(kMain, "Bird", ControlEvent::Click, [](Client& c, const EventArgs&) { Bird_Click(c); });
    d.On(kMain, "Chat", ControlEvent::KeyDown,
         [](Client& c, const EventArgs& a) { Chat_KeyDown(c, a.keyCode); });
}

// The painted title bar; its surface is named "Form" where it shows the bare frame.
void BindFrame(Dispatcher& d) {
    // Mouse moves over the frame's own surface, as opposed to over one of its buttons.
    d.On(kMain, "Form", ControlEvent::MouseMove,
         [](Client& c, const EventArgs&) { Form_MouseMove(c); });
    d.On(kMain, "LbMove", ControlEvent::MouseMove,
         [](Client& c, const EventArgs&) { LbMove_MouseMove(c); });
    d.On(kMain, "LbMove", ControlEvent::MouseDown,
         [](Client& c, const EventArgs& a) { LbMove_MouseDown(c, a.button); });
    // ImgClose and ImgMin each get move, down, up and click, so their handlers can switch pictures
    // through the whole press.
    d.On(kMain, "ImgClose", ControlEvent::MouseMove,
         [](Client& c, const EventArgs& a) { ImgClose_MouseMove(c, a.hit.index); });
    d.On(kMain, "ImgClose", ControlEvent::MouseDown,
         [](Client& c, const EventArgs& a) { ImgClose_MouseDown(c, a.hit.index); });
    d.On(kMain, "ImgClose", ControlEvent::MouseUp,
         [](Client& c, const EventArgs& a) { ImgClose_MouseUp(c, a.hit.index); });
    d.On(kMain, "ImgClose", ControlEvent::Click,
         [](Client& c, const EventArgs& a) { ImgClose_Click(c, a.hit.index); });
    d.On(kMain, "ImgMin", ControlEvent::MouseMove,
         [](Client& c, const EventArgs& a) { ImgMin_MouseMove(c, a.hit.index); });
    d.On(kMain, "ImgMin", ControlEvent::MouseDown,
         [](Client& c, const EventArgs& a) { ImgMin_MouseDown(c, a.hit.index); });
    d.On(kMain, "ImgMin", ControlEvent::MouseUp,
         [](Client& c, const EventArgs& a) { ImgMin_MouseUp(c, a.hit.index); });
    d.On(kMain, "ImgMin", ControlEvent::Click,
         [](Client& c, const EventArgs& a) { ImgMin_Click(c, a.hit.index); });
}

// A secondary window's surface carries the window's own name, so the "Score" control of "Score" is
// a press on that window's background.
void BindPlayerWindows(Dispatcher& d) {
    d.On("Score", "Score", ControlEvent::MouseDown,
         [](Client& c, const EventArgs& a) { Score_Form_MouseDown(c, a.button); });
    d.On("Score", "Image1", ControlEvent::Click,
         [](Client& c, const EventArgs& a) { Score_Image1_Click(c, a.hit.index); });
    d.On("Hero", "Image1", ControlEvent::Click,
         [](Client& c, const EventArgs& a) { Hero_Image1_Click(c, a.hit.index); });
    // Num and Grade register Click and DblClick as separate keys, each with its own handler.
    d.On("Hero", "Num", ControlEvent::Click, [](Client& c, const EventArgs&) { Num_Click(c); });
    d.On("Hero", "Grade", ControlEvent::Click,
         [](Client& c, const EventArgs& a) { Grade_Click(c, a.hit.index); });
    d.On("Hero", "Num", ControlEvent::DblClick,
         [](Client& c, const EventArgs&) { Num_DblClick(c); });
    d.On("Hero", "Grade", ControlEvent::DblClick,
         [](Client& c, const EventArgs& a) { Grade_DblClick(c, a.hit.index); });
    d.On("VosSet", "Command2", ControlEvent::Click,
         [](Client& c, const EventArgs& a) { Command2_Click(c, a.hit.index); });
    d.On("VosSet", "Command1", ControlEvent::Click,
         [](Client& c, const EventArgs& a) { Command1_Click(c, a.hit.index); });
}

void BindChoiceWindows(Dispatcher& d) {
    d.On("frmSelect", "lbSelect", ControlEvent::Click,
         [](Client& c, const EventArgs& a) { lbSelect_Click(c, a.hit.index); });
    d.On("frmSelect", "lbNext", ControlEvent::Click,
         [](Client& c, const EventArgs&) { lbNext_Click(c); });
    d.On("frmSelect", "lbCancel", ControlEvent::Click,
         [](Client& c, const EventArgs&) { lbCancel_Click(c); });
    d.On("ChuPai", "Label1", ControlEvent::Click,
         [](Client& c, const EventArgs&) { ChuPai_Label1_Click(c); });
}

// Adapts a handler that needs only the client; the function pointer is captured by value in the
// lambda.
void OnClick(Dispatcher& d, const char* form, const char* control, void (*handler)(Client&)) {
    d.On(form, control, ControlEvent::Click,
         [handler](Client& c, const EventArgs&) { handler(c); });
}

// pbCancel appears in two forms; the form name keeps the two registrations apart.
void BindExitWindows(Dispatcher& d) {
    OnClick(d, "frmExit", "pbCloseMe", &pbCloseMe_Click);
    OnClick(d, "frmExit", "pbCancel", &frmExit_pbCancel_Click);
    OnClick(d, "frmOtherExit", "imgOK", &imgOK_Click);
    OnClick(d, "frmOtherExit", "imgCancel", &imgCancel_Click);
    OnClick(d, "frmReconnect", "pbReconnect", &pbReconnect_Click);
    OnClick(d, "frmReconnect", "pbCancel", &frmReconnect_pbCancel_Click);
}

}  // namespace

// No two registrations across these groups share the same form, control and event triple.
void BindTableEvents(Dispatcher& d) {
    BindMainWindow(d);
    BindFrame(d);
    BindPlayerWindows(d);
    BindChoiceWindows(d);
    BindExitWindows(d);
}

}  // namespace pellora::ui::qt
