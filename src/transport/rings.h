#pragma once
// Moving packets between the program and the two rings.

#include <cstddef>
#include <optional>

#include "wire/packet.h"

namespace pellora {

class Client;

// Queues a packet for the pump; a chat packet (type 19) first gets ChatOutText written into
// it as GBK. Ends the program rather than overwrite a packet still waiting to go out.
void SendPacket(Client& c, Packet packet);

// The socket's data-arrival event: every available byte goes to the receive ring or, during
// a proxy handshake, to the proxy buffer.
void Winsock1_DataArrival(Client& c, std::size_t bytesAvailable);

// The next complete packet of the send ring, if one waits.
std::optional<Packet> TakeSendPacket(Client& c);

// Cuts the next complete packet of the receive ring into CurrentPacket; false when fewer than
// a packet's worth of bytes wait.
bool TakeReceivedPacket(Client& c);

}  // namespace pellora
