#pragma once
// Handlers of the deal messages: a new deal or draw, a play, the settlement.

#include "transport/packet.h"

namespace pellora {

class Client;

void HandleDeal(Client& c, const Packet& p);
void HandlePlay(Client& c, const Packet& p);
void HandleSettlement(Client& c, const Packet& p);

}  // namespace pellora
