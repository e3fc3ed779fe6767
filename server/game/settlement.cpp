/*
 * Turns a finished deal into gold movements and levels. Settle charges each loser LoserAmount,
 * caps the payment at the gold it holds, and credits the winner with the sum actually paid, while
 * LevelFor and LevelTitle map win and loss counts to a level and its title. Amounts saturate at
 * kMax instead of wrapping.
 */
#include "game/settlement.h"

#include "rules/titles.h"

#include <algorithm>
#include <limits>

namespace pellora::server {
namespace {

// A quarter of the range leaves headroom: owed and a single total are each at most kMax, so owed +
// s.total cannot wrap before std::min caps it.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max() / 4;

std::uint64_t SatMul(std::uint64_t a, std::uint64_t b) {
    // A zero factor returns early, which also keeps kMax / b from dividing by zero; a > kMax / b
    // means a * b would pass kMax.
    if (a == 0 || b == 0) return 0;
    if (a > kMax / b) return kMax;
    return a * b;
}

}  // namespace

std::uint64_t LoserAmount(std::uint64_t stake, int cardsLeft, std::uint64_t multiplier, bool spring,
                          int twosLeft) {
    // A negative card count is taken as 0. For stake 10, 3 cards, multiplier 4, a spring and two
    // twos: 10 x 3 x 4 = 120, then 240, then 480 and 960.
    std::uint64_t amount =
        SatMul(SatMul(stake, static_cast<std::uint64_t>(std::max(cardsLeft, 0))), multiplier);
    if (spring) amount = SatMul(amount, 2);
    for (int i = 0; i < twosLeft; ++i) amount = SatMul(amount, 2);
    return amount;
}

std::array<SeatScore, kSeats> Settle(const DealState& deal, std::uint64_t stake,
                                     const std::array<std::uint64_t, kSeats>& goldBefore) {
    std::array<SeatScore, kSeats> scores{};
    const int winner = deal.Winner();
    std::uint64_t owed = 0;
    std::uint64_t paid = 0;
    for (int seat = 0; seat < kSeats; ++seat) {
        SeatScore& s = scores[static_cast<std::size_t>(seat)];
        s.seat = seat;
        // With no winner (-1), every seat is charged as a loser and nobody is credited.
        s.won = seat == winner;
        s.remaining = deal.Hand(seat);
        s.cardsLeft = static_cast<int>(s.remaining.size());
        s.twosLeft =
            static_cast<int>(std::count_if(s.remaining.begin(), s.remaining.end(), [](CardValue c) {
                // Wild cards never count as twos, whatever rank they carry.
                return !rules::IsWild(c) && rules::CardRank(c) == rules::kTwo;
            }));
        s.spring = !s.won && !deal.HasPlayed(seat);
        const std::uint64_t gold = goldBefore[static_cast<std::size_t>(seat)];
        if (s.won) continue;
        s.total = LoserAmount(stake, s.cardsLeft, deal.Multiplier(), s.spring, s.twosLeft);
        // A loser pays at most its gold, so goldAfter never goes below zero, and the winner gains
        // only what was paid.
        s.final = std::min(s.total, gold);
        s.goldAfter = gold - s.final;
        owed = std::min(owed + s.total, kMax);
        paid += s.final;
    }
    if (winner >= 0) {
        SeatScore& w = scores[static_cast<std::size_t>(winner)];
        w.total = owed;
        w.final = paid;
        w.goldAfter = std::min(goldBefore[static_cast<std::size_t>(winner)] + paid, kMax);
    }
    return scores;
}

int LevelFor(std::uint32_t wins, std::uint32_t losses) {
    // A win counts 2 and a loss 1; the loop climbs while the experience reaches 5 x L x (L - 1) /
    // 2 for the next level L. Three wins and four losses give 10: level 2 needs 5 and level 3
    // needs 15, so the result is 2. It never passes kMaxLevel.
    const std::uint64_t experience = 2ull * wins + losses;
    int level = 1;
    while (level < kMaxLevel) {
        const std::uint64_t next = static_cast<std::uint64_t>(level + 1);
        if (experience < 5 * next * (next - 1) / 2) break;
        ++level;
    }
    return level;
}

const char* LevelTitle(int level) {
    // The level indexes kRankTitles directly, after clamping to 1..kMaxLevel, so a level out of
    // range shows the first or last title.
    return rules::kRankTitles[static_cast<std::size_t>(std::clamp(level, 1, kMaxLevel))].data();
}

}  // namespace pellora::server
