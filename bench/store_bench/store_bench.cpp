// Account store benchmark: fills a SQLite store with `--accounts` accounts, then runs the
// game thread's side of the store as the server does, one 20 ms tick at a time, for
// `--seconds`: a login reads one account, a settlement hands over four records. Reports the
// time each call takes on the game thread and how late the ticks run (p50, p99, max), how
// long the writer takes to catch up, and the time to fill the store.

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "store/sqlite_account_store.h"

namespace {

using pellora::server::AccountStore;
using pellora::server::NewAccount;
using pellora::server::PlayerRecord;
using pellora::server::SqliteAccountStore;
using pellora::server::SqliteStoreOptions;

// Run settings. The parser below sets accounts, seconds, settlementsPerSecond, burst and path from
// flags, and loginsPerSecond keeps its default.
struct Options {
    int accounts = 300000;
    int seconds = 20;
    int settlementsPerSecond = 40;  // 250 busy tables settle about 34 deals a second
    int loginsPerSecond = 20;
    int burst = 250;  // settlements at once, every five seconds: every table ending together
    std::string path;
};

// The vector is taken by value so nth_element can reorder the copy. k is floor(q*(n-1)): with 101
// samples and q 0.99, k is 99, the second largest. An empty list gives 0.
std::int64_t Percentile(std::vector<std::int64_t> v, double q) {
    if (v.empty()) return 0;
    const auto k = static_cast<std::size_t>(q * static_cast<double>(v.size() - 1));
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
    return v[k];
}

// Samples are in microseconds and printed in milliseconds. The max is found separately, and an
// empty list prints zeros.
void Print(const char* what, const std::vector<std::int64_t>& us) {
    std::printf(
        "%-28s %8zu calls, p50 %8.3f ms, p99 %8.3f ms, max %8.3f ms\n", what, us.size(),
        static_cast<double>(Percentile(us, 0.5)) / 1000.0,
        static_cast<double>(Percentile(us, 0.99)) / 1000.0,
        us.empty() ? 0.0 : static_cast<double>(*std::max_element(us.begin(), us.end())) / 1000.0);
}

std::string AccountName(int i) {
    return "p" + std::to_string(i);
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    // Flags are read in pairs, so a final flag without a value is ignored. atoi turns a value that
    // is not a number into 0.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const int value = std::atoi(argv[i + 1]);
        if (key == "--accounts") {
            o.accounts = value;
        } else if (key == "--seconds") {
            o.seconds = value;
        } else if (key == "--settlements") {
            o.settlementsPerSecond = value;
        } else if (key == "--burst") {
            o.burst = value;
        } else if (key == "--path") {
            o.path = argv[i + 1];
        } else {
            std::fprintf(stderr,
                         "usage: pellora_store_bench [--accounts N] [--seconds S] "
                         "[--settlements PER_SECOND] [--burst N] [--path FILE.db]\n");
            return 2;
        }
    }
    // dir is declared before store, so it is destroyed after the store, and the temporary database
    // outlives the store that uses it.
    QTemporaryDir dir;
    if (o.path.empty()) o.path = dir.filePath(QStringLiteral("players.db")).toStdString();

    SqliteStoreOptions options;
    SqliteAccountStore store(options);
    std::string error;
    if (!store.Open(o.path, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    // The fill time includes the Flush below, so it counts until the writer has caught up, not
    // just the Put calls.
    QElapsedTimer fill;
    fill.start();
    for (int i = 0; i < o.accounts; ++i) {
        PlayerRecord p = NewAccount(AccountName(i), 50000);
        p.wins = static_cast<std::uint32_t>(i % 97);
        store.Put(p);
    }
    // If Flush fails, some accounts may be unwritten, so the run stops instead of timing ticks
    // against a partial store.
    if (!store.Flush(600000)) {
        std::fprintf(stderr, "the store did not take %d accounts\n", o.accounts);
        return 1;
    }
    std::printf("filled %d accounts in %.1f s\n", o.accounts,
                static_cast<double>(fill.elapsed()) / 1000.0);

    // A fixed seed makes runs with the same options pick the same accounts in the same order.
    std::mt19937 rng(1);
    std::uniform_int_distribution<int> anyAccount(0, o.accounts - 1);
    std::vector<std::int64_t> getUs;
    std::vector<std::int64_t> putUs;
    std::vector<std::int64_t> tickUs;
    std::vector<std::int64_t> lateUs;
    using Clock = std::chrono::steady_clock;
    const auto us = [](Clock::duration d) {
        return std::chrono::duration_cast<std::chrono::microseconds>(d).count();
    };
    // A tick is 20 ms, so there are 50 ticks a second.
    constexpr auto kTick = std::chrono::milliseconds(20);
    const int ticks = o.seconds * 50;
    double settlementsDue = 0;
    double loginsDue = 0;
    std::size_t mostWaiting = 0;
    // Deadlines advance on a fixed grid from the first one, so a late tick does not shift later
    // deadlines. Lateness is the time from each deadline to waking.
    auto next = Clock::now() + kTick;
    for (int tick = 0; tick < ticks; ++tick) {
        std::this_thread::sleep_until(next);
        const auto start = Clock::now();
        lateUs.push_back(us(start - next));
        next += kTick;
        // Rates are spread as fractions per tick. 20 logins a second adds 0.4 per tick, so one
        // login runs every 2.5 ticks on average, and leftovers carry over.
        loginsDue += o.loginsPerSecond / 50.0;
        settlementsDue += o.settlementsPerSecond / 50.0;
        // Every 250th tick, which is every 5 s, adds the whole burst. With the default of 250,
        // that tick runs about 250 settlements at once.
        if (tick % 250 == 249) settlementsDue += o.burst;
        for (; loginsDue >= 1; loginsDue -= 1) {
            PlayerRecord p;
            const auto t0 = Clock::now();
            store.Get(AccountName(anyAccount(rng)), &p);
            getUs.push_back(us(Clock::now() - t0));
        }
        for (; settlementsDue >= 1; settlementsDue -= 1) {
            const auto t0 = Clock::now();
            for (int seat = 0; seat < 4; ++seat) {
                PlayerRecord p;
                const std::string account = AccountName(anyAccount(rng));
                store.Get(account, &p);
                // Gold drops by 100 while it can and otherwise rises by 300, so it never goes
                // below zero.
                p.gold = p.gold > 100 ? p.gold - 100 : p.gold + 300;
                ++p.wins;
                store.Put(p);
            }
            // One sample covers the whole settlement: four reads and four puts.
            putUs.push_back(us(Clock::now() - t0));
        }
        tickUs.push_back(us(Clock::now() - start));
        // The backlog is sampled once per tick after its work, so this is the largest backlog seen
        // at tick ends.
        mostWaiting = std::max(mostWaiting, store.Unwritten());
    }
    QElapsedTimer drain;
    drain.start();
    // This measures how long the writer takes to finish the work queued during the ticks.
    store.Flush(600000);
    std::printf(
        "%d s of ticks, %d settlements a second, %d at once every 5 s, %d logins a second\n",
        o.seconds, o.settlementsPerSecond, o.burst, o.loginsPerSecond);
    Print("login read (one account)", getUs);
    Print("settlement (4 read + 4 put)", putUs);
    Print("whole tick's store work", tickUs);
    Print("tick lateness", lateUs);
    std::printf(
        "most records waiting for the writer: %zu; drained %lld ms after the last tick; "
        "write failures %d\n",
        mostWaiting, static_cast<long long>(drain.elapsed()), store.WriteFailures());
    return 0;
}
