#pragma once
// The handlers of talking at the table: the input line, the avatars that start a whisper, the
// chat label and phrase buttons of the table, the chat window and the phrase window.

#include "qt/ui/dispatcher.h"

namespace pellora::ui::qt {

void BindChatEvents(Dispatcher& d);

}  // namespace pellora::ui::qt
