#include "rules/patterns.h"

#include <initializer_list>

namespace pellora::rules {
namespace {

// No pattern holds more cards than a pair straight from three to ace.
constexpr std::size_t kLongestPlay = 24;

using Row = InterpretationRow;

constexpr std::int16_t Narrow(int v) {
    return static_cast<std::int16_t>(v);
}

// Wild ranks beyond the fourth have no column; writing them on would overwrite the position
// ranks, so they are left out. The position columns still carry every rank of the play.
void WriteWild(Row& row, int u, Rank r) {
    if (u < kWildColumns) row[static_cast<std::size_t>(kFirstWildColumn + u)] = Narrow(r);
}

void WritePosition(Row& row, int p, Rank r) {
    row[static_cast<std::size_t>(kFirstPositionColumn + p)] = Narrow(r);
}

// Writes a reading in which `wilds` wild cards and `size` positions all stand for rank r.
void WriteGroup(Row& row, PatternCode code, int wilds, int size, Rank r) {
    row[kPatternColumn] = Narrow(ToInt(code));
    for (int u = 0; u < wilds; ++u) WriteWild(row, u, r);
    for (int p = 0; p < size; ++p) WritePosition(row, p, r);
}

void Record(Classification& state, const Row& row) {
    state.Interpretations[static_cast<std::size_t>(state.InterpretationCount)] = row;
    state.InterpretationCount = 1;
}

Row& Slot(Classification& state, int i) {
    return state.Interpretations[static_cast<std::size_t>(i)];
}

// The kind tried for a run, with its size condition and window parameters.
struct RunKind {
    PatternCode code;
    int b;
    int d;
    Rank e;
};

bool RunKindFor(PatternCode code, int n, RunKind& out) {
    switch (code) {
        case PatternCode::Triple:
            if (n != 3) return false;
            out = {code, 3, 1, kTwo};
            return true;
        case PatternCode::PairStraight:
            if (n % 2 != 0 || n <= 5) return false;
            out = {code, 2, n / 2, kAce};
            return true;
        case PatternCode::Straight:
            if (n <= 2 || n > 12) return false;
            out = {code, 1, n, kAce};
            return true;
        default:
            return false;
    }
}

std::int16_t ClassifyRuns(Classification& state, PatternCode patternToBeat, int n,
                          const RankCounts& counts) {
    const bool leading = ToInt(patternToBeat) < 1;
    // When following, only the kind on the table is tried; bombs were settled before.
    const std::initializer_list<PatternCode> leadOrder = {
        PatternCode::Triple, PatternCode::PairStraight, PatternCode::Straight};
    const std::initializer_list<PatternCode> followOrder = {patternToBeat};
    for (PatternCode kind : leading ? leadOrder : followOrder) {
        RunKind run{};
        if (!RunKindFor(kind, n, run)) continue;
        if (state.InterpretationCount > kInterpretationSlots - 1) return 0;
        const bool found = MatchRun(state, run.code, run.b, run.d, run.e, counts);
        if (state.InterpretationCount > kInterpretationSlots - 1) return 0;
        if (found) return Narrow(ToInt(run.code));
    }
    return 0;
}

std::int16_t ClassifyTwo(Classification& state, std::span<const CardValue> cards, int wilds) {
    Row row = state.Interpretations[0];
    if (wilds == 2) {
        // The rocket has no rank of its own: placeholder ranks 1 and 2.
        row[kPatternColumn] = Narrow(ToInt(PatternCode::Rocket));
        WriteWild(row, 0, 1);
        WriteWild(row, 1, 2);
        WritePosition(row, 0, 1);
        WritePosition(row, 1, 2);
    } else if (CardRank(cards[0]) == CardRank(cards[1])) {
        row[kPatternColumn] = Narrow(ToInt(PatternCode::Pair));
        WritePosition(row, 0, CardRank(cards[0]));
        WritePosition(row, 1, CardRank(cards[1]));
    } else if (wilds == 1) {
        const Rank r = IsWild(cards[0]) ? CardRank(cards[1]) : CardRank(cards[0]);
        WriteGroup(row, PatternCode::Pair, 1, 2, r);
    } else {
        return 0;
    }
    Record(state, row);
    return row[kPatternColumn];
}

}  // namespace

bool MatchRun(Classification& state, PatternCode code, int b, int d, Rank e, RankCounts counts) {
    if (b < 1 || d < 1 || b * d > kPositionColumns || e > kBigJoker) return false;
    if (state.InterpretationCount >= kInterpretationSlots) return false;
    const RankCounts saved = counts;
    bool found = false;
    for (Rank s = kLowestRank; s <= e - d + 1; ++s) {
        Row& row = Slot(state, state.InterpretationCount);
        int u = 0;
        int p = 0;
        bool fits = true;
        for (int j = 0; j < d && fits; ++j) {
            const Rank r = s + j;
            auto& have = counts[static_cast<std::size_t>(r)];
            have = Narrow(have - b);
            if (have > 0) {
                fits = false;  // more natural cards of r than the window takes
                break;
            }
            if (have < 0) {
                const int k = -have;
                counts[0] = Narrow(counts[0] + have);
                if (counts[0] < 0) {
                    fits = false;
                    break;
                }
                for (int i = 0; i < k; ++i) WriteWild(row, u + i, r);
                u += k;
                have = 0;
            }
            for (int i = 0; i < b; ++i) WritePosition(row, p + i, r);
            p += b;
        }
        if (fits) {
            row[kPatternColumn] = Narrow(ToInt(code));
            found = true;
            ++state.InterpretationCount;
            if (state.InterpretationCount > kInterpretationSlots - 1) return false;
        }
        counts = saved;
    }
    return found;
}

std::int16_t ClassifyCards(Classification& state, PatternCode patternToBeat,
                           std::span<const CardValue> cards, int handCount) {
    state.InterpretationCount = 0;
    if (cards.empty() || cards.size() > kLongestPlay) return 0;
    const int n = static_cast<int>(cards.size());

    RankCounts counts{};
    for (CardValue card : cards) {
        if (!IsPlayableCard(card)) return 0;
        ++counts[IsWild(card) ? 0 : static_cast<std::size_t>(CardRank(card))];
    }
    const int wilds = counts[0];

    switch (n) {
        case 1: {
            Row row = state.Interpretations[0];
            if (wilds == 1) {
                // A lone wild card is only playable as the very last card, when leading.
                if (handCount > 1 || patternToBeat != PatternCode::None) return 0;
                WriteGroup(row, PatternCode::Single, 1, 1, kLowestRank);
            } else {
                WriteGroup(row, PatternCode::Single, 0, 1, CardRank(cards[0]));
            }
            Record(state, row);
            return row[kPatternColumn];
        }
        case 2:
            return ClassifyTwo(state, cards, wilds);
        case 3: {
            // Every rank that makes a triple is written, but only the lowest one counts.
            for (Rank r = kLowestRank; r <= kTwo; ++r) {
                if (counts[static_cast<std::size_t>(r)] + wilds != 3) continue;
                const int slot = state.InterpretationCount;
                WriteGroup(Slot(state, slot), PatternCode::Triple, wilds, 3, r);
                state.InterpretationCount = 1;
            }
            if (state.InterpretationCount > 0) return ToInt(PatternCode::Triple);
            break;
        }
        case 4:
            for (Rank r = kLowestRank; r <= kTwo; ++r) {
                if (counts[static_cast<std::size_t>(r)] + wilds != 4) continue;
                Row row = state.Interpretations[0];
                const PatternCode bomb = wilds > 0 ? PatternCode::SoftBomb : PatternCode::HardBomb;
                WriteGroup(row, bomb, wilds, 4, r);
                Record(state, row);
                return row[kPatternColumn];
            }
            break;
        default:
            break;
    }
    return ClassifyRuns(state, patternToBeat, n, counts);
}

}  // namespace pellora::rules
