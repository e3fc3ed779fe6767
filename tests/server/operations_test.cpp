// What an operator sees of a real server: the metrics page (what Prometheus' own checker
// accepts, figures that follow what happened at the tables, a scraper port that a hostile peer
// cannot hold or flood) and log lines the journal files under their levels.

#include <sys/stat.h>

#include <QProcess>
#include <QTcpSocket>

#include "server_fixture.h"

namespace pellora::server {
namespace {

// The whole answer to `request`, read until the server closes the connection.
QByteArray Exchange(quint16 port, const QByteArray& request) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000)) return {};
    socket.write(request);
    QByteArray answer;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(5000))
        answer += socket.readAll();
    return answer + socket.readAll();
}

QByteArray Body(const QByteArray& answer) {
    return answer.mid(answer.indexOf("\r\n\r\n") + 4);
}

double Value(const QByteArray& page, const QByteArray& name) {
    for (const QByteArray& line : page.split('\n')) {
        if (line.startsWith(name + ' ')) return line.mid(name.size() + 1).toDouble();
    }
    return -1;
}

class MetricsTest : public ServerTest {
  protected:
    quint16 StartWithMetrics() {
        StartServer({"--bot-wait-ms", "600000", "--metrics-port", "0"});
        return static_cast<quint16>(server_.Announced("metrics listening on ", 10000));
    }
};

TEST_F(MetricsTest, PageFollowsTheTablesAndPassesPromtool) {
    const quint16 port = StartWithMetrics();
    ASSERT_GT(port, 0);
    ProtocolClient& ann = AddClient("ann", Key("ann", 3, 0));
    ProtocolClient& forged = AddClient("eve", Key("ann", 3, 1));
    ASSERT_TRUE(WaitFor([&] { return ann.loginResult >= 0 && forged.loginResult >= 0; }));
    ASSERT_EQ(ann.loginResult, 1);

    const QByteArray answer = Exchange(port, "GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(answer.startsWith("HTTP/1.1 200 OK\r\n")) << answer.toStdString();
    EXPECT_TRUE(answer.contains("Content-Type: text/plain; version=0.0.4"));
    const QByteArray page = Body(answer);
    EXPECT_EQ(Value(page, "pellora_tables"), 1);
    EXPECT_EQ(Value(page, "pellora_humans_seated"), 1);
    EXPECT_EQ(Value(page, "pellora_refusals_total{kind=\"login\"}"), 1);
    EXPECT_GE(Value(page, "pellora_packets_received_total"), 2);
    EXPECT_GE(Value(page, "pellora_packets_sent_total"), 1);
    EXPECT_EQ(Value(page, "pellora_packet_handling_seconds_count"),
              Value(page, "pellora_packets_received_total"));

    QProcess promtool;
    promtool.start(QStringLiteral("promtool"), {"check", "metrics"});
    ASSERT_TRUE(promtool.waitForStarted(5000));
    promtool.write(page);
    promtool.closeWriteChannel();
    ASSERT_TRUE(promtool.waitForFinished(30000));
    EXPECT_EQ(promtool.exitCode(), 0) << promtool.readAll().toStdString();
}

TEST_F(MetricsTest, WatchersAndTheirRefusedRequestsAreCounted) {
    const quint16 port = StartWithMetrics();
    ASSERT_GT(port, 0);
    ProtocolClient& ann = AddClient("ann", Key("ann", 3, 0));
    ASSERT_TRUE(WaitFor([&] { return ann.loginResult == 1; }));
    const qint64 expiry = QDateTime::currentSecsSinceEpoch() + 60;
    ProtocolClient& vic = AddClient("vic", MakeWatchKey(kSecret, "vic", 3, expiry));
    ProtocolClient& wes = AddClient("wes", MakeWatchKey(kSecret, "wes", 3, expiry));
    ASSERT_TRUE(WaitFor([&] { return vic.loginResult == 1 && wes.loginResult == 1; }));
    vic.SendReady();
    ASSERT_TRUE(WaitFor([&] { return !vic.chats.empty(); }));
    const QByteArray page = Body(Exchange(port, "GET /metrics HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(Value(page, "pellora_watchers"), 2);
    EXPECT_EQ(Value(page, "pellora_humans_seated"), 1);
    EXPECT_EQ(Value(page, "pellora_refusals_total{kind=\"watcher_request\"}"), 1);
}

TEST_F(MetricsTest, AnswersOnlyItsPageAndDropsHostileRequests) {
    const quint16 port = StartWithMetrics();
    ASSERT_GT(port, 0);
    struct Case {
        QByteArray request;
        QByteArray status;  // empty: closed without an answer
    };
    const Case cases[] = {
        {"GET / HTTP/1.1\r\n\r\n", "HTTP/1.1 404"},
        {"GET /../etc/passwd HTTP/1.1\r\n\r\n", "HTTP/1.1 404"},
        {"POST /metrics HTTP/1.1\r\n\r\n", "HTTP/1.1 405"},
        {QByteArray(5000, 'A'), ""},
    };
    for (const Case& c : cases) {
        const QByteArray answer = Exchange(port, c.request);
        if (c.status.isEmpty()) {
            EXPECT_TRUE(answer.isEmpty()) << answer.toStdString();
        } else {
            EXPECT_TRUE(answer.startsWith(c.status)) << answer.toStdString();
        }
    }
    // Peers that connect and say nothing hold no more than a few places, and not for long:
    // a scrape still gets through.
    std::vector<std::unique_ptr<QTcpSocket>> silent;
    for (int i = 0; i < 20; ++i) {
        silent.push_back(std::make_unique<QTcpSocket>());
        silent.back()->connectToHost(QHostAddress::LocalHost, port);
    }
    EXPECT_TRUE(WaitFor(
        [&] { return Exchange(port, "GET /metrics HTTP/1.1\r\n\r\n").startsWith("HTTP/1.1 200"); },
        20000));
}

// Under systemd stderr is the journal's stream, named by JOURNAL_STREAM: every line then starts
// with its priority and carries no time stamp of its own.
TEST_F(ServerTest, UnderTheJournalLinesCarryTheirPriority) {
    const QString logPath = dir_.filePath("server.log");
    QFile log(logPath);
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    log.close();
    struct stat st {};
    ASSERT_EQ(stat(logPath.toLocal8Bit().constData(), &st), 0);
    const std::string stream = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    setenv("JOURNAL_STREAM", stream.c_str(), 1);
    StartServer({});
    unsetenv("JOURNAL_STREAM");
    ProtocolClient& ann = AddClient("ann", Key("ann", 1, 0));
    ASSERT_TRUE(WaitFor([&] { return ann.loginResult == 1; }));
    StopServer();
    const QList<QByteArray> lines = QByteArray::fromStdString(ServerLog()).trimmed().split('\n');
    ASSERT_GE(lines.size(), 3);
    for (const QByteArray& line : lines) EXPECT_TRUE(line.startsWith("<6>")) << line.toStdString();
}

}  // namespace
}  // namespace pellora::server
