/*
 * Decides whether a new play may follow the table's play by comparing pattern codes, then card
 * counts, then lowest ranks; PlayAllowed passes BeatsPlay a reading row's pattern and rank
 * columns.
 */
#include "rules/compare.h"

namespace pellora::rules {

bool BeatsPlay(std::span<const std::int16_t> newRanks, int newCount, PatternCode newPattern,
               std::span<const std::int32_t> tableCards, int tableCount, PatternCode tablePattern) {
    const Rank a = newRanks.empty() ? 0 : newRanks[0];
    const Rank b = tableCards.empty() ? 0 : TableCardRank(tableCards[0]);
    const int newCode = ToInt(newPattern);
    const int tableCode = ToInt(tablePattern);

    // With different codes only a bomb or higher wins, and only over a lower code, so a soft bomb
    // never beats a hard bomb.
    if (newCode != tableCode) return newCode >= ToInt(PatternCode::SoftBomb) && newCode > tableCode;
    if (newCount != tableCount) return false;
    switch (newPattern) {
        case PatternCode::Single:
        case PatternCode::Pair:
            // Example: a table single 7 is beaten only by an 8 or a two; a two never follows a
            // two.
            return a == b + 1 || (a == kTwo && b != kTwo);
        case PatternCode::Straight:
        case PatternCode::PairStraight:
        case PatternCode::Triple:
        case PatternCode::SoftBomb:
        case PatternCode::HardBomb:
            return a > b;
        default:
            return false;
    }
}

bool PlayAllowed(const InterpretationRow& reading, int newCount, const PlayToBeat& table) {
    if (table.PatternToBeat == PatternCode::None) return true;
    // Only the columns from the first position column on are compared as ranks.
    const auto ranks = std::span<const std::int16_t>(reading).subspan(kFirstPositionColumn);
    return BeatsPlay(ranks, newCount, RowPattern(reading), table.CardsToBeat, table.CountToBeat,
                     table.PatternToBeat);
}

}  // namespace pellora::rules
