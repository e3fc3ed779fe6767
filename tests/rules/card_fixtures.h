#pragma once

#include <cstdint>

#include "rules/cards.h"

namespace pellora::rules::test {

inline constexpr std::uint8_t kDiamonds = 1;
inline constexpr std::uint8_t kClubs = 2;
inline constexpr std::uint8_t kHearts = 4;
inline constexpr std::uint8_t kSpades = 8;

// A natural card; jokers carry no suit.
constexpr CardValue N(Rank rank, std::uint8_t suit = kSpades) {
    return MakeCardValue(rank >= kSmallJoker ? 0 : suit, static_cast<std::uint8_t>(rank));
}
// A wild card keeps its own rank byte; by default it is a big joker.
constexpr CardValue W(Rank rank = kBigJoker, std::uint8_t suit = 0) {
    return MakeCardValue(suit, static_cast<std::uint8_t>(rank), true);
}

}  // namespace pellora::rules::test
