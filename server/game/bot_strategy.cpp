#include "game/bot_strategy.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "game/bot.h"
#include "game/bot_search.h"

namespace pellora::server {
namespace {

using rules::kAce;
using rules::kBigJoker;
using rules::kLowestRank;
using rules::kTwo;

constexpr int kRanks = rules::kRankCounters;
constexpr int kCopiesPerRank = 8;  // two decks of four suits
constexpr int kWildCards = 4;
constexpr int kLongestStraight = 12;
constexpr int kLongestPairStraight = 12;  // pairs
// Hands at most this big have their ending searched once the deck is empty.
constexpr int kEndingCards = 8;

std::size_t At(int r) {
    return static_cast<std::size_t>(r);
}

// A hand as rank counts: natural cards by rank, wild cards apart.
struct Counts {
    std::array<int, kRanks> n{};
    int wild = 0;

    int Total() const {
        int t = wild;
        for (int v : n) t += v;
        return t;
    }
    std::uint64_t Key() const {
        std::uint64_t k = static_cast<std::uint64_t>(wild);
        for (int r = kLowestRank; r <= kBigJoker; ++r)
            k = k * 9 + static_cast<std::uint64_t>(n[At(r)]);
        return k;
    }
};

Counts CountHand(const std::vector<CardValue>& hand) {
    Counts c;
    for (CardValue card : hand) {
        if (rules::IsWild(card)) {
            ++c.wild;
        } else if (rules::IsPlayableCard(card)) {
            ++c.n[At(rules::CardRank(card))];
        }
    }
    return c;
}

// A play described by ranks: `d` consecutive ranks from `start`, each `b` times, natural cards
// first and `wilds` wild cards filling the rest. A lone wild card has start 0.
struct Group {
    PatternCode pattern = PatternCode::None;
    Rank start = 0;
    int d = 1;
    int b = 1;
    int wilds = 0;

    int Size() const { return pattern == PatternCode::Rocket ? 2 : d * b; }
    bool IsBomb() const { return rules::ToInt(pattern) >= rules::ToInt(PatternCode::SoftBomb); }
};

Counts Without(Counts c, const Group& g) {
    if (g.pattern != PatternCode::Rocket && g.start != 0) {
        for (int j = 0; j < g.d; ++j) {
            int& have = c.n[At(g.start + j)];
            have -= std::min(have, g.b);
        }
    }
    c.wild -= g.wilds;
    return c;
}

// The group of `d` ranks from `start`, `b` each, that the hand can fill with at most its wild
// cards; nullopt when it cannot or when no natural card takes part.
std::optional<Group> Fill(const Counts& c, PatternCode pattern, Rank start, int d, int b) {
    int wilds = 0;
    int naturals = 0;
    for (int j = 0; j < d; ++j) {
        const int have = std::min(c.n[At(start + j)], b);
        naturals += have;
        wilds += b - have;
    }
    if (naturals == 0 || wilds > c.wild) return std::nullopt;
    if (pattern == PatternCode::HardBomb && wilds > 0) pattern = PatternCode::SoftBomb;
    return Group{pattern, start, d, b, wilds};
}

PatternCode GroupPattern(int size) {
    switch (size) {
        case 1:
            return PatternCode::Single;
        case 2:
            return PatternCode::Pair;
        case 3:
            return PatternCode::Triple;
        default:
            return PatternCode::HardBomb;
    }
}

// Every play the hand can make, by ranks, before any check against the table.
std::vector<Group> AllGroups(const Counts& c, bool leading, int handSize) {
    std::vector<Group> out;
    for (Rank r = kLowestRank; r <= kBigJoker; ++r) {
        if (c.n[At(r)] == 0) continue;
        out.push_back({PatternCode::Single, r, 1, 1, 0});
        if (r > kTwo) continue;
        for (int size = 2; size <= 4; ++size) {
            if (auto g = Fill(c, GroupPattern(size), r, 1, size)) out.push_back(*g);
        }
    }
    if (leading && handSize == 1 && c.wild == 1) out.push_back({PatternCode::Single, 0, 1, 1, 1});
    if (c.wild >= 2) out.push_back({PatternCode::Rocket, 0, 1, 2, 2});
    for (Rank s = kLowestRank; s <= kAce; ++s) {
        for (int d = 3; d <= kLongestStraight && s + d - 1 <= kAce; ++d) {
            if (auto g = Fill(c, PatternCode::Straight, s, d, 1)) out.push_back(*g);
        }
        for (int d = 3; d <= kLongestPairStraight && s + d - 1 <= kAce; ++d) {
            if (auto g = Fill(c, PatternCode::PairStraight, s, d, 2)) out.push_back(*g);
        }
    }
    return out;
}

// The cards of the hand that make the group, read by the same rules the table applies.
std::optional<PlayChoice> ToChoice(const std::vector<CardValue>& hand,
                                   const rules::PlayToBeat& table, const Group& g) {
    std::vector<bool> used(hand.size(), false);
    std::vector<CardValue> raised;
    auto take = [&](auto&& wanted, int count) {
        for (std::size_t i = 0; i < hand.size() && count > 0; ++i) {
            if (!used[i] && wanted(hand[i])) {
                used[i] = true;
                raised.push_back(hand[i]);
                --count;
            }
        }
        return count == 0;
    };
    if (g.pattern != PatternCode::Rocket && g.start != 0) {
        for (int j = 0; j < g.d; ++j) {
            const Rank r = g.start + j;
            int natural = 0;
            for (CardValue card : hand) {
                if (!rules::IsWild(card) && rules::CardRank(card) == r) ++natural;
            }
            const auto want = [r](CardValue card) {
                return !rules::IsWild(card) && rules::CardRank(card) == r;
            };
            take(want, std::min(natural, g.b));
        }
    }
    if (!take([](CardValue card) { return rules::IsWild(card); }, g.wilds)) return std::nullopt;
    if (static_cast<int>(raised.size()) != g.Size()) return std::nullopt;

    rules::Classification c;
    if (rules::ClassifyCards(c, table.PatternToBeat, raised, static_cast<int>(hand.size())) == 0) {
        return std::nullopt;
    }
    const bool ranked = g.pattern != PatternCode::Rocket && g.start != 0;
    for (int i = 0; i < c.InterpretationCount; ++i) {
        const auto& row = c.Interpretations[At(i)];
        if (rules::RowPattern(row) != g.pattern) continue;
        if (ranked && rules::PositionRank(row, 0) != g.start) continue;
        if (!rules::PlayAllowed(row, static_cast<int>(raised.size()), table)) continue;
        PlayChoice choice = AssignPositions(raised, row);
        if (!choice.cards.empty() && CheckPlay(hand, table, choice) == PlayError::None) {
            return choice;
        }
    }
    return std::nullopt;
}

// What the bot knows of the cards it cannot see, and its weights.
struct Context {
    explicit Context(const StrategyOptions& o) : options(o) {}

