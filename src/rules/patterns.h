#pragma once

// Pattern recognition: which plays a set of cards can be read as.
//
// Wild cards make one set readable in several ways, so a classification fills a small table
// of readings rather than returning one pattern. The table lives in the caller's state (the
// client keeps it between the play button and the choice of a reading).

#include <array>
#include <cstdint>
#include <span>

#include "rules/cards.h"

namespace pellora::rules {

// The numbers travel in the play messages; codes 6..9 are never used. The underlying type
// holds whatever code arrives from the wire.
enum class PatternCode : std::int16_t {
    None = 0,
    Single = 1,
    Pair = 2,
    Straight = 3,
    PairStraight = 4,
    Triple = 5,
    SoftBomb = 10,
    HardBomb = 11,
    Rocket = 12,
};

constexpr int ToInt(PatternCode code) {
    return static_cast<int>(code);
}

// Row layout shared by readings and hint candidates.
inline constexpr int kRowColumns = 32;
inline constexpr int kPatternColumn = 0;
inline constexpr int kFirstWildColumn = 1;
inline constexpr int kWildColumns = 4;  // columns 1..4: room for four wild ranks
inline constexpr int kFirstPositionColumn = 5;
inline constexpr int kPositionColumns = kRowColumns - kFirstPositionColumn;  // 27

inline constexpr int kInterpretationSlots = 10;

using InterpretationRow = std::array<std::int16_t, kRowColumns>;
using RankCounts = std::array<std::int16_t, kRankCounters>;

// Readings of the last classified set. Overwritten by every classification; slots at and
// beyond InterpretationCount may hold leftovers of windows that failed.
struct Classification {
    std::array<InterpretationRow, kInterpretationSlots> Interpretations{};
    std::int16_t InterpretationCount = 0;
};

// Classifies `cards` (natural cards first, wild cards after them). `patternToBeat` is the
// code of the play on the table, None when leading; `handCount` is the number of cards in the
// player's hand (a lone wild card is only a single as the very last card).
// Returns 0 when the set is no legal play, otherwise the pattern code of reading 0. A set
// rejected for a tenth reading leaves InterpretationCount at 10.
// A card with an unknown rank or several suit bits makes the whole set no pattern.
std::int16_t ClassifyCards(Classification& state, PatternCode patternToBeat,
                           std::span<const CardValue> cards, int handCount);

// Appends one reading per window of d consecutive ranks, each taken b times, ending at most at
// rank e, that the counted cards fill exactly. Returns false when no window fits, and also as
// soon as a tenth reading has been recorded (the set is then rejected by the caller).
bool MatchRun(Classification& state, PatternCode code, int b, int d, Rank e, RankCounts counts);

constexpr PatternCode RowPattern(const InterpretationRow& row) {
    return static_cast<PatternCode>(row[kPatternColumn]);
}
// Rank of play position p (ascending: position 0 is the lowest rank).
constexpr Rank PositionRank(const InterpretationRow& row, int p) {
    return row[static_cast<std::size_t>(kFirstPositionColumn + p)];
}
// Rank that wild card u (0-based, in assignment order) stands for; u below kWildColumns.
constexpr Rank WildRank(const InterpretationRow& row, int u) {
    return row[static_cast<std::size_t>(kFirstWildColumn + u)];
}

}  // namespace pellora::rules
