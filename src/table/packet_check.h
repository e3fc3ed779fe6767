#pragma once
// The one place where a received packet's values that select a seat, a hand slot or a
// played-card entry are checked. A packet that would index outside the client's tables is
// dropped here, so the handlers can trust what reaches them.

#include "wire/packet.h"

namespace pellora {

struct TableState;

bool PacketFitsTables(const TableState& s, const Packet& p);

}  // namespace pellora
