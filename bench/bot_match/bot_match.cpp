// pellora_bot_match --level L --deals N [--seed S]
//
// Plays N deals at real tables (the table, its deal and its settlement): one seat is played
// at level L from what that seat's packets tell it, the three others are the table's own
// first-hint bots. Every deck is dealt four times with the tested seat moved round the table
// (deal k uses deck k / 4 and seat k % 4), so no seat and no deck favours either side.
// Prints the deals won, gold per deal (base stake 10) with 95% confidence intervals taken
// over the decks, and the tested seat's decision time p50/p99: the processor time of its
// thread (what one core spends on it, whatever else the machine runs), and the wall time.

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "game/bot.h"
#include "game/bot_view.h"
#include "game/table.h"
#include "testing/protocol_client.h"

namespace {

using namespace pellora;
using namespace pellora::server;

constexpr std::uint64_t kStake = 10;
// Enough that nobody is ever short: what a loser owes is what moves.
constexpr std::uint64_t kGold = 1'000'000'000'000ull;
constexpr int kConnection = 1;
constexpr int kStepLimit = 100000;

struct Env : TableEnv {
    int seat = 0;
    BotViewBuilder view;
    bool settled = false;
    bool won = false;
    std::uint64_t moved = 0;
    int refused = 0;
    std::uint32_t dealIds = 0;

    void Deliver(int, const Packet& p) override {
        view.Observe(p);
        const auto type = static_cast<PacketType>(TypeOf(p));
        if (type == PacketType::Settlement && p[6] == SeatBit(seat)) {
            settled = true;
            won = p[73] == 1;
            moved = ReadU64(p, 83);
        }
        if (type == PacketType::Chat && p[6] == 0 && p[16] != 0) ++refused;  // a system line
    }
    void Release(int, bool) override {}
    void Log(const std::string&) override {}
    void SavePlayer(const PlayerRecord&) override {}
    std::uint32_t NextDealId() override { return ++dealIds; }
    std::uint16_t NewToken() override { return 1; }
    bool AllowChat(const std::string&, std::int64_t) override { return true; }
};

struct Outcome {
    bool won = false;
    double gold = 0;
    bool finished = false;
};

double ThreadMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct Times {
    std::vector<double> cpu;
    std::vector<double> wall;
};

Outcome PlayDeal(BotLevel level, std::uint64_t seed, int deck, int seat, Times& times,
                 int& refused) {
    TableSettings settings;
    settings.baseStake = kStake;
    settings.turnSeconds = 255;
    settings.botPlayMs = 0;
    settings.botWaitMs = 0;
    settings.dealPauseMs = 0;
    settings.readyMs = 0;
    settings.botGold = kGold;
    settings.minimumGold = 0;
    settings.seed = seed;
    settings.botLevel = BotLevel::Novice;
    Env env;
    env.seat = seat;
    Table table(deck + 1, settings, env);
    PlayerRecord player;
    player.account = "match";
    player.nickname = BotLevelName(level);
    player.gold = kGold;
    std::int64_t now = 0;
    table.Join(seat, player, kConnection, now);
    for (int step = 0; step < kStepLimit && !env.settled; ++step) {
        table.Tick(now);
        if (table.InDeal() && env.view.View().MyTurn()) {
            const int before = env.refused;
            const double cpu = ThreadMs();
            const auto start = std::chrono::steady_clock::now();
            const auto play = ChooseBotPlay(env.view.View(), level);
            const auto end = std::chrono::steady_clock::now();
            times.cpu.push_back(ThreadMs() - cpu);
            times.wall.push_back(std::chrono::duration<double, std::milli>(end - start).count());
            Packet request = MakePacket(PacketType::PlayRequest);
            request[6] = SeatBit(seat);
            request[15] = kRequestPass;
            if (play) request = testing::BuildPlayRequest(SeatBit(seat), *play);
            table.OnPacket(seat, request, now);
            if (env.refused != before) {
                // Counted and reported; the table's own first hint keeps the deal going.
                ++refused;
                const auto& v = env.view.View();
                const auto fallback = ChooseBotPlay(v.hand, v.table);
                Packet again = MakePacket(PacketType::PlayRequest);
                again[6] = SeatBit(seat);
                again[15] = kRequestPass;
                if (fallback) again = testing::BuildPlayRequest(SeatBit(seat), *fallback);
                table.OnPacket(seat, again, now);
            }
        }
        ++now;
    }
    Outcome o;
    o.finished = env.settled;
    o.won = env.won;
    o.gold = env.won ? static_cast<double>(env.moved) : -static_cast<double>(env.moved);
    return o;
}

double Percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(std::ceil(q * static_cast<double>(v.size()))) - 1;
    return v[std::min(i, v.size() - 1)];
}

