/*
 * Picks among candidate moves by playing each one out in sampled deals. The cards the bot cannot
 * see are shuffled into a world of hands of the known sizes plus the deck. Each candidate is
 * played from a copy of that same world, then every seat continues with the plain ChooseBotPlay
 * inside SimDeal until someone wins. Outcome scores each finish for the bot, scores add up per
 * move across worlds, and the index of the highest total is returned. Because all moves share each
 * world, differences in total come from the move rather than the deal.
 */
#include "game/bot_search.h"

#include <algorithm>
#include <random>

#include "game/bot.h"
#include "game/settlement.h"

namespace pellora::server {
namespace {

// A deal out of which the bot's guesses are played: the rules of DealState on plain values,
// without its checks (every move comes from the rules' own choices).
struct SimDeal {
    std::array<std::vector<CardValue>, kSeats> hands;
    std::vector<CardValue> deck;
    // Whether each seat has played yet; Outcome passes the negation to LoserAmount.
    std::array<bool, kSeats> played{};
    rules::PlayToBeat table;
    int turn = 0;
    int lastPlayer = 0;
    int passes = 0;
    int winner = -1;
    std::uint64_t multiplier = 1;

    // Removes each played card by exact value, which is why every simulated card carries a
    // distinct tag. The multiplier doubles for a soft bomb and quadruples for a hard bomb or
    // rocket, up to kMultiplierCap, so 2 followed by a rocket gives 8. An emptied hand sets the
    // winner and leaves the turn unchanged.
    void Play(int seat, const PlayChoice& choice) {
        auto& hand = hands[static_cast<std::size_t>(seat)];
        for (CardValue card : choice.cards) {
            const auto it = std::find(hand.begin(), hand.end(), card);
            if (it != hand.end()) hand.erase(it);
        }
        played[static_cast<std::size_t>(seat)] = true;
        if (choice.pattern == PatternCode::SoftBomb) multiplier *= 2;
        if (choice.pattern == PatternCode::HardBomb || choice.pattern == PatternCode::Rocket) {
            multiplier *= 4;
        }
        multiplier = std::min<std::uint64_t>(multiplier, kMultiplierCap);
        table = {};
        table.PatternToBeat = choice.pattern;
        table.CountToBeat = static_cast<std::int16_t>(choice.cards.size());
        // Only as many ranks as CardsToBeat holds are copied.
        for (std::size_t p = 0; p < choice.cards.size() && p < table.CardsToBeat.size(); ++p) {
            table.CardsToBeat[p] = rules::TableCardEntry(choice.ranks[p]);
        }
        lastPlayer = seat;
        passes = 0;
        if (hand.empty()) {
            winner = seat;
            return;
        }
        turn = (seat + 1) % kSeats;
    }

