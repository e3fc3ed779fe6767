#include "table/seat_messages.h"

#include "table/client.h"

namespace pellora {

// Seats are shown once the table view exists; until then the messages are accepted and the
// user's seat bit, which every position depends on, is learnt.
void OnTableNotice(Client&, const Packet&) {}

void OnPlayerInfo(Client& c, const Packet& p) {
    if (c.state.seats[0].seatMask == 0) c.state.seats[0].seatMask = p[6] & 0x0F;
}

void OnPlayerLeft(Client&, const Packet&) {}
void OnTableClosedText(Client&, const Packet&) {}
void OnReadyState(Client&, const Packet&) {}
void TableClosed(Client&) {}

}  // namespace pellora
