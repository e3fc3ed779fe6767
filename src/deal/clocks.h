#pragma once
// The two once-a-second clocks: the turn clock and the ready countdown.

namespace pellora {

class Client;

void TurnClockStep(Client& c);
void ReadyClockStep(Client& c);

}  // namespace pellora
