#pragma once

#include "wire/packet.h"

namespace pellora {

class Client;

// An incoming chat line.
void OnChatMessage(Client& c, const Packet& p);

}  // namespace pellora
