#include "deal/deal.h"

#include "table/client.h"

namespace pellora {

// The table shows deals once the card layout exists; the flow flags are kept right already
// so the pump's idle-link watch and the lobby's questions see a deal in progress.
void HandleDeal(Client& c, const Packet& p) {
    if (p[11] == 5) {
        c.state.seating.InDeal = true;
        c.state.seating.DealStarted = true;
        c.state.seating.HoldTable21 = false;
        c.ui.main.TimerKeepAlive.Disable();
    }
    c.state.deal.DealId = ReadU32(p, 268);
}

void HandlePlay(Client&, const Packet&) {}

void HandleSettlement(Client& c, const Packet&) { c.state.seating.InDeal = false; }

}  // namespace pellora
