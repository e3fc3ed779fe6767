#include "chat/chat.h"

#include "client/client.h"

namespace pellora {

void OnChatMessage(Client&, const Packet&) {}

}  // namespace pellora