// Mean of the per-deck averages with its 95% interval; decks are the independent samples.
struct Estimate {
    double mean = 0;
    double half = 0;
};
Estimate OverDecks(const std::vector<double>& perDeck) {
    Estimate e;
    const double n = static_cast<double>(perDeck.size());
    if (n < 2) return e;
    for (double x : perDeck) e.mean += x;
    e.mean /= n;
    double ss = 0;
    for (double x : perDeck) ss += (x - e.mean) * (x - e.mean);
    e.half = 1.96 * std::sqrt(ss / (n - 1) / n);
    return e;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: pellora_bot_match --level 新手|普通|高手|novice|normal|expert "
                 "--deals N [--seed S]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<BotLevel> level;
    long deals = 0;
    std::uint64_t seed = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const std::string value = argv[i + 1];
        if (key == "--level") {
            level = ParseBotLevel(value);
        } else if (key == "--deals") {
            deals = std::strtol(value.c_str(), nullptr, 10);
        } else if (key == "--seed") {
            seed = std::strtoull(value.c_str(), nullptr, 10);
        } else {
            return Usage();
        }
    }
    if (!level || deals <= 0 || argc % 2 == 0) return Usage();

    Times times;
    std::vector<double> winShare;
    std::vector<double> goldShare;
    long wins = 0;
    long unfinished = 0;
    int refused = 0;
    double goldTotal = 0;
    for (long k = 0; k < deals; k += 4) {
        double deckWins = 0;
        double deckGold = 0;
        int played = 0;
        for (int seat = 0; seat < kSeats && k + seat < deals; ++seat) {
            const Outcome o = PlayDeal(*level, seed, static_cast<int>(k / 4), seat, times, refused);
            if (!o.finished) ++unfinished;
            wins += o.won ? 1 : 0;
            deckWins += o.won ? 1 : 0;
            deckGold += o.gold;
            goldTotal += o.gold;
            ++played;
        }
        winShare.push_back(deckWins / played);
        goldShare.push_back(deckGold / played);
    }
    const Estimate w = OverDecks(winShare);
    const Estimate g = OverDecks(goldShare);
    std::printf("level %s against three 新手, %ld deals, seed %llu, base stake %llu\n",
                BotLevelName(*level), deals, static_cast<unsigned long long>(seed),
                static_cast<unsigned long long>(kStake));
    std::printf("wins: %ld (%.1f%%, 95%% CI %.1f%% .. %.1f%%; an equal share is 25%%)\n", wins,
                100.0 * static_cast<double>(wins) / static_cast<double>(deals),
                100.0 * (w.mean - w.half), 100.0 * (w.mean + w.half));
    std::printf("gold per deal: %+.1f (95%% CI %+.1f .. %+.1f)\n",
                goldTotal / static_cast<double>(deals), g.mean - g.half, g.mean + g.half);
    std::printf("decisions: %zu, processor time p50 %.3f ms, p99 %.3f ms, max %.3f ms\n",
                times.cpu.size(), Percentile(times.cpu, 0.50), Percentile(times.cpu, 0.99),
                Percentile(times.cpu, 1.0));
    std::printf("           wall time p50 %.3f ms, p99 %.3f ms, max %.3f ms\n",
                Percentile(times.wall, 0.50), Percentile(times.wall, 0.99),
                Percentile(times.wall, 1.0));
    std::printf("refused plays: %d, unfinished deals: %ld\n", refused, unfinished);
    return refused == 0 && unfinished == 0 ? 0 : 1;
}
