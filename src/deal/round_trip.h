#pragma once
// The connection as the user feels it: how long the user's last play or pass took to come
// back from the server, as a number and a light on the table. A slow link then looks slow,
// not like an opponent thinking.

#include <cstdint>

#include "wire/packet.h"

namespace pellora {

class Client;

enum class RoundTripLight { Green, Amber, Red };

// The light turns amber from this many milliseconds and red from the next. The pump alone
// adds up to 150 ms between a click and its echo on a quiet link.
inline constexpr std::int64_t kAmberFromMs = 300;
inline constexpr std::int64_t kRedFromMs = 800;

RoundTripLight LightForRoundTrip(std::int64_t ms);

// The user's play or pass has just gone out on the socket.
void NotePlaySent(Client& c);
// Every packet, before it is handled: the first play message of the user's own seat after a
// play or pass went out is its echo; the indicator shows the time in between.
void NotePlayEcho(Client& c, const Packet& p);

}  // namespace pellora
