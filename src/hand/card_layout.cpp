#include "hand/card_layout.h"

#include "table/client.h"

namespace pellora {

void LayoutHand(Client&, int, int, int, int) {}
void ArrangeHandA(Client&, int) {}
void ArrangeHandB(Client&, int) {}
double PlayedCardLeft(const Client&, int, int, double) { return 0; }
void RelayoutHandAfterPlay(Client&) {}
bool IsSlotRaised(const Client&, int) { return false; }
void LowerAllCards(Client&) {}

}  // namespace pellora