    const StrategyOptions& options;
    std::array<int, kRanks> unseen{};
    int unseenWild = 0;
    int maxOpponent = 0;  // most cards an opponent holds
    int minOpponent = 0;  // fewest
    double twoPenalty = 0.15;
    std::unordered_map<std::uint64_t, double> costs;
    std::unordered_map<std::uint64_t, bool> wins;

    // Some opponent may hold `size` cards, natural ones of rank r and wild ones.
    bool Possible(int size) const { return maxOpponent >= size; }
    bool BombPossible() const {
        if (!Possible(4)) return false;
        for (Rank r = kLowestRank; r <= kTwo; ++r) {
            const int natural = unseen[At(r)];
            if (natural >= 1 && natural + std::min(unseenWild, 3) >= 4) return true;
        }
        return false;
    }
    bool RocketPossible() const { return Possible(2) && unseenWild >= 2; }
    // A group of `d` ranks from s, b each, that the unseen cards could fill.
    bool Fillable(Rank s, int d, int b) const {
        if (!Possible(d * b) || s < kLowestRank) return false;
        int wilds = 0;
        int naturals = 0;
        for (int j = 0; j < d; ++j) {
            const int have = std::min(unseen[At(s + j)], b);
            naturals += have;
            wilds += b - have;
        }
        return naturals > 0 && wilds <= unseenWild;
    }

    bool Beatable(const Group& g) const {
        switch (g.pattern) {
            case PatternCode::Rocket:
                return false;
            case PatternCode::HardBomb:
                for (Rank t = g.start + 1; t <= kTwo; ++t) {
                    if (Possible(4) && unseen[At(t)] >= 4) return true;
                }
                return RocketPossible();
            case PatternCode::SoftBomb:
                for (Rank t = kLowestRank; t <= kTwo; ++t) {
                    if (Possible(4) && unseen[At(t)] >= 4) return true;  // any hard bomb
                    if (t > g.start && Fillable(t, 1, 4)) return true;
                }
                return RocketPossible();
            default:
                break;
        }
        if (BombPossible() || RocketPossible()) return true;
        if (g.start == 0) return false;  // a lone wild card ends the deal
        switch (g.pattern) {
            case PatternCode::Single:
                if (g.start == kTwo) return false;
                return Possible(1) && (unseen[At(g.start + 1)] > 0 || unseen[At(kTwo)] > 0);
            case PatternCode::Pair:
                if (g.start == kTwo) return false;
                return Fillable(g.start + 1, 1, 2) || Fillable(kTwo, 1, 2);
            case PatternCode::Triple:
                for (Rank t = g.start + 1; t <= kTwo; ++t) {
                    if (Fillable(t, 1, 3)) return true;
                }
                return false;
            case PatternCode::Straight:
            case PatternCode::PairStraight:
                for (Rank s = g.start + 1; s + g.d - 1 <= kAce; ++s) {
                    if (Fillable(s, g.d, g.b)) return true;
                }
                return false;
            default:
                return true;
        }
    }

