/*
 * Checks the hint engine, which proposes cards to raise for the player. HintFollow fills a
 * HintState with candidate rows that beat the table, and each HintPress returns the slot mask of
 * the next candidate, wrapping around at the end. With nothing on the table, HintPress uses
 * HintLead instead and does not build the list. Other tests pin the row cap in HintSearch, how
 * CandidateSlots places missing ranks, CandidateLength, and the order of SelectedCards output. The
 * helpers build slot masks, sorted hands and table plays so each case is written by rank.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "card_fixtures.h"
#include "rules/hint.h"

namespace pellora::rules {
namespace {

using test::N;
using test::W;
using P = PatternCode;

// Bit s of the mask stands for hand slot s; listing the same slot twice sets the same bit.
SlotMask Slots(std::initializer_list<int> slots) {
    SlotMask m = 0;
    for (int s : slots) m |= SlotMask(1u << s);
    return m;
}

// SortHand reorders the copy in place. Expected slot numbers refer to this sorted order, not to
// the order written in a case.
std::vector<CardValue> Sorted(std::vector<CardValue> hand) {
    SortHand(hand);
    return hand;
}

// CountToBeat is the number of ranks given. Each rank fills the matching CardsToBeat entry, and
// later entries keep their default value.
PlayToBeat Table(P code, std::vector<Rank> ranks) {
    PlayToBeat t;
    t.PatternToBeat = code;
    t.CountToBeat = static_cast<std::int16_t>(ranks.size());
    for (std::size_t k = 0; k < ranks.size(); ++k) t.CardsToBeat[k] = TableCardEntry(ranks[k], 1);
    return t;
}

// code and positions are compared with the candidate row. raised is the mask HintPress must return
// when that candidate is selected.
struct Expected {
    P code;
    std::vector<Rank> positions;
    SlotMask raised;
};

struct Case {
    std::string name;
    PlayToBeat table;
    std::vector<CardValue> hand;  // sorted into hand order before use
    std::vector<Expected> candidates;
};

// In the first case the sorted hand is 2, 9, 8, 8, so the 8 raises slot 2 and the two raises slot
// 0. The 9 is never offered because it is two ranks above 7. In the triple case the wild card is
// sorted to slot 0 under rank 17 and completes the 7s at slots 4 and 5. The same wild card
// completes the 8s into a soft bomb.
TEST(HintFollow, CandidateOrderAndThePressCycle) {
    const std::vector<Case> cases = {
        {"single 7: one higher, then twos",
         Table(P::Single, {7}),
         {N(9), N(8, test::kSpades), N(8, test::kHearts), N(15, test::kClubs)},
         {{P::Single, {8}, Slots({2})}, {P::Single, {15}, Slots({0})}}},
        {"single A: the two is the one-higher rank, offered once",
         Table(P::Single, {14}),
         {N(15), N(15), N(3)},
         {{P::Single, {15}, Slots({0})}}},
        {"pair 9: a wild joker stands in",
         Table(P::Pair, {9, 9}),
         {N(10), W(17)},
         {{P::Pair, {10, 10}, Slots({0, 1})}}},
        {"straight 4-5-6: windows upward",
         Table(P::Straight, {4, 5, 6}),
         {N(6), N(7), N(8), N(9)},
         {{P::Straight, {6, 7, 8}, Slots({1, 2, 3})}, {P::Straight, {7, 8, 9}, Slots({0, 1, 2})}}},
        {"straight 3-4-5: the wild card fills the gap from the front of the hand",
         Table(P::Straight, {3, 4, 5}),
         {N(5), N(7), W(17)},
         {{P::Straight, {5, 6, 7}, Slots({0, 1, 2})}}},
        {"pair 5: pairs, twos, soft bombs, hard bombs, rocket",
         Table(P::Pair, {5, 5}),
         {N(16), W(17), N(15), N(15, test::kHearts), N(9), N(9, test::kHearts), N(9, test::kClubs),
          N(6), N(6, test::kHearts), N(4, 1), N(4, 2), N(4, 4), N(4, 8)},
         {{P::Pair, {6, 6}, Slots({7, 8})},
          {P::Pair, {15, 15}, Slots({2, 3})},
          {P::SoftBomb, {9, 9, 9, 9}, Slots({0, 4, 5, 6})},
          {P::HardBomb, {4, 4, 4, 4}, Slots({9, 10, 11, 12})},
          {P::Rocket, {16, 17}, Slots({0, 1})}}},
        {"hard bomb of 8: only the rocket",
         Table(P::HardBomb, {8, 8, 8, 8}),
         {N(16), N(17), N(5, 1), N(5, 2), N(5, 4), N(5, 8), N(9), N(9), N(9), W(12)},
         {{P::Rocket, {16, 17}, Slots({0, 1})}}},
        {"soft bomb of 8: higher soft bombs, then every hard bomb",
         Table(P::SoftBomb, {8, 8, 8, 8}),
         {N(5, 1), N(5, 2), N(5, 4), N(5, 8), N(9), N(9), N(9), W(12)},
         {{P::SoftBomb, {9, 9, 9, 9}, Slots({0, 1, 2, 3})},
          {P::HardBomb, {5, 5, 5, 5}, Slots({4, 5, 6, 7})}}},
        {"triple 6 on the table",
         Table(P::Triple, {6, 6, 6}),
         {N(7), N(7), N(8), N(8), N(8), W(17)},
         {{P::Triple, {7, 7, 7}, Slots({0, 4, 5})},
          {P::Triple, {8, 8, 8}, Slots({1, 2, 3})},
          {P::SoftBomb, {8, 8, 8, 8}, Slots({0, 1, 2, 3})}}},
        {"pair straight 3..5",
         Table(P::PairStraight, {3, 3, 4, 4, 5, 5}),
         {N(4), N(4), N(5), N(5), N(6), N(6), N(7)},
         {{P::PairStraight, {4, 4, 5, 5, 6, 6}, Slots({1, 2, 3, 4, 5, 6})}}},
    };
    // SCOPED_TRACE attaches the case name to every failure inside the loop.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto hand = Sorted(c.hand);
        HintState state;
        // HintFollow takes the table's fields separately, and the hand must already be in sorted
        // order.
        HintFollow(state, c.table.PatternToBeat, c.table.CountToBeat, c.table.CardsToBeat, hand);
        // ASSERT stops the case on a count mismatch before the rows are indexed past the valid
        // ones.
        ASSERT_EQ(state.HintCount, static_cast<int>(c.candidates.size()));
        for (std::size_t i = 0; i < c.candidates.size(); ++i) {
            const auto& row = state.HintCandidates[i];
            EXPECT_EQ(row[kPatternColumn], ToInt(c.candidates[i].code)) << i;
            for (std::size_t p = 0; p < c.candidates[i].positions.size(); ++p) {
                EXPECT_EQ(row[kFirstPositionColumn + p], c.candidates[i].positions[p]) << i;
            }
        }
        // Presses walk the list and start over.
        HintState pressed;
        // The loop makes 2n+1 presses, and press k expects candidate k mod n. With two candidates
        // the presses give 0, 1, 0, 1, 0, which covers the wrap twice.
        for (std::size_t k = 0; k < 2 * c.candidates.size() + 1; ++k) {
            const auto result = HintPress(pressed, c.table, hand);
            EXPECT_EQ(result.action, HintAction::Raise);
            EXPECT_EQ(result.height, RaiseHeight::Follow);
            EXPECT_EQ(result.slots, c.candidates[k % c.candidates.size()].raised) << "press " << k;
        }
        // The list stays marked ready after the presses.
        EXPECT_TRUE(pressed.HintReady);
    }
}

// When no candidate exists, a press answers Pass and leaves the list empty. This includes four
// jokers, a code outside the list and a hand shorter than the table play.
TEST(HintFollow, NothingToOfferPasses) {
    struct Pass {
        std::string name;
        PlayToBeat table;
        std::vector<CardValue> hand;
    };
    const std::vector<Pass> cases = {
        {"single 2", Table(P::Single, {15}), {N(15), N(16), N(3)}},
        {"pair of 2s", Table(P::Pair, {15, 15}), {N(15), N(15), N(14), N(14)}},
        {"rocket", Table(P::Rocket, {16, 17}), {N(9), N(9), N(9), N(9), N(16), N(17)}},
        {"four jokers offer no rocket", Table(P::Single, {5}), {N(16), N(16), N(17), N(17), N(3)}},
        {"single big joker", Table(P::Single, {17}), {N(17), N(15), N(3)}},
        {"unused table code", Table(static_cast<P>(7), {5, 5}), {N(6), N(6), N(8)}},
        {"hand smaller than the play", Table(P::Straight, {3, 4, 5, 6, 7}), {N(8), N(9), N(10)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto hand = Sorted(c.hand);
        HintState state;
        const auto result = HintPress(state, c.table, hand);
        EXPECT_EQ(result.action, HintAction::Pass);
        EXPECT_EQ(state.HintCount, 0);
    }
}

// A wild card sorted under rank 17 still counts as the big joker here, so it is offered over the
// small joker.
TEST(HintFollow, SmallJokerOnTheTableOffersTheBigOneEvenWhenWild) {
    const auto hand = Sorted({W(17), N(5)});
    HintState state;
    const auto table = Table(P::Single, {16});
    HintFollow(state, table.PatternToBeat, table.CountToBeat, table.CardsToBeat, hand);
    ASSERT_EQ(state.HintCount, 1);
    EXPECT_EQ(state.HintCandidates[0][kFirstPositionColumn], 17);
}

// Each call scans straight windows of length 3 with lowest 3 through 12, which is ten windows.
// Three calls fill 30 rows, the fourth call adds one more row and fills the table, and the fifth
// call adds nothing.
TEST(HintSearch, StopsRecordingWhenTheTableIsFull) {
    HintState state;
    RankCounts counts{};
    // counts[0] holds the wild cards, and every other counter is zero.
    counts[0] = 40;  // wild cards only: every straight window fits
    for (int i = 0; i < 5; ++i) {
        HintSearch(state, P::Straight, 3, 1, 3, 3, 14, counts, 40);
    }
    EXPECT_EQ(state.HintCount, kHintRows);
    const auto& last = state.HintCandidates[kHintRows - 1];
    EXPECT_EQ(last[kPatternColumn], ToInt(P::Straight));
    // Row 30 is the 31st window: the first of the fourth sweep.
    EXPECT_EQ(last[kFirstPositionColumn], 3);

    // A window longer than a row's position columns is never scanned.
    HintState other;
    // A fresh state is used so the previous calls cannot have filled the table.
    HintSearch(other, P::Triple, 36, 3, 12, 4, 15, counts, 40);
    EXPECT_EQ(other.HintCount, 0);
}

// Leading raises the lowest rank group of one to four cards. A group of five is skipped in favour
// of the next rank, and a natural small joker together with a big joker are raised as a pair. In
// the first case the sorted hand is joker, 5, 3, 3, so slots 2 and 3 are raised.
TEST(HintLead, LowestGroupOfOneToFourOrTheLastTwoJokers) {
    struct Lead {
        std::string name;
        std::vector<CardValue> hand;
        SlotMask raised;
    };
    const std::vector<Lead> cases = {
        {"3, 3, 5, joker", {N(3, 1), N(3, 8), N(5), W(17)}, Slots({2, 3})},
        {"the two jokers", {N(16), W(17)}, Slots({0, 1})},
        {"a wild joker counts under its own rank", {W(16), N(15)}, Slots({1})},
        {"five of a rank are passed over", {N(4), N(4), N(4), N(4), N(4), N(9)}, Slots({0})},
        {"a joker and a two", {N(16), N(15)}, Slots({1})},
        {"empty hand", {}, 0},
    };
    for (const auto& c : cases) {
        const auto hand = Sorted(c.hand);
        EXPECT_EQ(HintLead(hand), c.raised) << c.name;
        HintState state;
        // An empty PlayToBeat means leading, so the height is Lead and no candidate list is built;
        // HintReady stays false.
        const auto result = HintPress(state, PlayToBeat{}, hand);
        EXPECT_EQ(result.height, RaiseHeight::Lead) << c.name;
        EXPECT_EQ(result.slots, c.raised) << c.name;
        EXPECT_FALSE(state.HintReady);
    }
}

// The hand here is built already in sorted order, and all its cards are natural.
TEST(CandidateSlots, MissingRanksTakeTheFrontSlotsAndNeverLeaveTheHand) {
    HintRow row{};
    row[kPatternColumn] = ToInt(P::Straight);
    for (int p = 0; p < 5; ++p) row[static_cast<std::size_t>(kFirstPositionColumn + p)] = 5 + p;
    // Only the 7 is in hand: the other four positions take slots 0, 1, 2 and then run out.
    const std::vector<CardValue> hand = {N(16), N(15), N(7)};
    // The 7 matches its own position, and the positions missing from the hand are given the front
    // slots.
    EXPECT_EQ(CandidateSlots(row, 5, hand), Slots({0, 1, 2}));
    // An empty hand yields an empty mask.
    EXPECT_EQ(CandidateSlots(row, 5, {}), 0);
    // Bombs always have length 4 and rockets length 2, whatever count is passed; runs take the
    // count as given.
    EXPECT_EQ(CandidateLength(P::SoftBomb, 1), 4);
    EXPECT_EQ(CandidateLength(P::Rocket, 5), 2);
    EXPECT_EQ(CandidateLength(P::Straight, 5), 5);
}

// The natural cards come first in hand order, then the wild cards in hand order. Slot 1 is not
// raised, so the 9 is left out and four cards are written.
TEST(SelectedCards, NaturalCardsFirstThenWildCards) {
    const std::vector<CardValue> hand = {W(17), N(9), W(5), N(7), N(3)};
    std::array<CardValue, kHandSlots> out{};
    const int n = SelectedCards(hand, Slots({0, 2, 3, 4}), out);
    ASSERT_EQ(n, 4);
    EXPECT_EQ(out[0], N(7));
    EXPECT_EQ(out[1], N(3));
    EXPECT_EQ(out[2], W(17));
    EXPECT_EQ(out[3], W(5));
}

}  // namespace
}  // namespace pellora::rules
