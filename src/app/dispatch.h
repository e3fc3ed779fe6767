#pragma once

#include "wire/packet.h"

namespace pellora {

class Client;

// Applies one received packet (always CurrentPacket) to the client.
void DispatchPacket(Client& c, const Packet& p);

// The platform's address shown after "欢迎进入" in the welcome line.
inline constexpr const char* kPlatformAddress = "pellora.example";

}  // namespace pellora
