/*
 * Computes hint suggestions from per-rank card counts rather than from the cards themselves.
 * HintPress is the entry point: when leading it returns HintLead's slots; otherwise HintFollow
 * fills the HintState rows once per turn through HintSearch, with the table's own kind first, then
 * soft bombs, hard bombs and the rocket. Each press turns the row under the cursor into hand slots
 * via CandidateLength and CandidateSlots and then advances the cursor. SelectedCards orders the
 * raised cards for classification.
 */
#include "rules/hint.h"

#include <algorithm>

namespace pellora::rules {
namespace {

// A longer span is cut to the 14 hand slots; a shorter one is kept whole.
std::span<const CardValue> HandSlots(std::span<const CardValue> hand) {
    return hand.first(std::min<std::size_t>(hand.size(), kHandSlots));
}

std::size_t Index(Rank r) {
    return static_cast<std::size_t>(r);
}

// Cards of one rank needed per group of the table's kind; 0 for kinds without groups.
int GroupSize(PatternCode code) {
    // Example: a pair straight of six cards gives group size 2, so HintFollow searches 6 / 2 = 3
    // consecutive ranks.
    switch (code) {
        case PatternCode::Single:
        case PatternCode::Straight:
            return 1;
        case PatternCode::Pair:
        case PatternCode::PairStraight:
            return 2;
        case PatternCode::Triple:
            return 3;
        case PatternCode::SoftBomb:
        case PatternCode::HardBomb:
            return 4;
        default:
            return 0;
    }
}

// A wild joker counts both as a wild card and as a joker, so that two jokers of any kind offer
// the rocket.
RankCounts CountHandForFollow(std::span<const CardValue> hand) {
    RankCounts counts{};
    for (CardValue card : hand) {
        if (!IsPlayableCard(card)) continue;
        const Rank r = CardRank(card);
        if (IsWild(card)) {
            ++counts[0];
            if (r == kSmallJoker || r == kBigJoker) ++counts[Index(r)];
        } else {
            ++counts[Index(r)];
        }
    }
    return counts;
}

}  // namespace

SlotMask HintLead(std::span<const CardValue> hand) {
    hand = HandSlots(hand);
    RankCounts counts{};
    for (CardValue card : hand) {
        if (IsPlayableCard(card)) ++counts[Index(CardRank(card))];
    }
    // With exactly two cards left that are both jokers, wild or not, slots 0 and 1 are raised
    // together.
    if (hand.size() == 2 && counts[kSmallJoker] + counts[kBigJoker] == 2) return 0b11;
    // The scan runs upward from 3, so the lowest rank held one to four times wins; here wild cards
    // count under their own rank.
    for (Rank r = kLowestRank; r <= kBigJoker; ++r) {
        const int have = counts[Index(r)];
        if (have < 1 || have > 4) continue;
        SlotMask mask = 0;
        for (std::size_t i = 0; i < hand.size(); ++i) {
            // Example: two 5s in slots 9 and 10 with no 3 or 4 in the hand give mask 1536.
            if (IsPlayableCard(hand[i]) && CardRank(hand[i]) == r) mask |= SlotMask(1u << i);
        }
        return mask;
    }
    return 0;
}

void HintSearch(HintState& state, PatternCode code, int cardTotal, int b, int d, Rank firstStart,
                Rank lastTop, const RankCounts& counts, int handCount) {
    if (handCount < cardTotal) return;
    // This refuses empty windows (a count below the group size gives d = 0) and windows wider than
    // the position columns.
    if (b < 1 || d < 1 || b * d > kPositionColumns) return;
    const int total = b * d;
    // Each start s keeps its top rank s + d - 1 within lastTop; for example, d = 5, firstStart 8
    // and lastTop 14 try starts 8, 9 and 10.
    for (Rank s = firstStart; s <= lastTop - d + 1; ++s) {
        if (state.HintCount >= kHintRows) return;
        // Each start works on a fresh copy of the counts, so wild cards spent on one window are
        // available again for the next.
        RankCounts left = counts;
        // The row is written in place and counted only once the window completes.
        HintRow& row = state.HintCandidates[static_cast<std::size_t>(state.HintCount)];
        int p = 0;
        int u = 0;
        for (int j = 0; j < d; ++j) {
            const Rank r = s + j;
            // Ranks outside the counters (a joker on the table asks for one rank above it)
            // hold no cards.
            if (r < kLowestRank || r > kBigJoker) break;
            auto& have = left[Index(r)];
            if (d == 1 && have == 0) break;  // a group is never made of wild cards alone
            have = static_cast<std::int16_t>(have - b);
            if (have == 0 && code == PatternCode::SoftBomb) break;  // that is a hard bomb
            // A shortfall of k cards is covered from wild counter 0; a hard bomb takes no wild
            // cards, and running out of them abandons the window.
            if (have < 0) {
                if (code == PatternCode::HardBomb) break;
                const int k = -have;
                left[0] = static_cast<std::int16_t>(left[0] + have);
                if (left[0] < 0) break;
                // Only four wild ranks have a column; the positions carry the rest.
                for (int i = 0; i < k; ++i) {
                    if (u + i < kWildColumns) row[Index(kFirstWildColumn + u + i)] = r;
                }
                u += k;
                have = 0;
            }
            // Positions record the rank the group stands for, whether filled by natural or wild
            // cards; for example, b = 2 and d = 3 from 9 give 9, 9, 10, 10, 11, 11.
            for (int i = 0; i < b; ++i) row[Index(kFirstPositionColumn + p + i)] = r;
            p += b;
            if (p == total) {
                row[kPatternColumn] = ToInt(code);
                ++state.HintCount;
            }
        }
    }
}

void HintFollow(HintState& state, PatternCode tablePattern, int tableCount,
                std::span<const std::int32_t> tableCards, std::span<const CardValue> hand) {
    hand = HandSlots(hand);
    state.HintCount = 0;
    const int n = tableCount;
    // Only the first tableCount entries are counted, clamped to the array; a negative count takes
    // none.
    const auto table = tableCards.first(
        static_cast<std::size_t>(std::clamp<int>(n, 0, static_cast<int>(tableCards.size()))));
    const int g = GroupSize(tablePattern);
    const int handCount = static_cast<int>(hand.size());

    RankCounts tableCounts{};
    for (std::int32_t entry : table) {
        const Rank r = TableCardRank(entry);
        if (r >= kLowestRank && r <= kBigJoker) ++tableCounts[Index(r)];
    }
    // One above the lowest group of the table's size: for a straight its lowest card, for a
    // pair, triple or bomb its rank. A table without such a group offers nothing of its kind.
    Rank start = 0;
    // Example: a table pair of 9s gives start 10; a table straight 5..9 has each count 1, so start
    // is 6.
    for (Rank r = kLowestRank; r <= kBigJoker && g > 0; ++r) {
        if (tableCounts[Index(r)] == g) {
            start = r + 1;
            break;
        }
    }
    const bool sameKind = g > 0 && start > 0;
    const Rank first = tableCards.empty() ? 0 : TableCardRank(tableCards[0]);

    const RankCounts counts = CountHandForFollow(hand);
    const int code = ToInt(tablePattern);

    if (tablePattern == PatternCode::Single || tablePattern == PatternCode::Pair) {
        // A table two cannot be followed by its own kind; otherwise only the rank one above the
        // table is searched, as BeatsPlay demands.
        if (first != kTwo && sameKind) {
            const Rank top = first + 1;
            HintSearch(state, tablePattern, n, g, n / g, start, top, counts, handCount);
            // Twos get their own search unless start is already the two, as on an ace, so they are
            // not offered twice.
            if (start < kTwo)
                HintSearch(state, tablePattern, n, g, n / g, kTwo, kTwo, counts, handCount);
        }
    } else if (code > 2 && code <= ToInt(PatternCode::HardBomb) && sameKind) {
        // Runs top out at the ace, so a two never joins a straight, while triples and bombs may go
        // up to the two.
        const Rank top =
            (tablePattern == PatternCode::Straight || tablePattern == PatternCode::PairStraight)
                ? kAce
                : kTwo;
        HintSearch(state, tablePattern, n, g, n / g, start, top, counts, handCount);
    }
    // Soft bombs are offered over lower codes, hard bombs also over a soft bomb, and the rocket
    // over anything up to a hard bomb, matching BeatsPlay.
    if (code < ToInt(PatternCode::SoftBomb)) {
        HintSearch(state, PatternCode::SoftBomb, 4, 4, 1, kLowestRank, kTwo, counts, handCount);
    }
    if (code <= ToInt(PatternCode::SoftBomb)) {
        HintSearch(state, PatternCode::HardBomb, 4, 4, 1, kLowestRank, kTwo, counts, handCount);
    }
    // The rocket does not go through HintSearch, so it checks the joker counters and a free row
    // itself.
    if (code <= ToInt(PatternCode::HardBomb) && counts[kSmallJoker] + counts[kBigJoker] == 2 &&
        state.HintCount < kHintRows) {
        HintRow& row = state.HintCandidates[static_cast<std::size_t>(state.HintCount)];
        row[kPatternColumn] = ToInt(PatternCode::Rocket);
        row[kFirstPositionColumn] = kSmallJoker;
        row[kFirstPositionColumn + 1] = kBigJoker;
        ++state.HintCount;
    }
}

int CandidateLength(PatternCode code, int countToBeat) {
    switch (code) {
        case PatternCode::SoftBomb:
        case PatternCode::HardBomb:
            return 4;
        case PatternCode::Rocket:
            return 2;
        default:
            // The table's own kind takes its card count; any other code from soft bomb upward
            // gives 0 positions.
            return ToInt(code) < ToInt(PatternCode::SoftBomb) ? countToBeat : 0;
    }
}

SlotMask CandidateSlots(const HintRow& candidate, int length, std::span<const CardValue> hand) {
    hand = HandSlots(hand);
    const int used = static_cast<int>(hand.size());
    length = std::clamp(length, 0, kPositionColumns);
    SlotMask marked = 0;
    int c = 0;
    // Each position claims the first unmarked slot of its rank, so two positions of one rank take
    // two different slots.
    for (int k = 0; k < length; ++k) {
        const Rank t = candidate[Index(kFirstPositionColumn + k)];
        int found = -1;
        for (int i = 0; i < used; ++i) {
            if (!SlotRaised(marked, i) && CardRank(hand[Index(i)]) == t) {
                found = i;
                break;
            }
        }
        if (found >= 0) {
            marked |= SlotMask(1u << found);
            // Example: for positions 7, 7 with one natural 7 in slot 5 and wild cards at the
            // front, slot 5 is marked, then slot 0 as a fallback, and c becomes 1.
            if (IsWild(hand[Index(found)])) ++c;
        } else {
            if (c < used) marked |= SlotMask(1u << c);
            ++c;
        }
    }
    return marked;
}

HintPressResult HintPress(HintState& state, const PlayToBeat& table,
                          std::span<const CardValue> hand) {
    if (table.PatternToBeat == PatternCode::None) {
        return {HintAction::Raise, HintLead(hand), RaiseHeight::Lead};
    }
    // Candidates are built on the first press only, so HintReady must be cleared when the turn
    // begins or stale rows are reused.
    if (!state.HintReady) {
        HintFollow(state, table.PatternToBeat, table.CountToBeat, table.CardsToBeat, hand);
        state.HintReady = true;
    }
    if (state.HintCount == 0) return {HintAction::Pass, 0, RaiseHeight::Follow};

    HintPressResult result{HintAction::Raise, 0, RaiseHeight::Follow};
    if (state.HintCursor >= 0 && state.HintCursor < state.HintCount) {
        const HintRow& row = state.HintCandidates[static_cast<std::size_t>(state.HintCursor)];
        const int length =
            CandidateLength(static_cast<PatternCode>(row[kPatternColumn]), table.CountToBeat);
        result.slots = CandidateSlots(row, length, hand);
    }
    // Example: with three candidates, cursor 2 moves to 0; a negative remainder is lifted into
    // range by adding HintCount.
    const int next = (state.HintCursor + 1) % state.HintCount;
    state.HintCursor = static_cast<std::int16_t>(next < 0 ? next + state.HintCount : next);
    return result;
}

int SelectedCards(std::span<const CardValue> hand, SlotMask raised,
                  std::array<CardValue, kHandSlots>& out) {
    hand = HandSlots(hand);
    int n = 0;
    // Pass 0 copies the raised natural cards and pass 1 the raised wild cards; n never exceeds the
    // 14 entries of out.
    for (int pass = 0; pass < 2; ++pass) {
        const bool wanted = pass == 1;
        for (std::size_t i = 0; i < hand.size(); ++i) {
            if (SlotRaised(raised, static_cast<int>(i)) && IsWild(hand[i]) == wanted) {
                out[static_cast<std::size_t>(n++)] = hand[i];
            }
        }
    }
    return n;
}

}  // namespace pellora::rules
