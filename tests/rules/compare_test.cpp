/*
 * Checks the play-comparison rules in BeatsPlay and PlayAllowed with tables of named cases. Each
 * case shrinks a play to a pattern code, a lowest rank and a card count. Beats turns the played
 * side into an array of ranks and the table side into TableCardEntry values, then asks BeatsPlay
 * for the verdict. The cases cover the one-rank-higher rule for singles and pairs, same-length
 * runs and triples, and the ordering of bombs and rockets. The last tests cover how PlayAllowed
 * treats leading and following, and how empty arrays are read.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rules/compare.h"

namespace pellora::rules {
namespace {

using P = PatternCode;

// A play reduced to what these cases need. Every card on a side gets the lowest rank, so each
// verdict depends only on code, lowest rank and count.
struct Play {
    P code;
    Rank lowest;
    int count;
};

// beats is the expected verdict, and name labels the failure message.
struct Case {
    std::string name;
    Play play;
    Play table;
    bool beats;
};

// Both arrays hold count copies of the lowest rank. The table entries are built with a second
// TableCardEntry argument of 4 throughout, so only the rank changes between cases.
bool Beats(const Play& play, const Play& table) {
    const std::vector<std::int16_t> ranks(static_cast<std::size_t>(play.count),
                                          static_cast<std::int16_t>(play.lowest));
    const std::vector<std::int32_t> cards(static_cast<std::size_t>(table.count),
                                          TableCardEntry(table.lowest, 4));
    return BeatsPlay(ranks, play.count, play.code, cards, table.count, table.code);
}

// A single or pair must be exactly one rank higher. A two (15) beats anything below it and also
// beats a small joker (16). The big joker (17) beats only the small joker, so 17 on 15 fails.
TEST(BeatsPlay, SinglesAndPairsMustBeExactlyOneHigherOrTwos) {
    const std::vector<Case> cases = {
        {"7 on 6", {P::Single, 7, 1}, {P::Single, 6, 1}, true},
        {"8 on 6", {P::Single, 8, 1}, {P::Single, 6, 1}, false},
        {"6 on 6", {P::Single, 6, 1}, {P::Single, 6, 1}, false},
        {"5 on 6", {P::Single, 5, 1}, {P::Single, 6, 1}, false},
        {"2 on 6", {P::Single, 15, 1}, {P::Single, 6, 1}, true},
        {"2 on 2", {P::Single, 15, 1}, {P::Single, 15, 1}, false},
        {"A on K", {P::Single, 14, 1}, {P::Single, 13, 1}, true},
        {"2 on A", {P::Single, 15, 1}, {P::Single, 14, 1}, true},
        {"small joker on 2", {P::Single, 16, 1}, {P::Single, 15, 1}, true},
        {"2 on small joker", {P::Single, 15, 1}, {P::Single, 16, 1}, true},
        {"big joker on small joker", {P::Single, 17, 1}, {P::Single, 16, 1}, true},
        {"big joker on 2", {P::Single, 17, 1}, {P::Single, 15, 1}, false},
        {"9-9 on 8-8", {P::Pair, 9, 2}, {P::Pair, 8, 2}, true},
        {"10-10 on 8-8", {P::Pair, 10, 2}, {P::Pair, 8, 2}, false},
        {"2-2 on 8-8", {P::Pair, 15, 2}, {P::Pair, 8, 2}, true},
        {"2-2 on 2-2", {P::Pair, 15, 2}, {P::Pair, 15, 2}, false},
        {"pair on a single", {P::Pair, 7, 2}, {P::Single, 6, 1}, false},
    };
    // Streaming c.name into the expectation names the failing case, so one bad row does not hide
    // the others.
    for (const auto& c : cases) EXPECT_EQ(Beats(c.play, c.table), c.beats) << c.name;
}

// The lowest rank only has to be higher, so 4-5-6 beats 3-4-5. A longer run or a different code of
// the same length, such as a triple against a straight, does not beat it.
TEST(BeatsPlay, RunsAndTriplesNeedAHigherLowestRankAndTheSameLength) {
    const std::vector<Case> cases = {
        {"5-6-7 on 3-4-5", {P::Straight, 5, 3}, {P::Straight, 3, 3}, true},
        {"4-5-6 on 3-4-5", {P::Straight, 4, 3}, {P::Straight, 3, 3}, true},
        {"4-5-6-7 on 3-4-5", {P::Straight, 4, 4}, {P::Straight, 3, 3}, false},
        {"3-4-5 on 3-4-5", {P::Straight, 3, 3}, {P::Straight, 3, 3}, false},
        {"pairs 5..7 on pairs 3..5", {P::PairStraight, 5, 6}, {P::PairStraight, 3, 6}, true},
        {"pairs 4..7 on pairs 3..5", {P::PairStraight, 4, 8}, {P::PairStraight, 3, 6}, false},
        {"triple 4 on triple 3", {P::Triple, 4, 3}, {P::Triple, 3, 3}, true},
        {"triple 2 on triple A", {P::Triple, 15, 3}, {P::Triple, 14, 3}, true},
        {"triple 3 on 3-4-5", {P::Triple, 3, 3}, {P::Straight, 3, 3}, false},
        {"straight on a triple", {P::Straight, 9, 3}, {P::Triple, 3, 3}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(Beats(c.play, c.table), c.beats) << c.name;
}

// Soft bombs beat every non-bomb and lower soft bombs. Any hard bomb beats any soft bomb, and a
// rocket beats all but another rocket. A pattern code outside the list, 7 here, never beats even
// itself.
TEST(BeatsPlay, BombsBeatLowerCodesAndRocketsBeatEverythingButRockets) {
    const std::vector<Case> cases = {
        {"soft 3 on a straight", {P::SoftBomb, 3, 4}, {P::Straight, 10, 5}, true},
        {"soft 3 on a pair", {P::SoftBomb, 3, 4}, {P::Pair, 15, 2}, true},
        {"soft 3 on a single", {P::SoftBomb, 3, 4}, {P::Single, 17, 1}, true},
        {"soft 9 on soft 8", {P::SoftBomb, 9, 4}, {P::SoftBomb, 8, 4}, true},
        {"soft 8 on soft 8", {P::SoftBomb, 8, 4}, {P::SoftBomb, 8, 4}, false},
        {"soft A on hard 3", {P::SoftBomb, 14, 4}, {P::HardBomb, 3, 4}, false},
        {"hard 3 on soft A", {P::HardBomb, 3, 4}, {P::SoftBomb, 14, 4}, true},
        {"hard 8 on hard 9", {P::HardBomb, 8, 4}, {P::HardBomb, 9, 4}, false},
        {"hard 2 on hard A", {P::HardBomb, 15, 4}, {P::HardBomb, 14, 4}, true},
        {"rocket on hard bomb", {P::Rocket, 1, 2}, {P::HardBomb, 15, 4}, true},
        {"rocket on a pair", {P::Rocket, 1, 2}, {P::Pair, 15, 2}, true},
        {"rocket on rocket", {P::Rocket, 1, 2}, {P::Rocket, 1, 2}, false},
        {"hard bomb on rocket", {P::HardBomb, 15, 4}, {P::Rocket, 1, 2}, false},
        {"pair on a bomb", {P::Pair, 15, 2}, {P::SoftBomb, 3, 4}, false},
        {"unused code 7 on itself", {static_cast<P>(7), 9, 2}, {static_cast<P>(7), 3, 2}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(Beats(c.play, c.table), c.beats) << c.name;
}

// The reading is a straight with positions 3, 4 and 5.
TEST(PlayAllowed, LeadingNeedsNoComparisonFollowingReadsTheReading) {
    InterpretationRow straight{};
    straight[kPatternColumn] = ToInt(P::Straight);
    for (int p = 0; p < 3; ++p)
        straight[static_cast<std::size_t>(kFirstPositionColumn + p)] = 3 + p;

    // A default PlayToBeat means leading, so the reading is allowed without any comparison.
    PlayToBeat table;
    EXPECT_TRUE(PlayAllowed(straight, 3, table));

    table.PatternToBeat = P::Straight;
    table.CountToBeat = 3;
    // The table straight starts at 4, so 3-4-5 is not higher; the second arguments differ but do
    // not change the outcome.
    table.CardsToBeat = {TableCardEntry(4, 1), TableCardEntry(5, 2), TableCardEntry(6, 8)};
    EXPECT_FALSE(PlayAllowed(straight, 3, table));
    // Only the first entry is changed, to rank 2, and the verdict flips, so the table's lowest
    // rank is read from CardsToBeat[0].
    table.CardsToBeat[0] = TableCardEntry(2);
    EXPECT_TRUE(PlayAllowed(straight, 3, table));
    // With the table count at 4 and the play at 3, the lengths differ and the play is refused.
    EXPECT_FALSE(PlayAllowed(straight, 4, table));
}

// Empty arrays read every rank as 0. Straight on straight is 0 against 0, which is not higher; a
// triple with rank 3 beats a table read as 0.
TEST(BeatsPlay, EmptyArraysReadAsRankZero) {
    EXPECT_FALSE(BeatsPlay({}, 3, P::Straight, {}, 3, P::Straight));
    const std::vector<std::int16_t> three = {3};
    EXPECT_TRUE(BeatsPlay(three, 1, P::Triple, {}, 1, P::Triple));
}

}  // namespace
}  // namespace pellora::rules
