#pragma once
// Moving packets between the program and the two rings.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "wire/packet.h"

namespace pellora {

class Client;
struct TransportState;

// Queues a packet for the pump; a chat packet (type 19) first gets ChatOutText written into
// it as GBK. Ends the program rather than overwrite a packet still waiting to go out.
void SendPacket(Client& c, Packet packet);

// The socket's data-arrival event: every available byte goes to the receive ring or, during
// a proxy handshake, to the proxy buffer. A burst the ring cannot hold never ends the client:
// chat lines and seat notices that change nothing go first, and the user is told once.
void Winsock1_DataArrival(Client& c, std::size_t bytesAvailable);

// Stores one received byte of the packet stream, making room when the ring is full.
void StoreReceivedByte(Client& c, std::uint8_t b);

// A new connection's stream starts at a packet boundary: the incomplete tail of the last
// connection is dropped, its whole packets stay to be dispatched.
void StartConnectionStream(TransportState& t);

inline constexpr const char* kDroppedNotice = "消息过多，部分聊天和进出提示未显示";

// The next complete packet of the send ring, if one waits.
std::optional<Packet> TakeSendPacket(Client& c);

// Cuts the next complete packet of the receive ring into CurrentPacket; false when fewer than
// a packet's worth of bytes wait.
bool TakeReceivedPacket(Client& c);

}  // namespace pellora