    // How much a group weighs on the hand: about one lead for an ordinary play, much less for
    // one that wins its trick (it brings the lead back instead of needing one).
    double GroupCost(const Group& g) const {
        switch (g.pattern) {
            case PatternCode::Rocket:
                return 0.15;
            case PatternCode::SoftBomb:
            case PatternCode::HardBomb:
                return 0.25;
            case PatternCode::Single:
                if (g.start == 0) return 1.0;
                if (g.start == kTwo) return 0.4;
                if (options.countCards && !Beatable(g)) return 0.45;
                // Low singles are the hardest cards to be rid of: only a lead sheds them.
                return g.start <= 8 ? 1.1 : 1.0;
            case PatternCode::Pair:
                if (g.start == kTwo) return 0.35;
                if (options.countCards && !Beatable(g)) return 0.45;
                return 1.0;
            default:
                if (options.countCards && !Beatable(g)) return 0.5;
                return 1.0;
        }
    }

    // The cheapest split of the hand into plays, taking its lowest rank first.
    double SplitCost(const Counts& c) {
        const std::uint64_t key = c.Key();
        if (auto it = costs.find(key); it != costs.end()) return it->second;
        Rank r = kLowestRank;
        while (r <= kBigJoker && c.n[At(r)] == 0) ++r;
        double best = 0;
        if (r > kBigJoker) {
            // Wild cards alone: pairs of them are rockets, a last one goes out alone.
            best = (c.wild / 2) * GroupCost({PatternCode::Rocket, 0, 1, 2, 2}) + (c.wild % 2);
        } else {
            best = std::numeric_limits<double>::max();
            auto consider = [&](const Group& g) {
                best = std::min(best, GroupCost(g) + SplitCost(Without(c, g)));
            };
            consider({PatternCode::Single, r, 1, 1, 0});
            if (r <= kTwo) {
                for (int size = 2; size <= 4; ++size) {
                    if (auto g = Fill(c, GroupPattern(size), r, 1, size)) consider(*g);
                }
            }
            for (int d = 3; d <= kLongestStraight && r + d - 1 <= kAce; ++d) {
                auto g = Fill(c, PatternCode::Straight, r, d, 1);
                if (!g) break;
                consider(*g);
            }
            for (int d = 3; d <= kLongestPairStraight && r + d - 1 <= kAce; ++d) {
                auto g = Fill(c, PatternCode::PairStraight, r, d, 2);
                if (!g) break;
                consider(*g);
            }
        }
        costs.emplace(key, best);
        return best;
    }

    // What the hand is worth keeping: its split, every card (a loser pays by the card) and
    // every two (each doubles what a loser pays).
    double Cost(const Counts& c) {
        return SplitCost(c) + 0.05 * c.Total() + twoPenalty * c.n[At(kTwo)];
    }

