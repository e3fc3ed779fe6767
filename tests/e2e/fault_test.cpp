// Faults at a real table: the client's connection cut in the middle of a deal, the server gone
// for good, a reconnect the server refuses, and leaving through the exit dialog. The lobby
// sends its client through a small relay in this process, so the test can cut the client's
// connection without touching the server. The deals play themselves: the server makes the user
// ready and the client's turn clock plays the user's turns.

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <memory>
#include <vector>

#include "dump_controls.h"
#include "e2e_support.h"
#include "relay.h"
#include "settlement.h"

namespace pellora::e2e {

namespace {

class FaultEndToEnd : public RelayedTable {
  protected:
    // The message box a user dismisses with Return; true once the client has ended.
    bool DismissMessageBoxUntilEnded(const QString& title) {
        const qint64 pid = ClientPid();
        for (int attempt = 0; attempt < 10; ++attempt) {
            XDoTool({"search", "--onlyvisible", "--pid", QString::number(pid), "--name",
                     title.isEmpty() ? QStringLiteral(".*") : title, "windowfocus", "--sync", "key",
                     "Return"});
            if (WaitFor([&] { return !Alive(pid); }, Scaled(1000))) return true;
        }
        return false;
    }
};

TEST_F(FaultEndToEnd, AConnectionCutDuringTheUsersTurnResumesTheSameDealToItsSettlement) {
    ASSERT_NO_FATAL_FAILURE(StartSelfPlayingTable());
    if (IsSkipped()) return;
    const QString deal = AwaitOwnTurn();
    ASSERT_FALSE(deal.isEmpty());
    ASSERT_NE(deal, QStringLiteral("0"));
    const int connectsBefore = DumpValue(Dump(), QStringLiteral("connects")).toInt();
    m_relay->Cut();

    // The client says it reconnects, makes a new connection and the server takes it back in.
    ASSERT_TRUE(
        WaitFor([&] { return DumpValues(Dump(), "first0").contains("正在重新连接服务器..."); },
                Scaled(10000)))
        << Dump().toStdString();
    ASSERT_TRUE(WaitFor([&] { return ServerLog().contains(QStringLiteral(" reconnected, ")); },
                        Scaled(20000)))
        << ServerLog().toStdString() << Dump().toStdString();
    EXPECT_EQ(m_relay->Accepted(), 2);
    EXPECT_GT(DumpValue(Dump(), QStringLiteral("connects")).toInt(), connectsBefore);
    EXPECT_TRUE(WaitFor([&] { return DumpSays("reconnected", "1") && DumpSays("verified", "1"); },
                        Scaled(5000)))
        << Dump().toStdString();
    EXPECT_TRUE(ServerLog().contains(QStringLiteral("lost during deal ") + deal));

    // The same deal goes on to its settlement, which shows the server's figures.
    QString settled;
    ASSERT_TRUE(WaitFor(
        [&] {
            settled = Dump();
            return Form(settled, QStringLiteral("Score")).visible;
        },
        Scaled(90000)))
        << Dump().toStdString();
    Screenshot(QStringLiteral("fault-resumed-settlement.png"));
    EXPECT_EQ(DumpValue(settled, QStringLiteral("dealId")), deal);
    ASSERT_TRUE(WaitFor([&] { return ServerResults(ServerLog()).size() == 4; }, Scaled(5000)));
    QString loggedDeal;
    const auto results = ServerResults(ServerLog(), &loggedDeal);
    EXPECT_EQ(loggedDeal, deal);
    ExpectSettlementAsLogged(settled, results);
    EXPECT_EQ(DumpValue(settled, QStringLiteral("ended")), QStringLiteral("0"));
}

// Reconnect attempts that reach something which takes the connection and then says nothing, or
// answers with packets nobody asked for: each counts as a failed attempt, the next one
// follows, and the one that reaches the server again puts the seat back into the deal.
TEST_F(FaultEndToEnd, AttemptsMetBySilenceOrGarbageAreFollowedByTheNextOne) {
    m_peerTimeoutMs = Scaled(1500);
    // A long turn clock: the server waits for the absent user instead of playing the deal on.
    ASSERT_NO_FATAL_FAILURE(StartSelfPlayingTable(QStringLiteral("300"), 120));
    if (IsSkipped()) return;
    const QString deal = AwaitOwnTurn();
    const int connectsBefore = DumpValue(Dump(), QStringLiteral("connects")).toInt();
    m_relay->SetMode(Relay::Mode::Silent);
    m_relay->Cut();
    ASSERT_TRUE(WaitFor([&] { return m_relay->Accepted() >= 3; }, Scaled(30000)))
        << "the attempt met by silence is not followed by another\n"
        << Dump().toStdString();
    m_relay->SetMode(Relay::Mode::Garbage);
    ASSERT_TRUE(WaitFor([&] { return m_relay->Accepted() >= 5; }, Scaled(30000)))
        << "the attempt met by garbage is not followed by another\n"
        << Dump().toStdString();
    m_relay->SetMode(Relay::Mode::Relay);
    ASSERT_TRUE(WaitFor([&] { return ServerLog().contains(QStringLiteral(" reconnected, ")); },
                        Scaled(30000)))
        << ServerLog().toStdString() << Dump().toStdString();
    EXPECT_TRUE(WaitFor([&] { return DumpSays("reconnected", "1") && DumpSays("verified", "1"); },
                        Scaled(5000)))
        << Dump().toStdString();
    EXPECT_EQ(DumpValue(Dump(), QStringLiteral("dealId")), deal);
    const int attempts = DumpValue(Dump(), QStringLiteral("connects")).toInt() - connectsBefore;
    EXPECT_GE(attempts, 5);
    EXPECT_LE(attempts, 21);
    EXPECT_EQ(DumpValue(Dump(), QStringLiteral("inDeal")), QStringLiteral("1"));
    EXPECT_EQ(DumpValue(Dump(), QStringLiteral("ended")), QStringLiteral("0"));
}

TEST_F(FaultEndToEnd, AServerGoneForGoodIsTriedTwentyOneTimesThenTheUserIsToldAndBackInTheLobby) {
    ASSERT_NO_FATAL_FAILURE(StartSelfPlayingTable());
    if (IsSkipped()) return;
    AwaitOwnTurn();
    const int connectsBefore = DumpValue(Dump(), QStringLiteral("connects")).toInt();
    // Nothing listens at the server's address any more.
    m_relay->StopListening();
    EndProcess(*m_server, Scaled(5000));
    m_relay->Cut();
    QElapsedTimer clock;
    clock.start();

    // Attempts three seconds apart, 21 of them, then the notice.
    ASSERT_TRUE(WaitFor(
        [&] {
            const QString d = Dump();
            return Form(d, QStringLiteral("frmOtherExit")).visible;
        },
        Scaled(100000)))
        << Dump().toStdString();
    const qint64 elapsed = clock.elapsed();
    const QString dump = Dump();
    EXPECT_EQ(DumpValue(dump, QStringLiteral("connects")).toInt() - connectsBefore, 21);
    EXPECT_GE(elapsed, 20 * 3000) << "21 attempts three seconds apart";
    const std::vector<DumpControl> notice = Controls(dump, QStringLiteral("frmOtherExit"));
    const std::optional<DumpControl> text = Find(notice, QStringLiteral("Label1"), -1);
    ASSERT_TRUE(text.has_value()) << dump.toStdString();
    EXPECT_EQ(text->text, QStringLiteral("网络已断开,请退出大厅重新登陆游戏"));
    EXPECT_EQ(DumpValue(dump, QStringLiteral("state")), QStringLiteral("minimized"));
    EXPECT_EQ(DumpValue(dump, QStringLiteral("inDeal")), QStringLiteral("0"));
    EXPECT_TRUE(
        WaitFor([&] { return LobbySaid().contains("lobby: received 274 61728"); }, Scaled(5000)))
        << "the lobby is brought back";
    EXPECT_EQ(DumpValue(dump, QStringLiteral("ended")), QStringLiteral("0"));
    EXPECT_TRUE(Alive(ClientPid()));
}

TEST_F(FaultEndToEnd, ARefusedReconnectSaysSoAndEndsTheClient) {
    // The server plays the absent user's turns at the turn clock: a clock of one second ends
    // the deal well within the client's 21 attempts, however slow the build.
    ASSERT_NO_FATAL_FAILURE(StartSelfPlayingTable(QStringLiteral("300"), 1));
    if (IsSkipped()) return;
    const QString deal = AwaitOwnTurn();
    // The client cannot come back until the server has played its seat to the end of the
    // deal; the reconnect that then arrives names a deal that is over.
    m_relay->StopListening();
    const quint16 port = m_relay->Port();
    m_relay->Cut();
    ASSERT_TRUE(WaitFor([&] { return ServerLog().contains("deal " + deal + " table 1 over"); },
                        Scaled(60000)))
        << ServerLog().toStdString();
    ASSERT_TRUE(m_relay->Listen(port));
    ASSERT_TRUE(WaitFor(
        [&] {
            return DumpValues(Dump(), QStringLiteral("messagebox"))
                .contains(QStringLiteral(":重连服务器失败，退出后请重新入座！"));
        },
        Scaled(20000)))
        << Dump().toStdString() << ServerLog().toStdString();
    EXPECT_TRUE(ServerLog().contains(QStringLiteral("reconnect refused")))
        << ServerLog().toStdString();
    Screenshot(QStringLiteral("fault-reconnect-refused.png"));
    ASSERT_TRUE(DismissMessageBoxUntilEnded(QString())) << "the client ends after the message";
    EXPECT_TRUE(
        WaitFor([&] { return LobbySaid().contains("lobby: received 274 61728"); }, Scaled(5000)))
        << "the lobby is brought back";
}

// The exit dialog, opened with Esc and answered with its leave button: the leave request goes
// out, the lobby comes back and the client stays for the next table.
class ExitEndToEnd : public FaultEndToEnd {
  protected:
    void LeaveThroughTheExitDialog(bool inDeal) {
        const QString dump = Dump();
        const int leavesBefore = DumpValue(dump, QStringLiteral("sent16")).toInt();
        // Without a window manager keys go to the window under the pointer: the bare table.
        std::optional<QPointF> window;
        ASSERT_TRUE(
            WaitFor([&] { return (window = MainWindowPosition()).has_value(); }, Scaled(10000)));
        XDoTool({"mousemove", QString::number(static_cast<int>(window->x()) + 100),
                 QString::number(static_cast<int>(window->y()) + 600)});
        ASSERT_TRUE(WaitFor(
            [&] {
                if (Form(Dump(), QStringLiteral("frmExit")).visible) return true;
                XDoTool({"key", "Escape"});
                return WaitFor([&] { return Form(Dump(), QStringLiteral("frmExit")).visible; },
                               Scaled(1000));
            },
            Scaled(10000)))
            << "Esc opens the exit dialog";
        const QString open = Dump();
        const std::vector<DumpControl> controls = Controls(open, QStringLiteral("frmExit"));
        EXPECT_EQ(Find(controls, QStringLiteral("Label2"), -1).has_value(), inDeal)
            << "the running-away warning only in a deal";
        Screenshot(inDeal ? QStringLiteral("exit-in-deal.png")
                          : QStringLiteral("exit-between-deals.png"));

        // The dialog may be in the model before it is on the screen: click until it closes.
        ASSERT_TRUE(WaitFor(
            [&] {
                const QString d = Dump();
                const DumpForm f = Form(d, QStringLiteral("frmExit"));
                if (!f.visible) return true;
                const std::vector<DumpControl> all = Controls(d, QStringLiteral("frmExit"));
                const std::optional<DumpControl> button =
                    Find(all, QStringLiteral("pbCloseMe"), -1);
                if (!button) return false;
                const std::optional<QPointF> p = UncoveredPoint(all, *button);
                if (!p) return false;
                XDoTool({"mousemove", QString::number(static_cast<int>(f.left + p->x())),
                         QString::number(static_cast<int>(f.top + p->y())), "click", "1"});
                return WaitFor([&] { return !Form(Dump(), QStringLiteral("frmExit")).visible; },
                               Scaled(1000));
            },
            Scaled(15000)))
            << Dump().toStdString();

        ASSERT_TRUE(WaitFor([&] { return LobbySaid().contains("lobby: received 274 61728"); },
                            Scaled(5000)))
            << "the lobby is brought back";
        const QString after = Dump();
        EXPECT_GT(DumpValue(after, QStringLiteral("sent16")).toInt(), leavesBefore)
            << "the leave request went out";
        EXPECT_TRUE(
            WaitFor([&] { return ServerLog().contains("table 1 seat 0 leaves"); }, Scaled(5000)))
            << ServerLog().toStdString();
        EXPECT_EQ(DumpValue(after, QStringLiteral("state")), QStringLiteral("minimized"));
        EXPECT_EQ(DumpValue(after, QStringLiteral("inDeal")), QStringLiteral("0"));
        EXPECT_EQ(DumpValue(after, QStringLiteral("socketConnected")), QStringLiteral("0"));

        // Still running and answering its lobby, ready for the next table.
        const auto answers = [&] { return LobbySaid().count("lobby: received 1024"); };
        const auto before = answers();
        LobbySend(1125);
        EXPECT_TRUE(WaitFor([&] { return answers() > before; }, Scaled(5000)));
        EXPECT_TRUE(Alive(ClientPid()));
    }
};

TEST_F(ExitEndToEnd, BetweenDealsTheExitDialogLeavesTheTableAndTheClientStays) {
    // Nobody is made ready: no deal starts.
    ASSERT_NO_FATAL_FAILURE(StartSelfPlayingTable(QStringLiteral("600000")));
    if (IsSkipped()) return;
    ASSERT_TRUE(WaitFor([&] { return DumpSays("seatMask", "1"); }, Scaled(10000)));
    LeaveThroughTheExitDialog(false);
}

TEST_F(ExitEndToEnd, MidDealTheExitDialogWarnsLeavesTheTableAndTheClientStays) {
    ASSERT_NO_FATAL_FAILURE(StartSelfPlayingTable());
    if (IsSkipped()) return;
    AwaitOwnTurn();
    LeaveThroughTheExitDialog(true);
}

}  // namespace
}  // namespace pellora::e2e
