#pragma once
// The deals of this run, play by play, rebuilt from the packets the client saw, and the window
// that steps through the current or last one. Nothing of it is written anywhere.

#include <cstddef>
#include <string>

#include "client/table_state.h"
#include "wire/packet.h"

namespace pellora {

class Client;

// The most deals kept; older ones give way, so a long run holds bounded memory.
inline constexpr std::size_t kKeptDeals = 64;
// A play message carries at most this many cards (4 bytes each from byte 20 to the multiplier).
inline constexpr std::size_t kMostRecordedCards = 12;

// Every packet, before it is handled: a new deal opens a record, a play or pass joins the
// newest one.
void RecordDealPacket(Client& c, const Packet& p);

// "♠5", "大王", a wild card with what it stood for: "大王(当7)".
std::string CardText(std::uint32_t card);
// One line of the step window: "3. 西风：♠5 ♥5" or "4. 北风：过".
std::string StepLine(std::size_t number, const RecordedPlay& play);

enum class StepButton { PreviousDeal = 0, PreviousStep = 1, NextStep = 2, NextDeal = 3, Close = 4 };

// Opens the step window on the newest deal, showing its first play.
void OpenDealSteps(Client& c);
void DealSteps_Click(Client& c, StepButton button);

}  // namespace pellora
