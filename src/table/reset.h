#pragma once
// Clearing the table between deals and forgetting the seats' cards.

namespace pellora {

class Client;

void ClearTable(Client& c);
void ResetSeats(Client& c);
// ResetSeats over slots 0..12; unlike the other resets it keeps both packet rings.
void ResetAll(Client& c);

}  // namespace pellora
