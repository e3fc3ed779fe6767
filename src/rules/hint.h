#pragma once

// The hint: suggestions of cards to raise, computed on rank counts.
//
// Nothing here touches a window. The routines return which hand slots to raise; the hand code
// lowers and raises the card images (and plays the sound). The table server drives its bots
// with the same routines.

#include <array>
#include <cstdint>
#include <span>

#include "rules/compare.h"
#include "rules/patterns.h"

namespace pellora::rules {

// The candidate table holds 31 rows. Searches stop recording once it is full: the rows are
// filled in priority order (the table's own kind first, then soft bombs, hard bombs, the
// rocket), so what is dropped is the tail of that order. A hand of 14 cards cannot produce
// that many candidates; only oversized input from outside can.
inline constexpr int kHintRows = 31;

using HintRow = std::array<std::int32_t, kRowColumns>;

// Hint state of one turn. Reset to the default value when a turn of this player begins.
struct HintState {
    std::array<HintRow, kHintRows> HintCandidates{};
    std::int16_t HintCount = 0;
    std::int16_t HintCursor = 0;
    bool HintReady = false;
};

// Bit i set: raise hand slot i (slots 0..13).
using SlotMask = std::uint16_t;

constexpr bool SlotRaised(SlotMask mask, int slot) {
    return ((mask >> slot) & 1u) != 0;
}

// How far the raised cards stand: Follow at HandTop - height / 5, Lead at HandTop - 20.
enum class RaiseHeight { Follow, Lead };

enum class HintAction {
    Raise,  // raise `slots` (possibly none) at `height`
    Pass,   // nothing can follow: act as the pass button
};

struct HintPressResult {
    HintAction action = HintAction::Raise;
    SlotMask slots = 0;
    RaiseHeight height = RaiseHeight::Follow;
};

// Hand arguments are the player's hand in slot order (hand order); at most the first
// kHandSlots cards are looked at. Cards with an unknown rank are skipped when counting.

// Lead suggestion: the two jokers when they are the last two cards, else every card of the
// lowest rank held one to four times.
SlotMask HintLead(std::span<const CardValue> hand);

// Rebuilds the candidate list for the play to beat (pattern, card count, table entries).
// Resets HintCount first; leaves HintCursor and HintReady alone.
void HintFollow(HintState& state, PatternCode tablePattern, int tableCount,
                std::span<const std::int32_t> tableCards, std::span<const CardValue> hand);

// Appends every window of d consecutive ranks from firstStart up to lastTop, each taken b
// times, that the counted hand can fill (wild cards in counter 0). `handCount` below
// cardTotal finds nothing.
void HintSearch(HintState& state, PatternCode code, int cardTotal, int b, int d, Rank firstStart,
                Rank lastTop, const RankCounts& counts, int handCount);

// Number of positions of a candidate row: 4 for bombs, 2 for the rocket, else the table's
// card count.
int CandidateLength(PatternCode code, int countToBeat);

// Slots to raise for a candidate: for each position the first unused slot of that rank;
// when none holds it, slot c, c counting the wild cards taken so far from the front of the
// hand (where the hand order puts the jokers). A slot c beyond the hand raises nothing.
SlotMask CandidateSlots(const HintRow& candidate, int length, std::span<const CardValue> hand);

// One press of the hint button after the raised cards have been lowered: the lead hint when
// leading; otherwise builds the candidates once per turn, raises the one under the cursor and
// moves the cursor on, cycling. Pass when there is no candidate.
HintPressResult HintPress(HintState& state, const PlayToBeat& table,
                          std::span<const CardValue> hand);

// The raised cards as the play builder hands them to ClassifyCards: natural cards in slot
// order, then wild cards in slot order. Returns how many were written to `out`.
int SelectedCards(std::span<const CardValue> hand, SlotMask raised,
                  std::array<CardValue, kHandSlots>& out);

}  // namespace pellora::rules
