#pragma once

// Play comparison: may a play follow the play that lies on the table?

#include <array>
#include <cstdint>
#include <span>

#include "rules/patterns.h"

namespace pellora::rules {

inline constexpr int kTableCards = 28;

// The play to beat. Each CardsToBeat entry holds a rank in bits 8..15 (a wild substitute
// holds the rank it stood for); entries are in play order, lowest rank first.
struct PlayToBeat {
    PatternCode PatternToBeat = PatternCode::None;  // None: the player leads
    std::int16_t CountToBeat = 0;
    std::array<std::int32_t, kTableCards> CardsToBeat{};
};

constexpr std::int32_t TableCardEntry(Rank rank, std::uint8_t suitBit = 0) {
    return rank * 256 + suitBit;
}
constexpr Rank TableCardRank(std::int32_t entry) {
    return static_cast<Rank>((static_cast<std::uint32_t>(entry) >> 8) & 0xFFu);
}

// Compares by the lowest rank of each play (element 0 of each array; an empty array reads as
// rank 0). Singles and pairs must be exactly one rank higher, or twos on anything but twos;
// runs, triples and bombs of one code need a higher lowest rank; bombs and the rocket beat
// lower codes.
bool BeatsPlay(std::span<const std::int16_t> newRanks, int newCount, PatternCode newPattern,
               std::span<const std::int32_t> tableCards, int tableCount, PatternCode tablePattern);

// A reading of `newCount` cards may be played: leading needs no comparison.
bool PlayAllowed(const InterpretationRow& reading, int newCount, const PlayToBeat& table);

}  // namespace pellora::rules
