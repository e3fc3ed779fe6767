#include "chat/chat.h"

#include "table/client.h"

namespace pellora {

void OnChatMessage(Client&, const Packet&) {}

}  // namespace pellora
