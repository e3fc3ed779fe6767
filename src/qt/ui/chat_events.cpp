/*
 * Registers the table's chat handlers with the dispatcher. Each entry maps a window, control name
 * and event to a client function and passes on only the argument that function takes: key ascii,
 * key code, clicked index or button.
 */
#include "qt/ui/chat_events.h"

#include "chat/chat.h"
#include "chat/phrases.h"
#include "client/client.h"

namespace pellora::ui::qt {
namespace {

constexpr const char* kMain = "MainForm";

}  // namespace

void BindChatEvents(Dispatcher& d) {
    d.On(kMain, "Chat", ControlEvent::KeyPress,
         [](Client& c, const EventArgs& a) { Chat_KeyPress(c, a.keyAscii); });
    d.On(kMain, "Chat", ControlEvent::Change, [](Client& c, const EventArgs&) { Chat_Change(c); });
    // The right button opens the avatar menu instead of starting a whisper.
    d.On(kMain, "Tou", ControlEvent::Click, [](Client& c, const EventArgs& a) {
        // Button 2 is the right button in EventArgs. Its click is dropped here, while the
        // MouseDown handler below still receives it with the button.
        if (a.button != 2) Tou_Click(c, a.hit.index);
    });
    d.On(kMain, "Tou", ControlEvent::MouseDown,
         [](Client& c, const EventArgs& a) { Tou_MouseDown(c, a.hit.index, a.button); });
    d.On(kMain, "TouMenu", ControlEvent::Click,
         [](Client& c, const EventArgs& a) { TouMenu_Click(c, a.hit.index); });
    d.On(kMain, "Lbchat", ControlEvent::Click,
         [](Client& c, const EventArgs&) { ToggleChatWindow(c); });
    // Both phrase buttons share one handler, but each name needs its own registration because the
    // dispatcher matches exact control names.
    for (const char* button : {"imgword1", "imgword2"}) {
        d.On(kMain, button, ControlEvent::Click,
             [](Client& c, const EventArgs&) { OpenPhraseWindow(c); });
    }
    d.On("Talk", "Label1", ControlEvent::Click,
         [](Client& c, const EventArgs&) { Talk_Label1_Click(c); });
    d.On("Talk", "Text1", ControlEvent::KeyDown,
         [](Client& c, const EventArgs& a) { Talk_Text1_KeyDown(c, a.keyCode); });
    d.On("huifu", "Label1", ControlEvent::Click,
         [](Client& c, const EventArgs&) { huifu_Label1_Click(c); });
    d.On("huifu", "List1", ControlEvent::DblClick,
         [](Client& c, const EventArgs&) { List1_DblClick(c); });
}

}  // namespace pellora::ui::qt
