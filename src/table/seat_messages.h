#pragma once
// The seat and player messages: who sits, who is ready, who leaves, and the table closing.

#include <string_view>

#include "wire/packet.h"

namespace pellora {

class Client;
struct PlayerInfo;

void OnTableNotice(Client& c, const Packet& p);      // type 16
void OnPlayerInfo(Client& c, const Packet& p);       // type 20
void OnPlayerLeft(Client& c, const Packet& p);       // type 21
void OnTableClosedText(Client& c, const Packet& p);  // type 22
void OnReadyState(Client& c, const Packet& p);       // type 23
void TableClosed(Client& c);

// Fills a player record from a type-20 packet (the record is cleared first).
void ReadPlayerInfo(PlayerInfo& info, const Packet& p);

// Ready marks come in three pictures by the player's gold: 0, 1 or 2.
int WealthTier(double gold);
// The avatar picture (0..19) for a face code; codes without a usable number fall back to the
// wealth tier, and anything outside the twenty faces shows face 0.
int FaceNumber(std::string_view avatar, double gold);

// The seat request (type 16 out): ready for the next deal, or leave the table.
Packet SeatRequest(Client& c, bool ready);
// Queues the ready request for the pump.
void SendReadyRequest(Client& c);

// The ready button shows its pressed picture and ignores clicks until a message clears it.
void ShowReadyPressed(Client& c);

// The random seat-change animation: shows the shuffle picture and steps its texts on every
// tick of TimerShuffle until a player message or a departure stops it.
void StartSeatChangeAnimation(Client& c);
// Starts the animation when a random seat change is both pending and allowed.
void StartSeatChangeIfPending(Client& c);
void StopSeatChangeAnimation(Client& c);
void TimerShuffle_Timer(Client& c);
inline constexpr int kSeatChangeTickMs = 300;

}  // namespace pellora
