/*
 * Property tests that replay seeded random hands through the rule functions. Generator makes
 * sorted hands, mostly of valid cards from a narrow rank band, with wild cards and occasional
 * malformed cards. The first test picks a random non-empty set of raised slots and gathers the
 * cards with SelectedCards. It classifies them against a random table code, checks every reading
 * with CheckReading, and calls PlayAllowed on each reading. The second test presses the hint three
 * times against random tables and checks the table bounds and the raised slots. Both tests also
 * require that the interesting paths were reached often enough.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

#include "card_fixtures.h"
#include "rules/compare.h"
#include "rules/hint.h"
#include "rules/patterns.h"

namespace pellora::rules {
namespace {

using P = PatternCode;

// Seeded and bounded: the same sets on every run.
constexpr std::uint32_t kSeed = 20261213;
// Number of rounds for the classification test; the hint test runs a quarter of them.
constexpr int kRounds = 40000;

struct Generator {
    std::mt19937 rng{kSeed};

    // Both bounds are inclusive. Every draw uses the same engine, so a run repeats only if the
    // calls happen in the same order.
    int Uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
    // Draws 0 to 99, so Chance(18) is true on 18 of the 100 values.
    bool Chance(int percent) { return Uniform(0, 99) < percent; }

    // Mostly sensible cards from a narrow rank band (so that runs and bombs occur), some wild
    // cards, and now and then a card that no server should send.
    CardValue Card(int lowRank, int highRank) {
        // About 2% of cards have a rank of 0 to 2 or 18 to 255, with a single-bit suit and
        // sometimes the wild flag.
        if (Chance(2)) {
            const int rank = Chance(50) ? Uniform(0, 2) : Uniform(18, 255);
            return MakeCardValue(static_cast<std::uint8_t>(1u << Uniform(0, 3)),
                                 static_cast<std::uint8_t>(rank), Chance(30));
        }
        // About 1% have rank 7 and a suit with bits 0 and 1 always set, so at least two bits.
        if (Chance(1)) {
            return MakeCardValue(static_cast<std::uint8_t>(Uniform(0, 15) | 3), 7, false);
        }
        // The others are in-band cards: 18% wild, jokers with suit 0 and other ranks with one suit
        // bit. The last byte is a random value.
        const bool wild = Chance(18);
        const int rank = Uniform(lowRank, highRank);
        const auto suit = rank >= kSmallJoker ? 0 : static_cast<std::uint8_t>(1u << Uniform(0, 3));
        return MakeCardValue(suit, static_cast<std::uint8_t>(rank), wild,
                             static_cast<std::uint8_t>(Uniform(0, 255)));
    }

    // The band starts at 3 to 15 and is 2 to 14 ranks wide, capped at 17. With low = 15 the band
    // is 15 to 17. Hands hold 1 to kHandSlots cards and are sorted like real hands.
    std::vector<CardValue> Hand() {
        const int low = Uniform(3, 15);
        const int high = std::min(17, low + Uniform(2, 14));
        std::vector<CardValue> hand(static_cast<std::size_t>(Uniform(1, kHandSlots)));
        for (auto& card : hand) card = Card(low, high);
        SortHand(hand);
        return hand;
    }

    // In 2% of draws any integer from -3 to 20 is cast into a code, including values not in the
    // list. Otherwise a listed code is picked, with 0 drawn three times as often as each other
    // code.
    P Pattern() {
        static constexpr std::array<int, 11> kCodes = {0, 0, 0, 1, 2, 3, 4, 5, 10, 11, 12};
        return Chance(2) ? static_cast<P>(Uniform(-3, 20))
                         : static_cast<P>(kCodes[static_cast<std::size_t>(Uniform(0, 10))]);
    }
};

bool AllPlayable(const std::vector<CardValue>& cards) {
    return std::all_of(cards.begin(), cards.end(), IsPlayableCard);
}

// Every reading must account for each selected card exactly once: the natural ranks are among
// the positions, and what is left over is exactly the wild cards, whose columns name those
// ranks from the lowest up.
void CheckReading(const InterpretationRow& row, const std::vector<CardValue>& cards) {
    // Positions are read for as many columns as there are cards, and they must be sorted.
    const int n = static_cast<int>(cards.size());
    std::vector<Rank> positions;
    for (int p = 0; p < n; ++p) positions.push_back(PositionRank(row, p));
    ASSERT_TRUE(std::is_sorted(positions.begin(), positions.end()));

    // Each natural card removes one matching position, and the positions left over must equal the
    // number of wild cards. For 5, 6, wild, wild read as 3..6, removing 5 and 6 leaves 3 and 4 for
    // the two wild cards.
    std::vector<Rank> rest = positions;
    int wilds = 0;
    for (CardValue card : cards) {
        if (IsWild(card)) {
            ++wilds;
            continue;
        }
        const auto it = std::find(rest.begin(), rest.end(), CardRank(card));
        ASSERT_NE(it, rest.end()) << "natural rank " << CardRank(card) << " has no position";
        rest.erase(it);
    }
    ASSERT_EQ(static_cast<int>(rest.size()), wilds);

    const P code = RowPattern(row);
    // When a pair's two cards have the same rank byte, such as a 9 and a wild 9, the wild column
    // is not checked, as the pattern tests expect.
    const bool pairOfOneRankByte = code == P::Pair && CardRank(cards[0]) == CardRank(cards[1]);
    if (!pairOfOneRankByte) {
        // Only the first kWildColumns wild cards have a column, and they must name the leftover
        // ranks from lowest up.
        for (int u = 0; u < std::min(wilds, kWildColumns); ++u) {
            ASSERT_EQ(WildRank(row, u), rest[static_cast<std::size_t>(u)]) << "wild " << u;
        }
    }

    // Runs need at least three ranks of b cards each, consecutive and topping out at the ace.
    // Groups share one rank no higher than the two. Hard bombs contain no wild card and soft bombs
    // at least one, and a two-card reading is a rocket exactly when both cards are wild.
    switch (code) {
        case P::Single:
            ASSERT_EQ(n, 1);
            break;
        case P::Pair:
        case P::Rocket:
            ASSERT_EQ(n, 2);
            ASSERT_EQ(code == P::Rocket, wilds == 2);
            break;
        case P::Straight:
        case P::PairStraight: {
            const int b = code == P::Straight ? 1 : 2;
            ASSERT_EQ(n % b, 0);
            ASSERT_GE(n / b, 3);
            for (int p = 0; p < n; ++p) {
                ASSERT_EQ(positions[static_cast<std::size_t>(p)], positions[0] + p / b);
            }
            ASSERT_LE(positions.back(), kAce);
            break;
        }
        case P::Triple:
        case P::SoftBomb:
        case P::HardBomb:
            ASSERT_EQ(n, code == P::Triple ? 3 : 4);
            ASSERT_EQ(positions.front(), positions.back());
            ASSERT_LE(positions.front(), kTwo);
            if (code == P::HardBomb) {
                ASSERT_EQ(wilds, 0);
            }
            if (code == P::SoftBomb) {
                ASSERT_GT(wilds, 0);
            }
            break;
        default:
            FAIL() << "unknown pattern " << ToInt(code);
    }
}

TEST(ClassifyCardsProperty, EveryReadingUsesEachCardOnceAndStaysInTheTable) {
    Generator gen;
    int classified = 0;
    int severalReadings = 0;
    for (int round = 0; round < kRounds; ++round) {
        const auto hand = gen.Hand();
        // The mask ranges over 1 to 2^size - 1, so at least one hand slot is raised.
        const SlotMask raised =
            static_cast<SlotMask>(gen.Uniform(1, (1 << static_cast<int>(hand.size())) - 1));
        std::array<CardValue, kHandSlots> picked{};
        const int n = SelectedCards(hand, raised, picked);
        const std::vector<CardValue> cards(picked.begin(), picked.begin() + n);
        const P toBeat = gen.Pattern();

        Classification state;
        const auto result = ClassifyCards(state, toBeat, cards, static_cast<int>(hand.size()));
        SCOPED_TRACE(::testing::Message() << "round " << round);
        // The count stays within bounds even when the set is rejected.
        ASSERT_GE(state.InterpretationCount, 0);
        ASSERT_LE(state.InterpretationCount, kInterpretationSlots);
        if (result == 0) continue;

        ASSERT_TRUE(AllPlayable(cards));
        ASSERT_GE(state.InterpretationCount, 1);
        // An accepted set never uses the last slot, since a reading there rejects the set.
        ASSERT_LT(state.InterpretationCount, kInterpretationSlots);
        // The return value is the pattern column of the first reading.
        ASSERT_EQ(result, state.Interpretations[0][kPatternColumn]);
        for (int i = 0; i < state.InterpretationCount; ++i) {
            SCOPED_TRACE(::testing::Message() << "reading " << i);
            CheckReading(state.Interpretations[static_cast<std::size_t>(i)], cards);
            // The result of PlayAllowed is discarded. This checks only that the call completes for
            // every table code at or above 1, including codes outside the list.
            if (ToInt(toBeat) >= 1) {
                // The verdict for a reading exists for every code the wire can carry.
                PlayToBeat table;
                table.PatternToBeat = toBeat;
                table.CountToBeat = static_cast<std::int16_t>(n);
                (void)PlayAllowed(state.Interpretations[static_cast<std::size_t>(i)], n, table);
            }
        }
        ++classified;
        if (state.InterpretationCount > 1) ++severalReadings;
    }
    // The generator must actually reach the interesting paths.
    EXPECT_GT(classified, kRounds / 10);
    EXPECT_GT(severalReadings, 100);
}

TEST(HintProperty, CandidatesStayInTheTableAndRaiseOnlyHandSlots) {
    Generator gen;
    int offered = 0;
    for (int round = 0; round < kRounds / 4; ++round) {
        const auto hand = gen.Hand();
        PlayToBeat table;
        table.PatternToBeat = gen.Pattern();
        // Counts up to 40 and 10% raw random entries feed lengths and ranks the hint code must
        // bound on its own.
        table.CountToBeat = static_cast<std::int16_t>(gen.Uniform(0, 40));
        for (auto& entry : table.CardsToBeat) {
            entry = gen.Chance(90) ? TableCardEntry(gen.Uniform(3, 17), 1)
                                   : static_cast<std::int32_t>(gen.rng());
        }
        // inHand has one bit for each card in the hand.
        const SlotMask inHand = static_cast<SlotMask>((1u << hand.size()) - 1);

        HintState state;
        // Three presses cover the first build of the list and two later presses on the same state.
        for (int press = 0; press < 3; ++press) {
            const auto result = HintPress(state, table, hand);
            ASSERT_LE(state.HintCount, kHintRows);
            // No press may raise a slot beyond the hand.
            ASSERT_EQ(result.slots & ~inHand, 0);
            if (result.action == HintAction::Pass) {
                ASSERT_EQ(state.HintCount, 0);
            }
        }
        offered += state.HintCount;
    }
    EXPECT_GT(offered, 0);
}

}  // namespace
}  // namespace pellora::rules
