#pragma once

#include "wire/packet.h"

namespace pellora {

class Client;

// Applies one received packet (always CurrentPacket) to the client.
void DispatchPacket(Client& c, const Packet& p);

}  // namespace pellora
