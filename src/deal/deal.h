#pragma once
// Handlers of the deal messages: a new deal or draw, a play, the settlement.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "wire/packet.h"

namespace pellora {

class Client;

// Where the play message (type 6) keeps its fields.
namespace play_field {
inline constexpr std::size_t kActor = 6;      // low nibble: seat bit of the acting seat
inline constexpr std::size_t kNextTurn = 11;  // seat bit whose turn it is now; 0 nobody
inline constexpr std::size_t kTrickState =
    15;  // 1, 9: a new trick led by the next seat; 10: new trick
inline constexpr std::size_t kPlayedCount = 17;  // 0: a pass
inline constexpr std::size_t kPattern = 18;
inline constexpr std::size_t kCardsLeft = 19;
inline constexpr std::size_t kFirstPlayedCard = 20;  // 4 bytes each
inline constexpr std::size_t kMultiplierAt = 68;
inline constexpr std::size_t kDeckLeft = 72;
inline constexpr std::size_t kDrawnEach = 76;
inline constexpr std::size_t kDrawingSeats = 80;
}  // namespace play_field

// Type 1: a new deal (byte 11 = 5) or a draw during the deal.
void HandleDeal(Client& c, const Packet& p);
// Puts n cards per receiving seat into the hands. Byte 11 of the packet, not n, chooses the
// deal path (5) or the draw path (anything else); a play packet therefore always draws.
void DealCards(Client& c, const Packet& p, int n);
// Shows the deck pile for the cards left in the deck (DeckCount).
void ShowDeckPile(Client& c);

// Type 6: a play or pass by any seat, the next turn, and perhaps a draw.
void HandlePlay(Client& c, const Packet& p);
// The announcement, the multiplier, the play to beat and the played cards of one play.
void ShowPlay(Client& c, const Packet& p);
// Waits ms milliseconds while the window keeps handling its events.
void Pause(Client& c, std::uint32_t ms);

// Type 9: one of the four settlement packets.
void HandleSettlement(Client& c, const Packet& p);
// Stores the packet; the fourth of a set shows the whole settlement.
void ShowSettlement(Client& c, const Packet& p);

// Hides the wild-card frames that position pos's current play shows.
void HideWildFrames(Client& c, int pos);

// Font size of the multiplier for its number of decimal digits; 0 keeps the current size.
double MultiplierFontSize(std::int32_t multiplier);

// Picture ids used by the play handler.
inline constexpr int kBombBubbleLeft = 478;   // positions 1 and 2
inline constexpr int kBombBubbleRight = 479;  // position 3
inline constexpr std::uint32_t kBombBubblePauseMs = 300;

// Colours of the clock and the settlement lines (0xRRGGBB).
inline constexpr std::uint32_t kRed = 0xFF0000;
inline constexpr std::uint32_t kGreen = 0x00FF00;
inline constexpr std::uint32_t kBlack = 0x000000;

// A sound file in the shared sound folders beside the program, e.g. "pk/sys121.wav".
std::string CommonSoundPath(Client& c, std::string_view relative);

}  // namespace pellora
