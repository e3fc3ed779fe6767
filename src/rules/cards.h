#pragma once

// Card values, picture codes and the hand order.
//
// A card travels and is stored as a 32-bit record, least significant byte first:
// suit mask, rank, wild flag, opaque tag. Every helper here is a pure function so that
// the client and the table server read cards the same way.

#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>

namespace pellora::rules {

using CardValue = std::uint32_t;
using Rank = int;

inline constexpr int kHandSlots = 14;
inline constexpr int kRankCounters = 18;  // counter 0 = wild cards, 3..17 = ranks

inline constexpr Rank kLowestRank = 3;
inline constexpr Rank kJack = 11;
inline constexpr Rank kQueen = 12;
inline constexpr Rank kKing = 13;
inline constexpr Rank kAce = 14;
inline constexpr Rank kTwo = 15;
inline constexpr Rank kSmallJoker = 16;
inline constexpr Rank kBigJoker = 17;

inline constexpr int kCardBackCode = 18;
inline constexpr int kCardPictureCodes = 64;  // picture table size, indexed by card code

constexpr CardValue MakeCardValue(std::uint8_t suitMask, std::uint8_t rank, bool wild = false,
                                  std::uint8_t tag = 0) {
    return CardValue{suitMask} | (CardValue{rank} << 8) | (CardValue{wild ? 1u : 0u} << 16) |
           (CardValue{tag} << 24);
}

// Wire form: four bytes, least significant first.
constexpr CardValue CardValueFromBytes(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2,
                                       std::uint8_t b3) {
    return CardValue{b0} | (CardValue{b1} << 8) | (CardValue{b2} << 16) | (CardValue{b3} << 24);
}
constexpr std::uint8_t CardByte(CardValue v, int index) {
    return static_cast<std::uint8_t>(v >> (8 * index));
}

constexpr std::uint8_t SuitMask(CardValue v) {
    return static_cast<std::uint8_t>(v & 0x0Fu);
}
constexpr Rank CardRank(CardValue v) {
    return static_cast<Rank>((v >> 8) & 0xFFu);
}
constexpr bool IsWild(CardValue v) {
    return ((v >> 16) & 0x0Fu) == 1u;
}
constexpr std::uint8_t CardTag(CardValue v) {
    return CardByte(v, 3);
}
// Rank first, then suit mask; the wild flag and the tag take no part.
constexpr std::uint16_t OrderKey(CardValue v) {
    return static_cast<std::uint16_t>(v & 0xFFFFu);
}

// One-hot value to bit number; anything below 2 gives 0.
constexpr std::uint8_t BitIndex(std::uint16_t v) {
    std::uint8_t n = 0;
    while (v > 1) {
        v /= 2;
        ++n;
    }
    return n;
}

constexpr int SuitIndex(CardValue v) {
    return BitIndex(SuitMask(v));
}

// Picture code: suit index in the high nibble, rank in the low one. Not reduced to a byte, so
// a wire rank that would wrap around is still caught by IsShowableCardCode.
constexpr int CardCode(CardValue v) {
    return SuitIndex(v) * 16 + CardRank(v);
}

// A card that the rules can reason about: a known rank and at most one suit bit. Ranks and
// suit masks come from the wire, so everything else is refused before it indexes anything.
constexpr bool IsPlayableCard(CardValue v) {
    const Rank r = CardRank(v);
    const std::uint8_t s = SuitMask(v);
    return r >= kLowestRank && r <= kBigJoker && (s & (s - 1)) == 0;
}

// The picture validity test applied before a card picture is shown. Codes 64..127 would
// pass the rank-nibble test but lie beyond the picture table, so they are refused as well.
constexpr bool IsShowableCardCode(int code) {
    if (code < 0 || code >= kCardPictureCodes) return false;
    const int rankNibble = code % 16;
    const int suitNibble = code / 16;
    return rankNibble >= 3 || suitNibble == 1;
}

// Absolute seat (0..3) to table position, 0 being the own seat. Always 0..3, even for a seat
// mask with a bit above bit 3.
constexpr int RelativeSeat(int seat, std::uint16_t ownSeatMask) {
    const int d = (seat - static_cast<int>(BitIndex(ownSeatMask))) % 4;
    return d < 0 ? d + 4 : d;
}

constexpr bool HandOrderBefore(CardValue a, CardValue b) {
    return OrderKey(a) > OrderKey(b);
}

// Descending order key: jokers, twos, aces .. threes; spades, hearts, clubs, diamonds within a
// rank. Stable, so equal cards keep their slots.
inline void SortHand(std::span<CardValue> hand) {
    std::stable_sort(hand.begin(), hand.end(), HandOrderBefore);
}

// Rank name as shown to the user in the choice of readings; empty for an unknown rank.
std::string_view RankName(Rank r);

// True when some used slot of the own hand shows the given image. Works on any slot record
// with an `imageIndex` member; slots at and beyond cardCount are not in use.
template <typename Slot>
bool IsOwnCardImage(std::int16_t imageIndex, std::span<const Slot> handSlots, int cardCount) {
    const int used = std::clamp(cardCount, 0, static_cast<int>(handSlots.size()));
    for (int i = 0; i < used; ++i) {
        if (handSlots[static_cast<std::size_t>(i)].imageIndex == imageIndex) return true;
    }
    return false;
}

}  // namespace pellora::rules
