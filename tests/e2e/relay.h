#pragma once
// A relay between the client and the table server that a test or a benchmark controls: it
// cuts the client's connection without touching the server, or refuses new connections.

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>
#include <vector>

#include "e2e_support.h"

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

    // What the relay does with the connections it accepts from now on: pass them on to the
    // target, or play a server that takes the connection and then says nothing, or answers
    // with packets that are not what was asked for.
    enum class Mode { Relay, Silent, Garbage };
    void SetMode(Mode mode) { m_mode = mode; }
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
            if (m_mode != Mode::Relay) {
                Pair& p = m_pairs.emplace_back();
                p.client.reset(incoming);
                p.client->setParent(nullptr);
                const bool garbage = m_mode == Mode::Garbage;
                QObject::connect(incoming, &QTcpSocket::readyRead, [incoming, garbage] {
                    incoming->readAll();
                    if (!garbage) return;
                    // Refused verifications nobody asked for, then half a packet.
                    QByteArray refused(272, '\0');
                    refused[3] = 18;
                    incoming->write(refused + refused + refused + QByteArray(136, '\x7f'));
                });
                continue;
            }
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
    Mode m_mode = Mode::Relay;
    quint16 m_port = 0;
    int m_accepted = 0;
    QTcpServer m_listener;
    std::vector<Pair> m_pairs;
};

// A table of real programs whose client reaches the server through a relay, and whose deals
// play themselves: the server makes the user ready at once, the turn clock is short and never
// gives up on the user, bots play quickly. Refused reconnects are not limited here.
class RelayedTable : public TableTest {
  protected:
    void TearDown() override {
        TableTest::TearDown();
        m_relay.reset();
    }

    QString LobbyServer(quint16 serverPort) override {
        m_relay = std::make_unique<Relay>(serverPort);
        if (!m_relay->Listen()) ADD_FAILURE() << "the relay cannot listen";
        if (m_peerTimeoutMs > 0) {
            // The lobby is about to start with the table's environment: its client may wait
            // this long for a silent peer.
            m_env.insert(QStringLiteral("PELLORA_PEER_TIMEOUT_MS"),
                         QString::number(m_peerTimeoutMs));
            m_lobby->setProcessEnvironment(m_env);
        }
        return QStringLiteral("127.0.0.1:%1").arg(m_relay->Port());
    }

    void StartSelfPlayingTable(const QString& readyMs = QStringLiteral("300"),
                               int turnSeconds = TurnSeconds()) {
        ASSERT_NO_FATAL_FAILURE(
            StartTable(1280, 1024,
                       {"--bot-wait-ms", "0", "--bot-play-ms", "100", "--turn-seconds",
                        QString::number(turnSeconds), "--timeout-limit", "0", "--ready-ms", readyMs,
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

    std::unique_ptr<Relay> m_relay;
    // How long the client waits for a silent peer; 0: its own default.
    int m_peerTimeoutMs = 0;
};

}  // namespace pellora::e2e
