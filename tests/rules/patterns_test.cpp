/*
 * Checks ClassifyCards, which reads a set of selected cards against the pattern to beat (None when
 * leading) and the size of the hand. It returns the code of the first reading, or 0 when there is
 * none. Each reading it keeps is a row in Classification holding a pattern, the ranks the wild
 * cards stand for, and the rank at each position. Case tables go through RunCases, which
 * classifies each set in a fresh state, and ExpectReadings, which compares the rows. Further tests
 * cover the limit on the number of readings, more wild cards than wild columns, leftover rows,
 * malformed cards, and MatchRun's bounds.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "card_fixtures.h"
#include "rules/patterns.h"

namespace pellora::rules {
namespace {

using test::N;
using test::W;
using P = PatternCode;

// A reading lists the play's ranks from lowest up. Only as many wild and position columns are
// checked as the case lists.
struct Reading {
    P code;
    std::vector<Rank> wilds;  // checked columns 1..wilds.size()
    std::vector<Rank> positions;
};

// handCount matters for a lone wild card. Leading with it is a single 3 only when it is the last
// card in the hand (count 1).
struct Case {
    std::string name;
    P toBeat;
    std::vector<CardValue> cards;   // natural cards first, as the play builder passes them
    std::vector<Reading> readings;  // empty: no pattern
    int handCount = 14;
};

// For an expected rejection only the 0 result is checked. Rows and the count may still hold
// whatever the attempt left behind.
void ExpectReadings(const Case& c, const Classification& state, std::int16_t result) {
    SCOPED_TRACE(c.name);
    if (c.readings.empty()) {
        EXPECT_EQ(result, 0);
        return;
    }
    EXPECT_EQ(result, ToInt(c.readings[0].code));
    // ASSERT guards the row loop below against reading past the valid rows.
    ASSERT_EQ(state.InterpretationCount, static_cast<int>(c.readings.size()));
    for (std::size_t i = 0; i < c.readings.size(); ++i) {
        const auto& want = c.readings[i];
        const auto& row = state.Interpretations[i];
        SCOPED_TRACE("reading " + std::to_string(i));
        EXPECT_EQ(RowPattern(row), want.code);
        for (std::size_t u = 0; u < want.wilds.size(); ++u) {
            EXPECT_EQ(WildRank(row, static_cast<int>(u)), want.wilds[u]) << "wild " << u;
        }
        for (std::size_t p = 0; p < want.positions.size(); ++p) {
            EXPECT_EQ(PositionRank(row, static_cast<int>(p)), want.positions[p])
                << "position " << p;
        }
    }
}

// A new Classification per case keeps leftovers of one case out of the next.
void RunCases(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        Classification state;
        const auto result = ClassifyCards(state, c.toBeat, c.cards, c.handCount);
        ExpectReadings(c, state, result);
    }
}

// Two wild cards always read as a rocket, wild columns 1 and 2, even when following a pair. A
// natural small and big joker form no pattern here. A wild card with the same rank as its partner
// gives a pair with no wild column checked.
TEST(ClassifyCards, SinglesPairsAndTheRocket) {
    RunCases({
        {"natural 7", P::None, {N(7)}, {{P::Single, {}, {7}}}},
        {"natural big joker", P::Single, {N(17)}, {{P::Single, {}, {17}}}},
        {"last card wild, leading", P::None, {W()}, {{P::Single, {3}, {3}}}, 1},
        {"wild with two cards in hand", P::None, {W()}, {}, 2},
        {"wild while following", P::Single, {W()}, {}, 1},
        {"two wild cards", P::None, {W(16), W(17)}, {{P::Rocket, {1, 2}, {1, 2}}}},
        {"two wild cards following a pair", P::Pair, {W(5), W(9)}, {{P::Rocket, {1, 2}, {1, 2}}}},
        {"8 and a wild card", P::None, {N(8), W()}, {{P::Pair, {8}, {8, 8}}}},
        {"wild card given first", P::None, {W(), N(8)}, {{P::Pair, {8}, {8, 8}}}},
        {"8 and 8", P::None, {N(8), N(8, test::kHearts)}, {{P::Pair, {}, {8, 8}}}},
        {"8 and 9", P::None, {N(8), N(9)}, {}},
        {"natural small jokers pair", P::None, {N(16), N(16)}, {{P::Pair, {}, {16, 16}}}},
        {"small and big joker", P::None, {N(16), N(17)}, {}},
        {"natural joker and a wild card", P::None, {N(16), W(5)}, {{P::Pair, {16}, {16, 16}}}},
        {"wild card of the natural card's rank", P::None, {N(9), W(9)}, {{P::Pair, {}, {9, 9}}}},
    });
}

// Three or four cards of one rank read as a triple or bomb before any run is tried. That is why 5,
// wild, wild on a straight is a triple of 5s. Wild cards alone take the lowest rank, 3, three
// jokers are no triple, and a bomb with any wild card is soft.
TEST(ClassifyCards, TriplesAndBombsComeBeforeRuns) {
    RunCases({
        {"wild, wild, 5", P::None, {N(5), W(), W(16)}, {{P::Triple, {5, 5}, {5, 5, 5}}}},
        {"wild, wild, 5 on a straight",
         P::Straight,
         {N(5), W(), W()},
         {{P::Triple, {5, 5}, {5, 5, 5}}}},
        {"three natural 7s on a pair", P::Pair, {N(7), N(7), N(7)}, {{P::Triple, {}, {7, 7, 7}}}},
        {"three wild cards: the lowest rank",
         P::None,
         {W(), W(), W()},
         {{P::Triple, {3, 3, 3}, {3, 3, 3}}}},
        {"three twos", P::None, {N(15), N(15), W()}, {{P::Triple, {15}, {15, 15, 15}}}},
        {"5, 5, 5, wild", P::None, {N(5), N(5), N(5), W()}, {{P::SoftBomb, {5}, {5, 5, 5, 5}}}},
        {"four natural 9s",
         P::Straight,
         {N(9), N(9), N(9), N(9)},
         {{P::HardBomb, {}, {9, 9, 9, 9}}}},
        {"four wild cards",
         P::None,
         {W(), W(), W(), W()},
         {{P::SoftBomb, {3, 3, 3, 3}, {3, 3, 3, 3}}}},
        {"two 2s and two wild cards",
         P::Pair,
         {N(15), N(15), W(), W()},
         {{P::SoftBomb, {15, 15}, {15, 15, 15, 15}}}},
        {"three jokers are no triple", P::None, {N(16), N(16), N(16)}, {}},
        {"7, 8, 9 on a pair", P::Pair, {N(7), N(8), N(9)}, {}},
    });
}

// Each window that fits gets its own reading, from the lowest up. For 5, 6, wild, wild the windows
// start at 3, 4 and 5, and the wild columns name the filled ranks in ascending order (3, 4 / 4, 7
// / 7, 8). Runs stop at the ace (14), so twos, jokers and repeated ranks break them, and thirteen
// cards cannot fit.
TEST(ClassifyCards, WildCardsInStraightsListEveryWindowFromTheLowest) {
    RunCases({
        {"5, 6, wild, wild",
         P::None,
         {N(5), N(6), W(), W()},
         {{P::Straight, {3, 4}, {3, 4, 5, 6}},
          {P::Straight, {4, 7}, {4, 5, 6, 7}},
          {P::Straight, {7, 8}, {5, 6, 7, 8}}}},
        {"5, 6, wild",
         P::None,
         {N(5), N(6), W()},
         {{P::Straight, {4}, {4, 5, 6}}, {P::Straight, {7}, {5, 6, 7}}}},
        {"7, 8, wild on a straight",
         P::Straight,
         {N(7), N(8), W()},
         {{P::Straight, {6}, {6, 7, 8}}, {P::Straight, {9}, {7, 8, 9}}}},
        {"Q, K, A, wild: only up to the ace",
         P::None,
         {N(12), N(13), N(14), W()},
         {{P::Straight, {11}, {11, 12, 13, 14}}}},
        {"three to ace",
         P::None,
         {N(3), N(4), N(5), N(6), N(7), N(8), N(9), N(10), N(11), N(12), N(13), N(14)},
         {{P::Straight, {}, {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}}}},
        {"three to ace and a two",
         P::None,
         {N(3), N(4), N(5), N(6), N(7), N(8), N(9), N(10), N(11), N(12), N(13), N(14), N(15)},
         {}},
        {"thirteen cards with a wild card",
         P::None,
         {N(3), N(4), N(5), N(6), N(7), N(8), N(9), N(10), N(11), N(12), N(13), N(14), W()},
         {}},
        {"K, A, 2", P::None, {N(13), N(14), N(15)}, {}},
        {"A, 2, wild", P::None, {N(14), N(15), W()}, {}},
        {"a natural joker is never in a run", P::None, {N(16), N(3), N(4)}, {}},
        {"a natural joker with wild cards", P::None, {N(16), N(4), W(), W(), W()}, {}},
        {"a duplicate rank breaks the run", P::None, {N(5), N(5), N(6), W(), W()}, {}},
        {"5, 6, wild, wild on a pair straight", P::PairStraight, {N(5), N(6), W(), W()}, {}},
    });
}

// For 5, 5, 6 and three wild cards, the window 4..6 fills 4, 4 and 6 and the window 5..7 fills 6,
// 7 and 7. A pair straight needs at least three pairs. Following, it is accepted only over another
// pair straight.
TEST(ClassifyCards, PairStraightsAndTheKindOnTheTable) {
    const std::vector<CardValue> pairs345 = {N(3), N(3), N(4), N(4), N(5), N(5)};
    RunCases({
        {"3, 3, 4, 4, 5, wild",
         P::None,
         {N(3), N(3), N(4), N(4), N(5), W()},
         {{P::PairStraight, {5}, {3, 3, 4, 4, 5, 5}}}},
        {"5, 5, 6, wild x3: two readings",
         P::None,
         {N(5), N(5), N(6), W(), W(), W()},
         {{P::PairStraight, {4, 4, 6}, {4, 4, 5, 5, 6, 6}},
          {P::PairStraight, {6, 7, 7}, {5, 5, 6, 6, 7, 7}}}},
        {"3, 3, 4, 4 is no pattern", P::None, {N(3), N(3), N(4), N(4)}, {}},
        {"pairs on a straight", P::Straight, pairs345, {}},
        {"pairs on a pair straight",
         P::PairStraight,
         pairs345,
         {{P::PairStraight, {}, {3, 3, 4, 4, 5, 5}}}},
        {"pairs on a single", P::Single, pairs345, {}},
        {"pairs on a soft bomb", P::SoftBomb, pairs345, {}},
        {"a straight on a rocket", P::Rocket, {N(3), N(4), N(5)}, {}},
        {"a straight on a triple", P::Triple, {N(3), N(4), N(5)}, {}},
        {"twos in a pair straight", P::None, {N(14), N(14), N(15), N(15), N(13), N(13)}, {}},
        {"twelve pairs three to ace",
         P::None,
         [] {
             // Two cards for each rank 3 through 14, with the second one a heart: 24 cards making
             // the longest pair straight.
             std::vector<CardValue> v;
             for (Rank r = 3; r <= 14; ++r) v.insert(v.end(), {N(r), N(r, test::kHearts)});
             return v;
         }(),
         {{P::PairStraight, {}, {3, 3, 4,  4,  5,  5,  6,  6,  7,  7,  8,  8,
                                 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14}}}},
    });
}

// Eight wild cards leading give four-pair windows starting at 3 through 11, which is nine
// readings. The ninth spans 11 to 14.
TEST(ClassifyCards, NineReadingsPassTheTenthRejectsTheSet) {
    Classification state;
    const std::vector<CardValue> eightWild(8, W());
    EXPECT_EQ(ClassifyCards(state, P::None, eightWild, 14), ToInt(P::PairStraight));
    EXPECT_EQ(state.InterpretationCount, 9);
    EXPECT_EQ(PositionRank(state.Interpretations[8], 0), 11);
    EXPECT_EQ(PositionRank(state.Interpretations[8], 7), 14);

    // Six wild cards leading have more readings than fit, and reaching a tenth reading rejects the
    // whole set.
    const std::vector<CardValue> sixWild(6, W());
    EXPECT_EQ(ClassifyCards(state, P::None, sixWild, 14), 0);
    // The count stays within the table even when the set is rejected.
    EXPECT_LE(state.InterpretationCount, kInterpretationSlots);

    // Following a straight, six wild cards are only tried as a straight: seven windows.
    EXPECT_EQ(ClassifyCards(state, P::Straight, sixWild, 14), ToInt(P::Straight));
    // The straight windows for six cards start at 3 through 9, which is seven readings.
    EXPECT_EQ(state.InterpretationCount, 7);
}

// Following a straight, 8 and five wild cards first read as 3..8. Only four wild columns exist, so
// the fifth wild card is recorded nowhere, yet all six positions are kept.
TEST(ClassifyCards, MoreThanFourWildCardsKeepEveryPositionRank) {
    Classification state;
    // Wild cards beyond the fourth have no column; the positions must not be overwritten.
    const std::vector<CardValue> cards = {N(8), W(), W(), W(), W(), W()};
    ASSERT_EQ(ClassifyCards(state, P::Straight, cards, 14), ToInt(P::Straight));
    const auto& row = state.Interpretations[0];
    for (int p = 0; p < 6; ++p) EXPECT_EQ(PositionRank(row, p), 3 + p);
    for (int u = 0; u < 4; ++u) EXPECT_EQ(WildRank(row, u), 3 + u);
}

// Rows past InterpretationCount are scratch space. Failed attempts may leave partial ranks in
// them, so only the first InterpretationCount rows carry meaning.
TEST(ClassifyCards, LeftoversOfLaterMatchesStayUncounted) {
    Classification state;
    ClassifyCards(state, P::None, std::vector<CardValue>{W(), W(), W()}, 14);
    EXPECT_EQ(state.InterpretationCount, 1);
    EXPECT_EQ(PositionRank(state.Interpretations[0], 0), 3);
    // Every later triple rank lands in slot 1; the last one written is the two.
    EXPECT_EQ(RowPattern(state.Interpretations[1]), P::Triple);
    EXPECT_EQ(PositionRank(state.Interpretations[1], 0), 15);

    // 4, 5, wild: every later window fails in slot 2 after writing its first ranks. The
    // window from 5 got as far as position 1 (rank 6); the last one, from 12, wrote rank 12
    // into position 0 and the first wild column.
    ClassifyCards(state, P::None, std::vector<CardValue>{N(4), N(5), W()}, 14);
    // The state is reused, and the count starts again for the new set. Leading with 4, 5, wild
    // keeps the windows 3-5 and 4-6.
    ASSERT_EQ(state.InterpretationCount, 2);
    EXPECT_EQ(PositionRank(state.Interpretations[2], 0), 12);
    EXPECT_EQ(PositionRank(state.Interpretations[2], 1), 6);
    EXPECT_EQ(WildRank(state.Interpretations[2], 0), 12);
}

// Rejected sets include ranks of 0, 1, 2, 18 and higher, suit bytes with two or more bits set, and
// such cards played as wild. They give 0 and record no reading, even when a malformed card follows
// valid ones.
TEST(ClassifyCards, CardsFromTheWireWithBadRanksOrSuitsAreNoPattern) {
    const std::vector<std::vector<CardValue>> sets = {
        {MakeCardValue(8, 0)},
        {MakeCardValue(8, 2)},
        {MakeCardValue(8, 18)},
        {MakeCardValue(8, 255)},
        {MakeCardValue(3, 7)},
        {MakeCardValue(0x0F, 7)},
        {N(7), MakeCardValue(8, 2)},
        {N(5), N(6), MakeCardValue(8, 200, true)},
        {N(9), N(9), N(9), MakeCardValue(0x0C, 9)},
        {MakeCardValue(8, 1, true), MakeCardValue(8, 1, true)},
    };
    for (const auto& cards : sets) {
        Classification state;
        // The first card is printed in hex to identify the failing set.
        EXPECT_EQ(ClassifyCards(state, P::None, cards, 14), 0) << std::hex << cards[0];
        EXPECT_EQ(state.InterpretationCount, 0);
    }
    Classification state;
    // An empty selection and a 40-card selection are both no pattern.
    EXPECT_EQ(ClassifyCards(state, P::None, {}, 14), 0);
    const std::vector<CardValue> many(40, W());
    EXPECT_EQ(ClassifyCards(state, P::None, many, 40), 0);
}

// Each call differs from a valid window in one argument, and every one of them is refused.
TEST(MatchRun, RefusesWindowsThatDoNotFitTheTable) {
    Classification state;
    RankCounts counts{};
    counts[0] = 30;
    EXPECT_FALSE(MatchRun(state, P::Straight, 1, 28, 14, counts));  // more positions than columns
    EXPECT_FALSE(MatchRun(state, P::Straight, 1, 3, 40, counts));   // top beyond the counters
    EXPECT_FALSE(MatchRun(state, P::Straight, 0, 3, 14, counts));
    // A full table refuses any further window and leaves the count unchanged.
    state.InterpretationCount = kInterpretationSlots;
    EXPECT_FALSE(MatchRun(state, P::Straight, 1, 3, 14, counts));
    EXPECT_EQ(state.InterpretationCount, kInterpretationSlots);
}

}  // namespace
}  // namespace pellora::rules
