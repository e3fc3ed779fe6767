#include "ui/qt/table_events.h"

#include <algorithm>

#include "client/client.h"
#include "deal/deal_steps.h"
#include "hand/play.h"
#include "hand/select_window.h"
#include "ui/main_events.h"

namespace pellora::ui::qt {
namespace {

constexpr const char* kMain = "MainForm";

bool AnyOperationHover(const Client& c) {
    const auto& hover = c.ui.main.OperationHover;
    return std::any_of(hover.begin(), hover.end(), [](bool h) { return h; });
}

void BindMainWindow(Dispatcher& d) {
    d.On(kMain, "cardImage0", ControlEvent::MouseDown,
         [](Client& c, const EventArgs& a) { cardImage0_MouseDown(c, a.hit.index, a.button); });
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
             if (AnyOperationHover(c)) RestoreOperationPictures(c);
         });
    d.On(kMain, "AnNiu", ControlEvent::Click,
         [](Client& c, const EventArgs& a) { AnNiu_Click(c, a.hit.index); });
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
    d.On("Steps", "Buttons", ControlEvent::Click, [](Client& c, const EventArgs& a) {
        if (a.hit.index >= 0 && a.hit.index <= static_cast<int>(StepButton::Close)) {
            DealSteps_Click(c, static_cast<StepButton>(a.hit.index));
        }
    });
}

}  // namespace

void BindTableEvents(Dispatcher& d) {
    BindMainWindow(d);
    BindChoiceWindows(d);
}

}  // namespace pellora::ui::qt
