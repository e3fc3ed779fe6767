#pragma once
// Pieces of a random table session: server packets with plausible fields in random payloads,
// and every kind of input the window can deliver (indices as the view's hit-test gives them).

#include <cstdint>
#include <random>

#include "wire/packet.h"

namespace pellora {

class Client;

// A packet of a type the server sends, deals and plays most often, as at a real table.
Packet RandomServerPacket(std::mt19937& rng, std::uint8_t ownSeatMask);

// One user input on the main window or the choice window; some draws do nothing. Call it
// inside Client::RunEvent.
void RandomUserInput(Client& c, std::mt19937& rng);

}  // namespace pellora
