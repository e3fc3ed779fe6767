// A real table (server, lobby, client under Xvfb) whose client connection is cut through a
// relay during the user's turn in each of N deals in a row (default 20). A deal counts as
// resumed when the server took the client back, the client shows that deal's settlement and
// its figures are the ones the server logged. Prints one line per deal and a summary:
//
//   pellora_reconnect_loop [deals]

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "dump_controls.h"
#include "relay.h"
#include "settlement.h"

namespace pellora::e2e {
namespace {

int g_deals = 20;

// The first way the client's settlement differs from the server's figures; empty when the
// client shows them all.
QString SettlementDifference(const QString& dump, const std::map<int, SeatResult>& results) {
    if (!Form(dump, QStringLiteral("Score")).visible) return QStringLiteral("no settlement shown");
    ::testing::TestPartResultArray differences;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD,
            &differences);
        ExpectSettlementAsLogged(dump, results);
    }
    return differences.size() == 0 ? QString()
                                   : QString::fromUtf8(differences.GetTestPartResult(0).message());
}

class ReconnectLoop : public RelayedTable {};

TEST_F(ReconnectLoop, CutsEveryDealOnceAndCountsTheDealsThatResumeToTheirSettlement) {
    // Two seconds between a settlement and the next deal leave time to read the settlement.
    ASSERT_NO_FATAL_FAILURE(StartSelfPlayingTable(QStringLiteral("2000")));
    if (IsSkipped()) return;
    int resumed = 0;
    std::vector<qint64> backMs;
    QString last;
    QElapsedTimer total;
    total.start();
    for (int i = 0; i < g_deals; ++i) {
        QString dump;
        const bool turn = WaitFor(
            [&] {
                dump = Dump();
                return OwnTurn(dump) && DumpValue(dump, QStringLiteral("dealId")) != last;
            },
            Scaled(60000));
        if (!turn) {
            std::printf("deal %d: no own turn in a new deal; stopping\n", i + 1);
            break;
        }
        const QString deal = DumpValue(dump, QStringLiteral("dealId"));
        last = deal;
        const auto taken = ServerLog().count(QStringLiteral(" reconnected, "));
        QElapsedTimer clock;
        clock.start();
        m_relay->Cut();
        const bool back =
            WaitFor([&] { return ServerLog().count(QStringLiteral(" reconnected, ")) > taken; },
                    Scaled(30000));
        const qint64 backAfter = clock.elapsed();
        const bool logged =
            back && WaitFor([&] { return ServerResults(ServerLog(), nullptr, deal).size() == 4; },
                            Scaled(120000));
        // The settlement window of the deal before may still be open: the figures decide.
        QString difference;
        const bool same =
            logged &&
            WaitFor(
                [&] {
                    const QString now = Dump();
                    difference =
                        DumpValue(now, QStringLiteral("dealId")) != deal
                            ? QStringLiteral("another deal on the table")
                            : SettlementDifference(now, ServerResults(ServerLog(), nullptr, deal));
                    return difference.isEmpty();
                },
                Scaled(10000));
        if (logged && !same) std::printf("  %s\n", difference.toUtf8().constData());
        const bool ok = back && logged && same;
        if (ok) {
            ++resumed;
            backMs.push_back(backAfter);
        }
        std::printf("deal %d (%s): %s, back after %lld ms\n", i + 1, deal.toUtf8().constData(),
                    ok        ? "resumed to its settlement"
                    : !back   ? "not back"
                    : !logged ? "no settlement logged"
                              : "settled otherwise than logged",
                    static_cast<long long>(backAfter));
        std::fflush(stdout);
    }
    std::sort(backMs.begin(), backMs.end());
    std::printf("resumed %d of %d deals in %lld s", resumed, g_deals,
                static_cast<long long>(total.elapsed() / 1000));
    if (!backMs.empty()) {
        std::printf("; cut to server's resume: min %lld ms, median %lld ms, max %lld ms",
                    static_cast<long long>(backMs.front()),
                    static_cast<long long>(backMs[backMs.size() / 2]),
                    static_cast<long long>(backMs.back()));
    }
    std::printf("\n");
    EXPECT_EQ(resumed, g_deals);
}

}  // namespace
}  // namespace pellora::e2e

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc > 1) pellora::e2e::g_deals = std::max(1, std::atoi(argv[1]));
    return RUN_ALL_TESTS();
}