    // With the deck empty: can the hand lead plays nobody can beat until its last play goes
    // out?
    bool ForcedWin(const Counts& c) {
        const std::uint64_t key = c.Key();
        if (auto it = wins.find(key); it != wins.end()) return it->second;
        bool win = false;
        const int total = c.Total();
        const auto groups = AllGroups(c, true, total);
        for (const Group& g : groups) {
            if (g.Size() == total) win = true;
        }
        for (std::size_t i = 0; i < groups.size() && !win; ++i) {
            if (!Beatable(groups[i]) && ForcedWin(Without(c, groups[i]))) win = true;
        }
        wins.emplace(key, win);
        return win;
    }
};

// A seed drawn from what the seat was told only, so that the same public history gives the
// same guesses.
std::uint64_t PublicSeed(const BotView& view) {
    std::uint64_t h = 1469598103934665603ull;
    auto mix = [&h](std::uint64_t v) {
        h ^= v;
        h *= 1099511628211ull;
    };
    for (CardValue c : view.hand) mix(c);
    for (const SeenAction& a : view.history) {
        mix(static_cast<std::uint64_t>(a.seat) << 40 |
            static_cast<std::uint64_t>(rules::ToInt(a.pattern)) << 32 |
            static_cast<std::uint64_t>(a.count) << 16 | static_cast<std::uint64_t>(a.lowest));
    }
    for (int c : view.counts) mix(static_cast<std::uint64_t>(c));
    mix(static_cast<std::uint64_t>(view.deckCount));
    return h;
}

struct Candidate {
    Group group;
    PlayChoice choice;
    double score = 0;
};

}  // namespace

std::optional<PlayChoice> ChooseStrategicPlay(const BotView& view, const StrategyOptions& options) {
    const std::vector<CardValue>& hand = view.hand;
    if (hand.empty() || view.seat < 0) return std::nullopt;
    const bool leading = view.table.PatternToBeat == PatternCode::None;
    const Counts own = CountHand(hand);

    Context ctx(options);
    for (Rank r = kLowestRank; r <= kTwo; ++r) {
        const int seen = own.n[At(r)] + (options.countCards ? view.played[At(r)] : 0);
        ctx.unseen[At(r)] = std::max(0, kCopiesPerRank - seen);
    }
    ctx.unseenWild = std::max(0, kWildCards - own.wild - (options.countCards ? view.played[0] : 0));
    ctx.minOpponent = std::numeric_limits<int>::max();
    for (int s = 0; s < kSeats; ++s) {
        if (s == view.seat) continue;
        ctx.maxOpponent = std::max(ctx.maxOpponent, view.counts[At(s)]);
        ctx.minOpponent = std::min(ctx.minOpponent, view.counts[At(s)]);
    }
    if (ctx.minOpponent <= 2) ctx.twoPenalty = 0.5;

    std::vector<Candidate> candidates;
    for (const Group& g : AllGroups(own, leading, static_cast<int>(hand.size()))) {
        if (auto choice = ToChoice(hand, view.table, g)) candidates.push_back({g, *choice, 0});
    }
    if (candidates.empty()) {
        // Nothing the split knows of; the hint still finds a lead if there is one.
        return leading ? ChooseBotPlay(hand, view.table) : std::nullopt;
    }
    for (const Candidate& c : candidates) {
        if (c.choice.cards.size() == hand.size()) return c.choice;  // goes out
    }
    if (options.planEnding && view.deckCount == 0 && own.Total() <= kEndingCards) {
        for (const Candidate& c : candidates) {
            if (!ctx.Beatable(c.group) && ctx.ForcedWin(Without(own, c.group))) return c.choice;
        }
    }

    const double keep = ctx.Cost(own);
    const int threat =
        view.tableSeat >= 0 ? view.counts[At(view.tableSeat)] : std::numeric_limits<int>::max();
    for (Candidate& c : candidates) {
        const Counts rest = Without(own, c.group);
        const double restCost = ctx.Cost(rest);
        double score = keep - restCost;
        if (leading) {
            // A player about to go out must not be handed a play it can follow.
            for (int s = 0; s < kSeats; ++s) {
                const int left = view.counts[At(s)];
                if (s == view.seat || left > 2 || c.group.Size() > left) continue;
                if (ctx.Beatable(c.group)) score -= left == 1 ? 1.5 : 0.7;
            }
            // Among equals, the higher play is the harder one to follow.
            score += 0.001 * c.group.start;
        } else {
            if (threat <= 1) {
                score += 1.5;
            } else if (threat <= 2) {
                score += 0.8;
            } else if (threat <= 3) {
                score += 0.2;
            }
            if (c.group.IsBomb()) {
                // A bomb doubles what the losers pay: worth it when it wins the deal.
                score += restCost <= 1.3 ? 0.8 : -0.3;
            }
            if (options.countCards && !ctx.Beatable(c.group)) score += 0.3;
        }
        c.score = score;
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
    if (leading && ctx.minOpponent == 1) {
        // A player with one card left goes out on any single it can follow: lead it nothing
        // it can follow while there is something else to lead.
        const auto followable = [&](const Candidate& c) {
            return c.group.Size() == 1 && ctx.Beatable(c.group);
        };
        if (!std::all_of(candidates.begin(), candidates.end(), followable)) {
            std::erase_if(candidates, followable);
        }
    }
    if (options.worlds > 0) {
        std::vector<std::optional<PlayChoice>> moves;
        if (!leading) moves.push_back(std::nullopt);
        for (std::size_t i = 0; i < candidates.size() && i < At(options.shortlist); ++i) {
            moves.push_back(candidates[i].choice);
        }
        return moves[ChooseBySimulation(view, moves, options.worlds, PublicSeed(view))];
    }
    if (!leading && candidates.front().score < 0.45) return std::nullopt;
    return candidates.front().choice;
}

}  // namespace pellora::server
