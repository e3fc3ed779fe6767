// Cost of the card rules on a full hand: classifying every selection a player could raise, and
// building the hint candidates for every kind of play that can lie on the table.

#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "rules/compare.h"
#include "rules/hint.h"
#include "rules/patterns.h"

namespace {

using namespace pellora::rules;

constexpr int kSubsets = (1 << kHandSlots) - 1;  // 16383 non-empty selections

CardValue Natural(Rank r, std::uint8_t suit = 8) {
    return MakeCardValue(r >= kSmallJoker ? 0 : suit, static_cast<std::uint8_t>(r));
}
CardValue Wild(Rank r) {
    return MakeCardValue(0, static_cast<std::uint8_t>(r), true);
}

// Fourteen cards with both jokers wild: room for runs, pair runs, a triple and bombs.
std::vector<CardValue> BenchHand() {
    std::vector<CardValue> hand = {Wild(17),      Wild(16),      Natural(15), Natural(14),
                                   Natural(13),   Natural(12),   Natural(10), Natural(9, 8),
                                   Natural(9, 4), Natural(9, 2), Natural(8),  Natural(7),
                                   Natural(5, 8), Natural(5, 1)};
    SortHand(hand);
    return hand;
}

// Every selection, laid out as the play builder passes it (natural cards first).
struct Selections {
    std::vector<CardValue> cards;
    std::vector<std::uint32_t> offset;  // selection i is cards[offset[i] .. offset[i + 1])
};

Selections AllSelections(const std::vector<CardValue>& hand) {
    Selections s;
    s.offset.push_back(0);
    for (int mask = 1; mask <= kSubsets; ++mask) {
        std::array<CardValue, kHandSlots> picked{};
        const int n = SelectedCards(hand, static_cast<SlotMask>(mask), picked);
        s.cards.insert(s.cards.end(), picked.begin(), picked.begin() + n);
        s.offset.push_back(static_cast<std::uint32_t>(s.cards.size()));
    }
    return s;
}

void BM_ClassifyEverySelection(benchmark::State& state) {
    const auto toBeat = static_cast<PatternCode>(state.range(0));
    const auto hand = BenchHand();
    const auto selections = AllSelections(hand);
    const std::span<const CardValue> all(selections.cards);
    Classification result;
    int legal = 0;
    for (auto _ : state) {
        legal = 0;
        for (int i = 0; i < kSubsets; ++i) {
            const auto cards =
                all.subspan(selections.offset[i], selections.offset[i + 1] - selections.offset[i]);
            legal += ClassifyCards(result, toBeat, cards, kHandSlots) != 0;
        }
        benchmark::DoNotOptimize(legal);
        benchmark::ClobberMemory();
    }
    state.counters["legal"] = legal;
    state.counters["per_classify"] = benchmark::Counter(
        kSubsets, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ClassifyEverySelection)
    ->ArgName("toBeat")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Arg(4)
    ->Arg(5)
    ->Arg(10)
    ->Arg(11)
    ->Arg(12)
    ->Unit(benchmark::kMicrosecond);

PlayToBeat Group(PatternCode code, Rank rank, int size, int groups = 1, int perRank = 0) {
    PlayToBeat t;
    t.PatternToBeat = code;
    const int each = perRank > 0 ? perRank : size;
    t.CountToBeat = static_cast<std::int16_t>(each * groups);
    int k = 0;
    for (int g = 0; g < groups; ++g) {
        for (int i = 0; i < each; ++i)
            t.CardsToBeat[static_cast<std::size_t>(k++)] = TableCardEntry(rank + g, 1);
    }
    return t;
}

// Every play that can lie on the table: singles and pairs of every rank, straights and pair
// straights of every length and start, triples, both bombs of every rank, the rocket.
std::vector<PlayToBeat> EveryTablePlay() {
    std::vector<PlayToBeat> plays;
    for (Rank r = kLowestRank; r <= kBigJoker; ++r)
        plays.push_back(Group(PatternCode::Single, r, 1));
    for (Rank r = kLowestRank; r <= kBigJoker; ++r) plays.push_back(Group(PatternCode::Pair, r, 2));
    for (int d = 3; d <= 12; ++d) {
        for (Rank s = kLowestRank; s + d - 1 <= kAce; ++s) {
            plays.push_back(Group(PatternCode::Straight, s, 1, d, 1));
            plays.push_back(Group(PatternCode::PairStraight, s, 2, d, 2));
        }
    }
    for (Rank r = kLowestRank; r <= kTwo; ++r) {
        plays.push_back(Group(PatternCode::Triple, r, 3));
        plays.push_back(Group(PatternCode::SoftBomb, r, 4));
        plays.push_back(Group(PatternCode::HardBomb, r, 4));
    }
    PlayToBeat rocket;
    rocket.PatternToBeat = PatternCode::Rocket;
    rocket.CountToBeat = 2;
    rocket.CardsToBeat[0] = TableCardEntry(16);
    rocket.CardsToBeat[1] = TableCardEntry(17);
    plays.push_back(rocket);
    return plays;
}

void BM_HintFollowEveryTablePlay(benchmark::State& state) {
    const auto hand = BenchHand();
    const auto plays = EveryTablePlay();
    HintState hint;
    int candidates = 0;
    for (auto _ : state) {
        candidates = 0;
        for (const auto& t : plays) {
            HintFollow(hint, t.PatternToBeat, t.CountToBeat, t.CardsToBeat, hand);
            candidates += hint.HintCount;
        }
        benchmark::DoNotOptimize(candidates);
        benchmark::ClobberMemory();
    }
    state.counters["table_plays"] = static_cast<double>(plays.size());
    state.counters["candidates"] = candidates;
    state.counters["per_hint"] = benchmark::Counter(
        static_cast<double>(plays.size()),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_HintFollowEveryTablePlay)->Unit(benchmark::kMicrosecond);

// A whole hint press cycle as the hand code drives it: build once, then raise each candidate.
void BM_HintPressCycle(benchmark::State& state) {
    const auto hand = BenchHand();
    const auto plays = EveryTablePlay();
    int raised = 0;
    for (auto _ : state) {
        for (const auto& t : plays) {
            HintState hint;
            do {
                raised += HintPress(hint, t, hand).slots != 0;
            } while (hint.HintCursor != 0);
        }
        benchmark::DoNotOptimize(raised);
    }
}
BENCHMARK(BM_HintPressCycle)->Unit(benchmark::kMicrosecond);

}  // namespace
