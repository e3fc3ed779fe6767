#pragma once
// Which routine answers which event of the client: the socket, the lobby and every window
// timer. The program and the test fixture wire a client once, right after making it.

namespace pellora {

class Client;

// How the pump's timer wakes the program: only for ticks that can do work (the program), or
// for every tick (the reference the first is measured against).
enum class PumpWake { OnDemand, EveryTick };

void WireClient(Client& c, PumpWake wake = PumpWake::OnDemand);

}  // namespace pellora