    // kSeats-1 passes in a row mean everyone else passed. The table is then cleared and the last
    // player leads again, first drawing the deck's back card if any, and the hand is re-sorted.
    void Pass(int seat) {
        if (++passes < kSeats - 1) {
            turn = (seat + 1) % kSeats;
            return;
        }
        table = {};
        passes = 0;
        turn = lastPlayer;
        if (!deck.empty()) {
            auto& hand = hands[static_cast<std::size_t>(lastPlayer)];
            hand.push_back(deck.back());
            deck.pop_back();
            rules::SortHand(hand);
        }
    }
};

// The outcome for `seat` in base stakes, with a won deal also counted on its own: winning is
// what the players at the table see first.
double Outcome(const SimDeal& deal, int seat) {
    constexpr std::uint64_t kMultiplierSeen = 16;  // beyond this a guess says little
    const std::uint64_t m = std::min(deal.multiplier, kMultiplierSeen);
    auto owes = [&](int s) {
        const auto& hand = deal.hands[static_cast<std::size_t>(s)];
        const int twos = static_cast<int>(std::count_if(hand.begin(), hand.end(), [](CardValue c) {
            return !rules::IsWild(c) && rules::CardRank(c) == rules::kTwo;
        }));
        // Charges the seat at base 1 for its remaining cards, the capped multiplier, whether it
        // never played, and its count of natural twos.
        return static_cast<double>(LoserAmount(1, static_cast<int>(hand.size()), m,
                                               !deal.played[static_cast<std::size_t>(s)], twos));
    };
    // The winner scores what every other seat owes plus a fixed 20. A deal cut off without a
    // winner scores the bot as a loser by its own cards.
    if (deal.winner == seat) {
        double sum = 0;
        for (int s = 0; s < kSeats; ++s) {
            if (s != seat) sum += owes(s);
        }
        return sum + 20;
    }
    return -owes(seat);
}

}  // namespace

std::size_t ChooseBySimulation(const BotView& view,
                               const std::vector<std::optional<PlayChoice>>& moves, int worlds,
                               std::uint64_t seed) {
    // With fewer than two moves there is nothing to compare, so index 0 is returned without
    // simulating.
    if (moves.size() < 2) return 0;
    const int me = view.seat;
    // The cards the bot cannot see.
    std::vector<CardValue> pool;
    {
        // Starts from the ranks already played plus the bot's own hand, with all wild cards
        // counted under index 0. Walking a fresh deck, each card whose rank still has a count
        // cancels one, and the rest form the pool. Only ranks matter here, so which copy of a rank
        // lands in the pool is arbitrary.
        rules::RankCounts gone = view.played;
        for (CardValue c : view.hand) {
            ++gone[rules::IsWild(c) ? 0 : static_cast<std::size_t>(rules::CardRank(c))];
        }
        for (CardValue c : MakeDeck()) {
            auto& g = gone[rules::IsWild(c) ? 0 : static_cast<std::size_t>(rules::CardRank(c))];
            if (g > 0) {
                --g;
            } else {
                pool.push_back(c);
            }
        }
    }
    // Counts the passes since the last real play in the history; they restore the pass count when
    // a pattern is on the table.
    int passes = 0;
    for (auto it = view.history.rbegin(); it != view.history.rend(); ++it) {
        if (it->pattern != PatternCode::None) break;
        ++passes;
    }

    std::mt19937_64 rng(seed);
    std::vector<double> total(moves.size(), 0.0);
    for (int w = 0; w < worlds; ++w) {
        std::shuffle(pool.begin(), pool.end(), rng);
        SimDeal start;
        std::size_t next = 0;
        for (int s = 0; s < kSeats; ++s) {
            auto& hand = start.hands[static_cast<std::size_t>(s)];
            if (s == me) {
                hand = view.hand;
                continue;
            }
            // The top byte of each card is replaced with a tag, numbered from 1 for hand cards and
            // from 20 for deck cards, while the low 24 bits are kept. Dealing stops early if the
            // pool runs out.
            for (int k = 0; k < view.counts[static_cast<std::size_t>(s)] && next < pool.size();
                 ++k) {
                // Each card of a hand needs its own tag for a play to name it.
                hand.push_back((pool[next++] & 0x00FFFFFFu) | (CardValue(k + 1) << 24));
            }
            rules::SortHand(hand);
        }
        for (int k = 0; k < view.deckCount && next < pool.size(); ++k) {
            start.deck.push_back((pool[next++] & 0x00FFFFFFu) | (CardValue(k + 20) << 24));
        }
        start.played = view.hasPlayed;
        start.table = view.table;
        start.turn = me;
        // When nobody owns the table, the bot itself counts as the last player.
        start.lastPlayer = view.tableSeat >= 0 ? view.tableSeat : me;
        start.passes = view.table.PatternToBeat == PatternCode::None ? 0 : passes;
        start.multiplier = view.multiplier;

        for (std::size_t m = 0; m < moves.size(); ++m) {
            SimDeal deal = start;
            if (moves[m]) {
                deal.Play(me, *moves[m]);
            } else {
                deal.Pass(me);
            }
            // Play is capped at 400 steps; a deal that stops without a winner is still scored.
            for (int step = 0; step < 400 && deal.winner < 0; ++step) {
                const int s = deal.turn;
                const auto play =
                    ChooseBotPlay(deal.hands[static_cast<std::size_t>(s)], deal.table);
                if (play) {
                    deal.Play(s, *play);
                } else if (deal.table.PatternToBeat != PatternCode::None) {
                    deal.Pass(s);
                } else {
                    break;  // a hand that cannot lead: not a deal the rules can reach
                }
            }
            total[m] += Outcome(deal, me);
        }
    }
    // On a tie, max_element returns the first, so the earlier move in `moves` wins.
    return static_cast<std::size_t>(std::max_element(total.begin(), total.end()) - total.begin());
}

}  // namespace pellora::server
