#pragma once
// The 50 ms pump: the only place that moves packets between the rings, the socket and the
// dispatcher, and the clock of every periodic task.

#include <cstdint>
#include <optional>

namespace pellora {

class Client;

void TimerBong_Timer(Client& c);

// A tick whose tasks are all disabled or have nothing to do changes only the tasks' counters
// (and, during a deal, the count of idle receives), so the program need not wake for it.
// Pump ticks, counting the next one, until one may do more; none while nothing can without
// an event (bytes arriving, a packet queued, a task started).
std::optional<std::uint64_t> PumpTicksUntilWork(Client& c);
// Applies n ticks that do no more than that.
void SkipIdlePumpTicks(Client& c, std::uint64_t n);
void TimerKeepAlive_Timer(Client& c);
void Winsock1_Close(Client& c);

// How long the login task waits for the socket to connect before it gives up and hands the
// user back to the lobby.
inline constexpr unsigned kLoginConnectTimeoutMs = 30000;

}  // namespace pellora
