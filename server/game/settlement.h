#pragma once
// Scoring of a finished deal: who pays what, levels from experience.

#include <array>
#include <cstdint>
#include <vector>

#include "game/deal.h"
#include "rules/titles.h"

namespace pellora::server {

inline constexpr int kMaxLevel = rules::kMaxLevel;

struct SeatScore {
    int seat = 0;
    bool won = false;
    std::vector<CardValue> remaining;  // in hand order
    int cardsLeft = 0;
    int twosLeft = 0;
    bool spring = false;      // lost without having played a card
    std::uint64_t total = 0;  // what the rules ask (losers) or the sum of it (winner)
    std::uint64_t final = 0;  // what actually moves: a loser pays at most its gold
    std::uint64_t goldAfter = 0;
};

// Amount a loser owes: stake x cards left x multiplier, x2 for a spring, x2 per two held.
// Saturates instead of wrapping.
std::uint64_t LoserAmount(std::uint64_t stake, int cardsLeft, std::uint64_t multiplier, bool spring,
                          int twosLeft);

std::array<SeatScore, kSeats> Settle(const DealState& deal, std::uint64_t stake,
                                     const std::array<std::uint64_t, kSeats>& goldBefore);

// Level 1..40 from won and lost deals: experience 2 per win and 1 per loss; level L needs
// 5 x L x (L - 1) / 2 experience.
int LevelFor(std::uint32_t wins, std::uint32_t losses);

// The title shown for a level ("第一级" .. "第四十级"), UTF-8.
const char* LevelTitle(int level);

}  // namespace pellora::server
