// The real client reaches the real table server through a real SOCKS5 proxy (Dante's danted)
// on loopback: without authentication, with a user name and password, with a wrong password,
// and through a proxy that cannot reach the server. The client runs without a display
// (offscreen) and without a lobby, started with the lobby's fields in its environment; it
// reports through its test dump. Password authentication checks a local user: scripts/setup
// creates the system user pellora-proxy, and the test, running as root, gives it a fresh
// random password for each run.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <map>
#include <set>

#include "e2e_support.h"
#include "seat_key.h"

namespace {

using namespace pellora::e2e;

constexpr const char* kProxyUser = "pellora-proxy";

quint16 FreePort() {
    QTcpServer s;
    if (!s.listen(QHostAddress::LocalHost, 0)) return 0;
    return s.serverPort();
}

bool RunTool(const QString& program, const QStringList& args, const QByteArray& input = {}) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(5000)) return false;
    if (!input.isEmpty()) p.write(input);
    p.closeWriteChannel();
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

class ProxyEndToEnd : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { pellora::test_support::App(); }

    void TearDown() override {
        for (QProcess* p : {m_client.get(), m_proxy.get(), m_server.get()}) {
            if (p) EndProcess(*p, Scaled(5000));
        }
    }

    void StartServer() {
        ASSERT_TRUE(m_dir.isValid());
        QFile secret(m_dir.filePath(QStringLiteral("secret")));
        ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
        secret.write(m_secret + "\n");
        secret.close();
        m_server = std::make_unique<QProcess>();
        m_server->setStandardErrorFile(m_dir.filePath(QStringLiteral("server.log")));
        m_server->start(
            QStringLiteral(PELLORA_SERVER),
            {"--port", "0", "--secret-file", secret.fileName(), "--bot-wait-ms", "600000"});
        ASSERT_TRUE(m_server->waitForStarted(5000));
        ASSERT_TRUE(WaitFor([&] { return m_server->canReadLine(); }, Scaled(10000))) << "no port";
        const QString first = QString::fromUtf8(m_server->readLine()).trimmed();
        ASSERT_TRUE(first.startsWith(QStringLiteral("listening on "))) << first.toStdString();
        m_serverPort = first.mid(13).toUShort();
    }

    // Dante on loopback with its own configuration; "username" checks the system's users.
    void StartProxy(const QString& method) {
        const QString danted = QStandardPaths::findExecutable(
            QStringLiteral("danted"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
        ASSERT_FALSE(danted.isEmpty()) << "danted is not installed: run scripts/setup";
        m_proxyPort = FreePort();
        ASSERT_NE(m_proxyPort, 0);
        const QString conf = m_dir.filePath(QStringLiteral("danted.conf"));
        QFile f(conf);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(
            QStringLiteral("logoutput: %1\n"
                           "internal: 127.0.0.1 port = %2\n"
                           "external: 127.0.0.1\n"
                           "clientmethod: none\n"
                           "socksmethod: %3\n"
                           "user.privileged: root\n"
                           "user.unprivileged: nobody\n"
                           "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
                           "socks pass { from: 127.0.0.0/8 to: 127.0.0.0/8 command: connect }\n")
                .arg(m_dir.filePath(QStringLiteral("danted.log")))
                .arg(m_proxyPort)
                .arg(method)
                .toUtf8());
        f.close();
        m_proxy = std::make_unique<QProcess>();
        m_proxy->setProcessChannelMode(QProcess::MergedChannels);
        m_proxy->setStandardOutputFile(m_dir.filePath(QStringLiteral("danted.out")));
        m_proxy->start(danted,
                       {"-f", conf, "-N", "1", "-p", m_dir.filePath(QStringLiteral("danted.pid"))});
        ASSERT_TRUE(m_proxy->waitForStarted(5000));
        // Listening once a connection to its port succeeds.
        const bool up = WaitFor(
            [&] {
                QTcpSocket probe;
                probe.connectToHost(QHostAddress::LocalHost, m_proxyPort);
                return probe.waitForConnected(200) || m_proxy->state() == QProcess::NotRunning;
            },
            10000);
        ASSERT_TRUE(up && m_proxy->state() == QProcess::Running)
            << "danted did not start: "
            << ReadText(m_dir.filePath(QStringLiteral("danted.out"))).toStdString()
            << ReadText(m_dir.filePath(QStringLiteral("danted.log"))).toStdString();
    }

    // The local user the proxy checks, with a new random password for this run.
    QString PreparePasswordUser() {
        if (::geteuid() != 0) {
            ADD_FAILURE() << "password authentication needs root to set the password of "
                          << kProxyUser;
            return {};
        }
        if (!RunTool(QStringLiteral("id"), {kProxyUser})) {
            EXPECT_TRUE(RunTool(
                QStringLiteral("useradd"),
                {"--system", "--no-create-home", "--shell", "/usr/sbin/nologin", kProxyUser}))
                << "cannot create " << kProxyUser;
        }
        const QString password =
            QString::number(QRandomGenerator::system()->generate64(), 36) + QStringLiteral("Pp");
        EXPECT_TRUE(RunTool(QStringLiteral("chpasswd"), {},
                            (QString::fromLatin1(kProxyUser) + ":" + password + "\n").toUtf8()));
        return password;
    }

    void StartClient(const QString& user, const QString& password, quint16 serverPort,
                     int proxyKind = 5) {
        const QByteArray key = pellora::server::MakeSeatKey(
            m_secret, QStringLiteral("alice"), 1, 0, QDateTime::currentSecsSinceEpoch() + 120);
        const QString fields = QStringLiteral("alice$%1$127.0.0.1$%2$T$%6$127.0.0.1$%3$%4$%5$0$$$")
                                   .arg(QString::fromLatin1(key))
                                   .arg(serverPort)
                                   .arg(m_proxyPort)
                                   .arg(user, password)
                                   .arg(proxyKind);
        StartLobbyStandIn();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("run")));
        env.insert(QStringLiteral("PELLORA_TEST_DUMP"), DumpPath());
        // Where the lobby puts the fields: the password stays out of the process list.
        env.insert(QStringLiteral("PELLORA_FIELDS"), fields);
        // A peer may stay silent this long: short, so that silence is found within the test.
        env.insert(QStringLiteral("PELLORA_PEER_TIMEOUT_MS"), QString::number(kPeerTimeoutMs));
        m_client = std::make_unique<QProcess>();
        m_client->setProcessEnvironment(env);
        m_client->setStandardErrorFile(m_dir.filePath(QStringLiteral("client.log")));
        m_client->start(QStringLiteral(PELLORA_CLIENT), QStringList{});
        ASSERT_TRUE(m_client->waitForStarted(5000));
    }

    // The client ends itself when the lobby that started it is gone; a socket where the
    // lobby "Tarnholm" listens, taking the client's messages and saying nothing, stands in.
    void StartLobbyStandIn() {
        const QString folder = m_dir.filePath(QStringLiteral("run/pellora"));
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::setPermissions(m_dir.filePath(QStringLiteral("run")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString hash = QString::fromLatin1(
            QCryptographicHash::hash("Tarnholm", QCryptographicHash::Sha256).toHex().left(32));
        const QString path = folder + QStringLiteral("/lobby-") + hash + QStringLiteral(".sock");
        QLocalServer::removeServer(path);
        m_lobby = std::make_unique<QLocalServer>();
        m_lobby->setSocketOptions(QLocalServer::UserAccessOption);
        ASSERT_TRUE(m_lobby->listen(path));
        QObject::connect(m_lobby.get(), &QLocalServer::newConnection, [this] {
            while (QLocalSocket* s = m_lobby->nextPendingConnection()) {
                QObject::connect(s, &QLocalSocket::readyRead,
                                 [this, s] { m_lobbyFrames += s->readAll(); });
            }
        });
    }

    QString DumpPath() const { return m_dir.filePath(QStringLiteral("client.txt")); }
    QString Dump() const { return ReadText(DumpPath()); }

    void ExpectSeated() {
        EXPECT_TRUE(WaitFor([&] { return DumpValue(Dump(), "verified") == "1"; }, Scaled(20000)))
            << ReadText(m_dir.filePath(QStringLiteral("danted.log"))).toStdString();
        const QStringList firsts = DumpValues(Dump(), "first0");
        EXPECT_TRUE(firsts.contains(QStringLiteral("连接代理服务器成功！")))
            << Dump().toStdString();
        EXPECT_TRUE(WaitFor([&] { return DumpValue(Dump(), "seatMask") == "1"; }, Scaled(10000)))
            << "not seated: " << Dump().toStdString();
    }

    void ExpectMessage(const QString& text) {
        const QString line = QStringLiteral("messagebox=:") + text;
        EXPECT_TRUE(WaitFor([&] { return DumpValues(Dump(), "messagebox").contains(":" + text); },
                            Scaled(20000)))
            << "no " << line.toStdString() << "\n"
            << Dump().toStdString();
        EXPECT_NE(DumpValue(Dump(), "verified"), QStringLiteral("1"));
    }

    // The client asked its lobby to come back (274 SC_RESTORE), as it does when it leaves a
    // table.
    bool LobbyRestored() const {
        const QByteArray restore("\x12\x01\x00\x00\x20\xf1\x00\x00\x00\x00\x00\x00", 12);
        for (qsizetype at = 0; at + 12 <= m_lobbyFrames.size(); at += 12) {
            if (m_lobbyFrames.mid(at, 12) == restore) return true;
        }
        return false;
    }

    // The user is told why and handed back to the lobby, the client staying for its next
    // table.
    void ExpectFailureAndLobby(const QString& text) {
        ExpectMessage(text);
        EXPECT_TRUE(WaitFor([&] { return LobbyRestored(); }, Scaled(5000)))
            << "the lobby is not brought back\n"
            << Dump().toStdString();
        EXPECT_EQ(DumpValue(Dump(), "state"), QStringLiteral("minimized"));
        EXPECT_EQ(m_client->state(), QProcess::Running);
    }

    static constexpr int kPeerTimeoutMs = 1500;

    QTemporaryDir m_dir;
    QByteArray m_lobbyFrames;
    QByteArray m_secret = "proxy test secret";
    std::unique_ptr<QProcess> m_server;
    std::unique_ptr<QProcess> m_proxy;
    std::unique_ptr<QProcess> m_client;
    std::unique_ptr<QLocalServer> m_lobby;
    quint16 m_serverPort = 0;
    quint16 m_proxyPort = 0;
};

TEST_F(ProxyEndToEnd, SeatedThroughAProxyWithoutAuthentication) {
    StartServer();
    StartProxy(QStringLiteral("none"));
    StartClient(QString(), QString(), m_serverPort);
    ExpectSeated();
}

TEST_F(ProxyEndToEnd, SeatedThroughAProxyThatChecksUserAndPassword) {
    const QString password = PreparePasswordUser();
    ASSERT_FALSE(password.isEmpty());
    StartServer();
    StartProxy(QStringLiteral("username"));
    StartClient(QString::fromLatin1(kProxyUser), password, m_serverPort);
    ExpectSeated();
}

TEST_F(ProxyEndToEnd, AWrongPasswordIsRejected) {
    const QString password = PreparePasswordUser();
    ASSERT_FALSE(password.isEmpty());
    StartServer();
    StartProxy(QStringLiteral("username"));
    StartClient(QString::fromLatin1(kProxyUser), password + QStringLiteral("x"), m_serverPort);
    ExpectMessage(QStringLiteral("代理服务器用户验证失败！"));
}

TEST_F(ProxyEndToEnd, AProxyThatCannotReachTheServerSaysSo) {
    StartServer();
    StartProxy(QStringLiteral("none"));
    StartClient(QString(), QString(), FreePort());
    ExpectMessage(QStringLiteral("通过代理连接主站失败！"));
}

// A peer on loopback that misbehaves in one way: it hangs up at a step of the SOCKS5
// handshake, answers with more than any SOCKS5 reply holds, or says nothing at all.
class HostilePeer {
  public:
    enum class Conduct {
        CloseAtAccept,
        CloseAfterGreeting,        // answers "user and password", closes on the credentials
        CloseAfterAuthentication,  // accepts the credentials, closes on the connect request
        OversizedReply,            // 2,000 bytes for the greeting
        Silent,
    };

    explicit HostilePeer(Conduct conduct) : m_conduct(conduct) {
        QObject::connect(&m_listener, &QTcpServer::newConnection, [this] { Accept(); });
    }
    bool Listen() { return m_listener.listen(QHostAddress::LocalHost, 0); }
    quint16 Port() const { return m_listener.serverPort(); }
    int Accepted() const { return m_accepted; }

  private:
    void Accept() {
        while (QTcpSocket* s = m_listener.nextPendingConnection()) {
            ++m_accepted;
            if (m_conduct == Conduct::CloseAtAccept) {
                s->abort();
                continue;
            }
            QObject::connect(s, &QTcpSocket::readyRead, [this, s] { Answer(s); });
        }
    }

    void Answer(QTcpSocket* s) {
        m_received[s] += s->readAll();
        const QByteArray& got = m_received[s];
        switch (m_conduct) {
            case Conduct::CloseAfterGreeting:
                if (got.size() == 4) s->write(QByteArray("\x05\x02", 2));
                if (got.size() > 4) s->disconnectFromHost();
                break;
            case Conduct::CloseAfterAuthentication:
                if (got.size() == 4) {
                    s->write(QByteArray("\x05\x02", 2));
                } else if (got.size() > 4 && !m_authenticated.contains(s)) {
                    m_authenticated.insert(s);
                    s->write(QByteArray("\x01\x00", 2));
                } else if (m_authenticated.contains(s)) {
                    s->disconnectFromHost();
                }
                break;
            case Conduct::OversizedReply:
                s->write(QByteArray(2000, '\x05'));
                break;
            default:
                break;
        }
    }

    Conduct m_conduct;
    QTcpServer m_listener;
    int m_accepted = 0;
    std::map<QTcpSocket*, QByteArray> m_received;
    std::set<QTcpSocket*> m_authenticated;
};

// Proxies that hang up, answer nonsense or never answer, and a server that takes the
// connection and never answers the login: each start ends with the failure text, the lobby
// brought back and the client still there for its next table, within a few seconds.
TEST_F(ProxyEndToEnd, HostileProxiesAndASilentServerEndWithTheFailureTextAndTheLobby) {
    using Conduct = HostilePeer::Conduct;
    const struct {
        const char* name;
        Conduct conduct;
        int proxyKind;
        QString text;
    } cases[] = {
        {"proxy closing at accept", Conduct::CloseAtAccept, 5,
         QStringLiteral("请求代理失败！")},
        {"proxy closing after its greeting reply", Conduct::CloseAfterGreeting, 5,
         QStringLiteral("代理服务器用户验证失败！")},
        {"proxy closing after its authentication reply", Conduct::CloseAfterAuthentication, 5,
         QStringLiteral("通过代理连接主站失败！")},
        {"proxy answering 2,000 bytes", Conduct::OversizedReply, 5,
         QStringLiteral("请求代理失败！")},
        {"silent proxy", Conduct::Silent, 5, QStringLiteral("请求代理失败！")},
        {"silent server", Conduct::Silent, 0,
         QStringLiteral("服务器没有响应，请重新在大厅就座后进入游戏！")},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        HostilePeer peer(k.conduct);
        ASSERT_TRUE(peer.Listen());
        m_proxyPort = peer.Port();
        QElapsedTimer clock;
        clock.start();
        // Through the proxy the server's address is never reached; directly the peer is it.
        StartClient(QStringLiteral("u"), QStringLiteral("p"),
                    k.proxyKind == 5 ? FreePort() : peer.Port(), k.proxyKind);
        ExpectFailureAndLobby(k.text);
        EXPECT_GE(peer.Accepted(), 1);
        EXPECT_LT(clock.elapsed(), Scaled(kPeerTimeoutMs + 10000));
        EndProcess(*m_client, Scaled(5000));
        m_client.reset();
        m_lobby.reset();
        m_lobbyFrames.clear();
        QFile::remove(DumpPath());
    }
}

}  // namespace
