#pragma once
// Routes mouse and key events of the windows to handlers by window, control name and event,
// as the client's handlers are named (control_event). An event without a handler is dropped.

#include <functional>
#include <map>
#include <string>
#include <tuple>

#include "qt/ui/hit_test.h"

namespace pellora {

class Client;

namespace ui::qt {

enum class ControlEvent {
    MouseDown,
    MouseUp,
    MouseMove,
    Click,
    DblClick,
    KeyDown,
    KeyPress,
    Change
};

struct EventArgs {
    ControlHit hit;
    int button = 0;  // 1 left, 2 right, 4 middle
    int shift = 0;   // 1 Shift, 2 Ctrl, 4 Alt
    int keyAscii = 0;
    int keyCode = 0;  // KeyDown: the key's virtual key code (27 Esc, 112 F1, 65 A ...)
};

class Dispatcher {
  public:
    using Handler = std::function<void(Client&, const EventArgs&)>;
    // A handler under this control name gets the form's events of that kind that no handler
    // of their own control takes (the mouse moving off the buttons onto anything else).
    static constexpr const char* kAnyOtherControl = "*";

    void On(const std::string& form, const std::string& control, ControlEvent event,
            Handler handler);
    // Runs the handler if there is one; true when there was.
    bool Dispatch(Client& c, const std::string& form, ControlEvent event,
                  const EventArgs& args) const;

  private:
    std::map<std::tuple<std::string, std::string, ControlEvent>, Handler> m_handlers;
};

}  // namespace ui::qt
}  // namespace pellora
