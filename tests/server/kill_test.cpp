// A real server under load on a real SQLite file, killed with SIGKILL at several moments and
// started again on the same file: every settlement a client received is in the store, no deal
// is applied in part, the file stays whole, and while another program holds the write lock
// the tables show nothing new and carry on once it is released. A server stopped while the
// store cannot write waits for it, and says so at its exit status when it gives up.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QTemporaryDir>
#include <algorithm>
#include <regex>
#include <set>
#include <thread>

#include "server_fixture.h"
#include "support/live.h"
#include "testing/kill_harness.h"

namespace pellora::server {
namespace {

using test_support::App;
using test_support::TimeScale;
using testing::KillHarness;
using testing::KillReport;
using testing::KillRound;

int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST(KillTest, SettlementsShownSurviveAKillAtAnyMomentOnAnSqliteFile) {
    App();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    KillHarness harness(PELLORA_SERVER_BINARY, dir.path().toStdString(),
                        dir.filePath("players.db").toStdString(), 6);
    const struct {
        const char* moment;
        KillRound round;
    } kCases[] = {
        {"right after the first settlements", {.playMs = 0}},
        {"in full play", {.playMs = 700}},
        {"while another program holds the write lock",
         {.playMs = 200, .holdLock = true, .holdMs = 2500}},
        {"after the lock was released and play resumed",
         {.playMs = 200, .holdLock = true, .holdMs = 2500, .releaseBeforeKill = true}},
    };
    for (auto c : kCases) {
        SCOPED_TRACE(c.moment);
        c.round.timeScale = TimeScale();
        KillReport report;
        std::string error;
        ASSERT_TRUE(harness.Round(c.round, &report, &error)) << error << "\n"
                                                             << harness.ServerLog();
        EXPECT_GT(report.shown, 0);
        EXPECT_EQ(report.missing, 0) << report.detail;
        EXPECT_EQ(report.halfApplied, 0) << report.detail;
        EXPECT_TRUE(report.integrityOk) << report.detail;
        if (c.round.holdLock) {
            EXPECT_EQ(report.shownWhileLocked, 0);
            EXPECT_EQ(report.startedWhileLocked, 0);
            // Said once, however often the writer tries again.
            EXPECT_EQ(Count(harness.ServerLog(), "cannot write accounts to"), 1)
                << harness.ServerLog();
        }
        if (c.round.releaseBeforeKill) {
            EXPECT_GT(report.resumedAfterLock, 0);
            EXPECT_EQ(Count(harness.ServerLog(), "accounts are written to"), 1);
        }
    }
}

std::set<std::string> Matches(const std::string& text, const char* pattern) {
    std::set<std::string> found;
    const std::regex re(pattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator();
         ++it) {
        found.insert((*it)[1].str());
    }
    return found;
}

std::set<std::string> StoredDeals(const QString& path) {
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_stmt* s = nullptr;
    std::set<std::string> deals;
    if (sqlite3_prepare_v2(db, "SELECT deal FROM deals", -1, &s, nullptr) == SQLITE_OK) {
        while (sqlite3_step(s) == SQLITE_ROW)
            deals.insert(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    return deals;
}

TEST_F(ServerTest, AStoppingServerWaitsForTheStoreAndSaysWhatItCouldNotWrite) {
    const struct {
        const char* name;
        int releaseAfterMs;  // -1: the lock is held until the server has stopped
        int status;
    } kCases[] = {{"the lock is released while the server waits", 3000, 0},
                  {"the lock is never released", -1, 3}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        QFile::remove(dir_.filePath("players.db"));
        StartServer({"--bot-wait-ms", "600000", "--deal-pause-ms", "0", "--ready-ms", "300"});
        for (int seat = 0; seat < 4; ++seat) {
            const std::string account = "st" + std::to_string(seat);
            ProtocolClient& client = AddClient(account, Key(account, 1, seat));
            client.autoPlay = true;
            client.autoReady = true;
            client.playDelayMs = 20;
        }
        ASSERT_TRUE(
            WaitFor([&] { return clients_[0]->settlements > 0; }, test_support::Scaled(20000)));
        sqlite3* other = nullptr;
        sqlite3_open(dir_.filePath("players.db").toUtf8().constData(), &other);
        sqlite3_busy_timeout(other, 10000);
        ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        // A deal ends and waits for the store.
        ASSERT_TRUE(
            WaitFor([&] { return ServerLog().find("cannot write accounts") != std::string::npos; },
                    test_support::Scaled(20000)));
        std::thread release;
        if (c.releaseAfterMs >= 0) {
            release = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(c.releaseAfterMs));
                sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
            });
        }
        const int status = server_.Stop(test_support::Scaled(60000));
        if (release.joinable()) release.join();
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        clients_.clear();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.status) << "status " << status;

        // Every deal the server settled is in the store or on an "unwritten" line of its log.
        const std::string log = ServerLog();
        const std::set<std::string> settled = Matches(log, R"(deal (\d+) table \d+ over)");
        const std::set<std::string> unwritten = Matches(log, R"(store: unwritten deal (\d+))");
        const std::set<std::string> stored = StoredDeals(dir_.filePath("players.db"));
        ASSERT_FALSE(settled.empty());
        for (const std::string& deal : settled)
            EXPECT_TRUE(stored.count(deal) + unwritten.count(deal) == 1) << "deal " << deal;
        EXPECT_EQ(unwritten.empty(), c.status == 0) << log;
    }
}

}  // namespace
}  // namespace pellora::server
