#pragma once
// A client at the table with a hand dealt: scale 1.0 unless a test changes it, verified,
// connected, sounds switched on.

#include <initializer_list>
#include <optional>
#include <vector>

#include "rules/cards.h"
#include "rules/compare.h"
#include "support/client_fixture.h"

namespace pellora {

inline constexpr std::uint8_t kDiamonds = 1;
inline constexpr std::uint8_t kClubs = 2;
inline constexpr std::uint8_t kHearts = 4;
inline constexpr std::uint8_t kSpades = 8;

constexpr std::uint32_t Card(std::uint8_t suit, int rank, std::uint8_t tag = 0) {
    return rules::MakeCardValue(suit, static_cast<std::uint8_t>(rank), false, tag);
}
constexpr std::uint32_t Wild(std::uint8_t suit, int rank, std::uint8_t tag = 0) {
    return rules::MakeCardValue(suit, static_cast<std::uint8_t>(rank), true, tag);
}
constexpr std::uint32_t Joker(int rank, bool wild = false, std::uint8_t tag = 0) {
    return rules::MakeCardValue(0, static_cast<std::uint8_t>(rank), wild, tag);
}

class HandTest : public ClientTest {
  protected:
    HandTest();

    // Deals the cards to the own hand as a new deal does: images 0..n-1, then the deal order.
    void Deal(std::initializer_list<std::uint32_t> cards);
    // Hand values in slot order.
    std::vector<std::uint32_t> HandValues() const;
    int SlotOf(std::uint32_t card) const;
    ui::Image& ImageOfSlot(int slot);
    ui::Image& ImageOf(std::uint32_t card) { return ImageOfSlot(SlotOf(card)); }
    bool Raised(std::uint32_t card) { return ImageOf(card).top < S().turn.HandTop; }
    // Left-clicks the card's image.
    void Click(std::uint32_t card);
    void Raise(std::initializer_list<std::uint32_t> cards);
    // Opens the own turn against the given play (no cards: leading).
    void OpenTurn(rules::PatternCode pattern = rules::PatternCode::None,
                  std::initializer_list<int> ranks = {});
    std::vector<Packet> SentPackets();
    std::vector<std::string> Sounds() const { return platform.sound.events; }
};

// Bytes of an outgoing play or pass: 272 zero bytes with the listed ones set.
Packet PacketWith(std::initializer_list<std::pair<int, int>> bytes);

}  // namespace pellora
