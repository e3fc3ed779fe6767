// A real server under load on a real SQLite file, killed with SIGKILL at several moments and
// started again on the same file: every settlement a client received is in the store, no deal
// is applied in part, the file stays whole, and while another program holds the write lock
// the tables show nothing new and carry on once it is released.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>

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
        ASSERT_TRUE(harness.Round(c.round, &report, &error)) << error << "\n" << harness.ServerLog();
        EXPECT_GT(report.shown, 0);
        EXPECT_EQ(report.missing, 0) << report.detail;
        EXPECT_EQ(report.halfApplied, 0) << report.detail;
        EXPECT_TRUE(report.integrityOk) << report.detail;
        if (c.round.holdLock) {
            EXPECT_EQ(report.shownWhileLocked, 0);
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

}  // namespace
}  // namespace pellora::server
