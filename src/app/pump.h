#pragma once
// The 50 ms pump: the only place that moves packets between the rings, the socket and the
// dispatcher, and the clock of every periodic task.

namespace pellora {

class Client;

void TimerBong_Timer(Client& c);
void TimerKeepAlive_Timer(Client& c);
void Winsock1_Close(Client& c);

// How long the login task waits for the socket to connect before it gives up and hands the
// user back to the lobby.
inline constexpr unsigned kLoginConnectTimeoutMs = 30000;

}  // namespace pellora
