// Faults at a real table: the client's connection cut in the middle of a deal, the server gone
// for good, a reconnect the server refuses, and leaving through the exit dialog. The lobby
// sends its client through a small relay in this process, so the test can cut the client's
// connection without touching the server. The deals play themselves: the server makes the user
// ready and the client's turn clock plays the user's turns.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>
#include <vector>

#include "dump_controls.h"
#include "e2e_support.h"
#include "settlement.h"

namespace pellora::e2e {

// A loopback TCP relay to one port: each connection it accepts gets its own connection to the
// target, and bytes go both ways as they come. Either side closing closes the other.
class Relay {
  public:
    explicit Relay(quint16 target) : m_target(target) {
        QObject::connect(&m_listener, &QTcpServer::newConnection, [this] { Accept(); });
    }

    bool Listen(quint16 port = 0) {
        if (!m_listener.listen(QHostAddress::LocalHost, port)) return false;
        m_port = m_listener.serverPort();
        return true;
    }
    // New connections are refused from now on, as by a host where nothing listens.
    void StopListening() { m_listener.close(); }
    quint16 Port() const { return m_port; }
    int Accepted() const { return m_accepted; }

    // Every open connection ends at once on both sides.
    void Cut() {
        for (Pair& p : m_pairs) {
            if (p.client) p.client->abort();
            if (p.server) p.server->abort();
        }
    }

  private:
    struct Pair {
        std::unique_ptr<QTcpSocket> client;
        std::unique_ptr<QTcpSocket> server;
    };

    void Accept() {
        while (QTcpSocket* incoming = m_listener.nextPendingConnection()) {
            ++m_accepted;
            Pair& p = m_pairs.emplace_back();
            p.client.reset(incoming);
            p.client->setParent(nullptr);
            p.server = std::make_unique<QTcpSocket>();
            QTcpSocket* client = p.client.get();
            QTcpSocket* server = p.server.get();
            Wire(client, server);
            Wire(server, client);
            server->connectToHost(QHostAddress::LocalHost, m_target);
        }
    }

    // What arrives on `from` goes out on `to`; `from` closing closes `to` once written.
    static void Wire(QTcpSocket* from, QTcpSocket* to) {
        QObject::connect(from, &QTcpSocket::readyRead, [from, to] { to->write(from->readAll()); });
        QObject::connect(from, &QTcpSocket::disconnected, [to] { to->disconnectFromHost(); });
        QObject::connect(from, &QTcpSocket::errorOccurred,
                         [from, to](QAbstractSocket::SocketError) {
                             if (from->state() != QAbstractSocket::ConnectedState) to->abort();
                         });
    }

    quint16 m_target;
    quint16 m_port = 0;
    int m_accepted = 0;
    QTcpServer m_listener;
    std::vector<Pair> m_pairs;
};

namespace {

class FaultEndToEnd : public TableTest {
  protected:
    void TearDown() override {
        TableTest::TearDown();
        m_relay.reset();
    }

    QString LobbyServer(quint16 serverPort) override {
        m_relay = std::make_unique<Relay>(serverPort);
        if (!m_relay->Listen()) ADD_FAILURE() << "the relay cannot listen";
        return QStringLiteral("127.0.0.1:%1").arg(m_relay->Port());
    }

    // A table whose deals play themselves: the server makes the user ready at once, the turn
    // clock is short and never gives up on the user, bots play quickly. Refused reconnects are
    // not limited within a test.
    void StartSelfPlayingTable(const QString& readyMs = QStringLiteral("300")) {
        ASSERT_NO_FATAL_FAILURE(StartTable(
            1280, 1024,
            {"--bot-wait-ms", "0", "--bot-play-ms", "100", "--turn-seconds",
             QString::number(TurnSeconds()), "--timeout-limit", "0", "--ready-ms", readyMs,
             "--grace-ms", "1000", "--refusals-per-minute", "1000", "--seed", "5"}));
        if (IsSkipped()) return;
        ASSERT_TRUE(WaitFor([&] { return DumpSays("verified", "1"); }, Scaled(30000)))
            << Dump().toStdString();
    }

    static int TurnSeconds() { return static_cast<int>(2 * TimeScale()); }

    // The user's turn is open: the server waits for the user and has nothing in flight.
    static bool OwnTurn(const QString& dump) {
        return DumpValue(dump, QStringLiteral("inDeal")) == QStringLiteral("1") &&
               DumpValue(dump, QStringLiteral("turnPending")) == QStringLiteral("1") &&
               DumpValue(dump, QStringLiteral("playEnabled")) == QStringLiteral("1");
    }

    // Waits for the user's turn in a deal; the deal's number.
    QString AwaitOwnTurn() {
        QString dump;
        EXPECT_TRUE(WaitFor([&] { return OwnTurn(dump = Dump()); }, Scaled(30000)))
            << "no own turn: " << dump.toStdString();
        return DumpValue(dump, QStringLiteral("dealId"));
    }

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

    std::unique_ptr<Relay> m_relay;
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
    ASSERT_NO_FATAL_FAILURE(StartSelfPlayingTable());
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
