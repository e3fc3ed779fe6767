#pragma once
// Winning a dropped link back during a deal: the reconnect dialog frmReconnect, loaded
// hidden, whose two timers make up to 21 attempts three seconds apart, and the reconnect
// request that asks the server to put the seat back into the running deal.

#include <cstdint>
#include <string>

namespace pellora {

class Client;

// More attempts than this and the client gives up.
inline constexpr std::int16_t kMaxReconnectAttempts = 20;
inline constexpr const char* kReconnectingLine = "正在重新连接服务器...";

// The first message line while the link is won back: which attempt this is and in how many
// seconds the next one comes, so that a drop never looks like a slow opponent. Attempt 0 is
// the wait before the first one.
std::string ReconnectingLine(int attempt, int secondsToNext);
inline constexpr const char* kNetworkDownNotice = "网络已断开,请退出大厅重新登陆游戏";

// Loads the reconnect dialog without showing it (Form_Load); its own timers take over.
void LoadReconnectDialog(Client& c);
void UnloadReconnectDialog(Client& c);
// The reconnect dialog is loaded: a failed connection is one attempt, not the end.
bool ReconnectInProgress(const Client& c);
// A reconnect whose connection was lost before the server answered it: the attempts go on
// from where they were, so the limit still holds.
void ResumeReconnect(Client& c);

void TimerReconnect_Timer(Client& c);
void TimerCount_Timer(Client& c);
void pbReconnect_Click(Client& c);
void frmReconnect_pbCancel_Click(Client& c);

// Builds the reconnect request (type 28 with the server token and the deal id) from a copy of
// LoginPacket and connects again, directly or through the proxy; the new connection opens
// with it.
void SendReconnect(Client& c);

}  // namespace pellora
