#pragma once
// The handlers of the table's windows, by window, control and event: what the main window,
// the choice window and the rule notice do with the user's mouse and keys.

#include "qt/ui/dispatcher.h"

namespace pellora::ui::qt {

void BindTableEvents(Dispatcher& d);

}  // namespace pellora::ui::qt
