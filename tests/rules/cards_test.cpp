/*
 * Checks the card helpers: how a card value packs four wire bytes and how a card maps to a picture
 * code. Also covered are which codes have a picture, the order of a sorted hand and seats counted
 * from the own seat. The last checks are rank names and whether an image index belongs to the
 * player's used slots. Cards are built with N and W from card_fixtures.h.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "card_fixtures.h"
#include "rules/cards.h"

namespace pellora::rules {
namespace {

using test::N;
using test::W;

// 3 gives 1, the number of its highest set bit.
TEST(BitIndex, OneHotValuesGiveTheirBitNumberAndSmallValuesGiveZero) {
    const std::vector<std::pair<std::uint16_t, int>> cases = {{0, 0}, {1, 0}, {2, 1},      {4, 2},
                                                              {8, 3}, {3, 1}, {0x8000, 15}};
    for (auto [value, expected] : cases) EXPECT_EQ(BitIndex(value), expected) << value;
}

TEST(CardValue, ReadsTheFourWireBytesLeastSignificantFirst) {
    // Byte 0 is the suit mask, byte 1 the rank, byte 2 the wild flag and byte 3 the tag.
    const CardValue v = CardValueFromBytes(0x04, 12, 0x01, 0xA7);
    EXPECT_EQ(SuitMask(v), 4);
    EXPECT_EQ(CardRank(v), 12);
    EXPECT_TRUE(IsWild(v));
    EXPECT_EQ(CardTag(v), 0xA7);
    EXPECT_EQ(v, MakeCardValue(4, 12, true, 0xA7));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(CardByte(v, i), (std::array<int, 4>{0x04, 12, 0x01, 0xA7}[i]));
    }
    // Only the low nibble of byte 2 says wild.
    EXPECT_FALSE(IsWild(CardValueFromBytes(8, 5, 0x10, 0)));
    EXPECT_TRUE(IsWild(CardValueFromBytes(8, 5, 0x11, 0)));
    EXPECT_FALSE(IsWild(CardValueFromBytes(8, 5, 0x03, 0)));
}

// The suit index is the bit number of the mask. Spades (8) has index 3, so rank 14 of spades is 3
// × 16 + 14 = 62, and hearts (4) gives 2 × 16 + 13 = 45. Jokers carry no suit, so their code is
// the bare rank, wild or not.
TEST(CardCode, SuitIndexInTheHighNibbleRankInTheLow) {
    struct Case {
        CardValue card;
        int code;
    };
    const std::vector<Case> cases = {
        {N(14, test::kSpades), 62},
        {N(3, test::kDiamonds), 3},
        {N(15, test::kClubs), 31},
        {N(17), 17},
        {N(16), 16},
        {W(17), 17},
        {N(13, test::kHearts), 45},
    };
    for (const auto& c : cases) EXPECT_EQ(CardCode(c.card), c.code) << std::hex << c.card;
}

TEST(ShowCardValidity, RefusesCodesWithoutAPicture) {
    // Negatives and codes above a byte are refused along with the codes that have no picture.
    for (int code : {0, 1, 2, 32, 33, 34, 48, 49, 50, 66, 64, 80, 81, 82, 127, 128, 255, 300, -1}) {
        EXPECT_FALSE(IsShowableCardCode(code)) << code;
    }
    for (int code : {3, 15, 16, 17, 18, 19, 31, 35, 51, 62, 63}) {
        EXPECT_TRUE(IsShowableCardCode(code)) << code;
    }
    // A suited joker or an out-of-range wire rank must not reach the picture table.
    EXPECT_FALSE(IsShowableCardCode(CardCode(MakeCardValue(8, 17))));
    EXPECT_FALSE(IsShowableCardCode(CardCode(MakeCardValue(8, 200))));
}

TEST(HandOrder, JokersTwosAcesDownToThreesSpadesFirstWithinARank) {
    std::vector<CardValue> hand = {N(5, test::kDiamonds), N(5, test::kSpades), N(17),
                                   N(15, test::kClubs), N(14, test::kHearts)};
    // Jokers come first, then rank 15 before 14 and on down. Within rank 5, spades (8) come before
    // diamonds (1).
    SortHand(hand);
    const std::vector<CardValue> expected = {N(17), N(15, test::kClubs), N(14, test::kHearts),
                                             N(5, test::kSpades), N(5, test::kDiamonds)};
    EXPECT_EQ(hand, expected);

    // Wild flag and tag take no part: equal keys keep their slot order.
    std::vector<CardValue> tied = {MakeCardValue(4, 9, false, 1), MakeCardValue(4, 9, true, 2),
                                   N(16), MakeCardValue(4, 9, false, 3)};
    // The three rank-9 hearts differ only in wild flag and tag, so they sort as equals and keep
    // their order behind the joker.
    SortHand(tied);
    EXPECT_EQ(tied[0], N(16));
    EXPECT_EQ(CardTag(tied[1]), 1);
    EXPECT_EQ(CardTag(tied[2]), 2);
    EXPECT_EQ(CardTag(tied[3]), 3);
}

// The second argument is the own seat as a one-hot mask. With mask 4 the own seat is 2, so seat 0
// lands at (0 − 2 + 4) mod 4 = 2. Every mask, even 0 or 0xFFFF, gives a result from 0 to 3.
TEST(RelativeSeat, CountsFromTheOwnSeatAndStaysInRange) {
    EXPECT_EQ(RelativeSeat(2, 4), 0);
    EXPECT_EQ(RelativeSeat(3, 4), 1);
    EXPECT_EQ(RelativeSeat(0, 4), 2);
    EXPECT_EQ(RelativeSeat(1, 4), 3);
    EXPECT_EQ(RelativeSeat(0, 1), 0);
    for (int seat = 0; seat < 4; ++seat) {
        for (std::uint16_t mask : {0, 1, 2, 4, 8, 16, 0x8000, 0xFFFF}) {
            const int p = RelativeSeat(seat, mask);
            EXPECT_GE(p, 0);
            EXPECT_LE(p, 3);
        }
    }
}

TEST(RankName, NumbersLettersAndJokers) {
    EXPECT_EQ(RankName(3), "3");
    EXPECT_EQ(RankName(10), "10");
    EXPECT_EQ(RankName(11), "J");
    EXPECT_EQ(RankName(14), "A");
    EXPECT_EQ(RankName(15), "2");
    EXPECT_EQ(RankName(16), "小王");
    EXPECT_EQ(RankName(17), "大王");
    // Ranks outside 3 to 17 have no name.
    EXPECT_EQ(RankName(2), "");
    EXPECT_EQ(RankName(18), "");
}

// The slot shape that IsOwnCardImage reads. An unused slot has imageIndex -1.
struct Slot {
    std::uint32_t cardValue = 0;
    std::int16_t imageIndex = -1;
};

TEST(IsOwnCardImage, OnlyUsedSlotsCount) {
    const std::array<Slot, 14> slots = {Slot{N(5), 7}, Slot{N(6), 3}, Slot{N(9), 11}};
    const std::span<const Slot> view(slots);
    // The last argument is how many slots are in use, and only those first slots are searched.
    EXPECT_TRUE(IsOwnCardImage<Slot>(3, view, 3));
    EXPECT_FALSE(IsOwnCardImage<Slot>(11, view, 2));
    EXPECT_FALSE(IsOwnCardImage<Slot>(7, view, 0));
    EXPECT_FALSE(IsOwnCardImage<Slot>(-1, view, 2));
    // With the count clamped to all 14 slots, the unused ones holding -1 are searched too.
    EXPECT_TRUE(IsOwnCardImage<Slot>(-1, view, 99));  // clamped to the 14 slots
}

}  // namespace
}  // namespace pellora::rules
