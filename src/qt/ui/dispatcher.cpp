/*
 * Keeps one handler per form, control and event in an ordered map, and runs a matched handler
 * inside the client's RunEvent.
 */
#include "qt/ui/dispatcher.h"

#include "client/client.h"

namespace pellora::ui::qt {

void Dispatcher::On(const std::string& form, const std::string& control, ControlEvent event,
                    Handler handler) {
    // Registering the same triple again replaces the earlier handler.
    m_handlers[{form, control, event}] = std::move(handler);
}

bool Dispatcher::Dispatch(Client& c, const std::string& form, ControlEvent event,
                          const EventArgs& args) const {
    auto it = m_handlers.find({form, args.hit.name, event});
    if (it == m_handlers.end()) it = m_handlers.find({form, kAnyOtherControl, event});
    if (it == m_handlers.end()) return false;
    c.RunEvent([&] { it->second(c, args); });
    return true;
}

}  // namespace pellora::ui::qt
