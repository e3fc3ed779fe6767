// The real programs together under a private X server: pellora-server with bots, the lobby in
// its command-line mode, and the client it starts. The client reports what its windows show
// through its test dump (PELLORA_TEST_DUMP); screenshots of the table are kept in the build
// tree for a person to look at.

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "e2e_support.h"

namespace {

using namespace pellora::e2e;

class EndToEnd : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { EnsureApplication(); }

    void TearDown() override {
        for (QProcess* p : {m_client2.get(), m_lobby.get(), m_server.get()}) {
            if (!p || p->state() == QProcess::NotRunning) continue;
            p->terminate();
            if (!p->waitForFinished(5000)) p->kill();
            p->waitForFinished(2000);
        }
        m_x.Stop();
    }

    // Starts the X server, the table server and the lobby, which starts the client.
    void StartTable(int width, int height) {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) {
            GTEST_SKIP() << "Xvfb is not installed";
        }
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(m_x.Start(width, height)) << "no X server";
        QFile secret(m_dir.filePath(QStringLiteral("secret")));
        ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
        secret.write("e2e table secret\n");
        secret.close();
        QDir(m_dir.path()).mkdir(QStringLiteral("run"));

        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("DISPLAY"), m_x.Display());
        m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("run")));
        m_env.insert(QStringLiteral("PELLORA_TEST_DUMP"), DumpPath());

        m_server = std::make_unique<QProcess>();
        m_server->setProcessEnvironment(m_env);
        m_server->setStandardErrorFile(m_dir.filePath(QStringLiteral("server.log")));
        m_server->start(QStringLiteral(PELLORA_SERVER),
                        {"--port", "0", "--secret-file", secret.fileName(), "--bot-wait-ms", "0",
                         "--seed", "7", "--store", m_dir.filePath(QStringLiteral("players.db"))});
        ASSERT_TRUE(m_server->waitForStarted(5000));
        ASSERT_TRUE(WaitFor([&] { return m_server->canReadLine(); }, 10000)) << "no port";
        const QString first = QString::fromUtf8(m_server->readLine()).trimmed();
        ASSERT_TRUE(first.startsWith(QStringLiteral("listening on "))) << first.toStdString();
        const QString port = first.mid(13);

        m_lobby = std::make_unique<QProcess>();
        m_lobby->setProcessEnvironment(m_env);
        m_lobby->setProcessChannelMode(QProcess::SeparateChannels);
        m_lobby->setStandardErrorFile(m_dir.filePath(QStringLiteral("lobby.log")));
        m_lobby->start(
            QStringLiteral(PELLORA_LOBBY),
            {"--headless", "--server", "127.0.0.1:" + port, "--account", "alice", "--table", "1",
             "--seat", "0", "--secret-file", secret.fileName(), "--client", PELLORA_CLIENT});
        ASSERT_TRUE(m_lobby->waitForStarted(5000));
    }

    QString DumpPath() const { return m_dir.filePath(QStringLiteral("client.txt")); }
    QString Dump() const { return ReadText(DumpPath()); }

    // Lines the lobby printed so far.
    QStringList LobbySaid() {
        m_lobbyOut += QString::fromUtf8(m_lobby->readAllStandardOutput());
        return m_lobbyOut.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    bool LobbyReceived(const QString& message) {
        return LobbySaid().contains(QStringLiteral("lobby: received ") + message);
    }
    void LobbySend(int message) {
        m_lobby->write(QStringLiteral("send %1\n").arg(message).toUtf8());
        m_lobby->waitForBytesWritten(2000);
    }

    void ExpectVerifiedWithKeepAlives() {
        ASSERT_TRUE(WaitFor([&] { return DumpValue(Dump(), "verified") == "1"; }, 30000))
            << Dump().toStdString();
        const QString dump = Dump();
        // The message list's first line, as it was after the verification reply (later
        // table notices replace it).
        const QStringList firstLines = DumpValues(dump, "first0");
        EXPECT_GE(firstLines.size(), 2);
        EXPECT_EQ(firstLines.value(0), QStringLiteral("正在连接服务器..."));
        EXPECT_EQ(firstLines.value(1), QStringLiteral("连接服务器成功！")) << dump.toStdString();
        EXPECT_EQ(DumpValue(dump, "sent18"), QStringLiteral("1")) << "one login";
        EXPECT_TRUE(WaitFor([&] { return LobbyReceived("771"); }, 5000));
        EXPECT_TRUE(LobbySaid().contains(QStringLiteral("lobby: received 22")));
        // Keep-alives every 5 s while no deal runs.
        EXPECT_TRUE(WaitFor([&] { return DumpValue(Dump(), "sent24").toInt() >= 2; }, 15000))
            << Dump().toStdString();
    }

    void Screenshot(const QString& name) {
        QDir().mkpath(QStringLiteral(PELLORA_SCREENSHOTS));
        QProcess shot;
        shot.setProcessEnvironment(m_env);
        shot.start(QStringLiteral("import"),
                   {"-window", "root", QStringLiteral(PELLORA_SCREENSHOTS "/") + name});
        if (!shot.waitForStarted(5000)) return;  // imagemagick is optional for the test
        shot.waitForFinished(15000);
    }

    // The lobby's 1024: the client sends the leave request, closes the link and resets, and
    // keeps running for the lobby to seat it again.
    void ExpectCleanLeave() {
        const int leavesBefore = DumpValue(Dump(), "sent16").toInt();
        LobbySend(1024);
        // Done when the link is closed and the message lines are cleared.
        ASSERT_TRUE(WaitFor(
            [&] {
                const QString d = Dump();
                return DumpValue(d, "socketConnected") == "0" && DumpValues(d, "sysmsg0").isEmpty();
            },
            10000))
            << Dump().toStdString();
        const QString dump = Dump();
        EXPECT_GT(DumpValue(dump, "sent16").toInt(), leavesBefore) << "the leave request went out";
        EXPECT_TRUE(DumpValues(dump, "sysmsg1").isEmpty()) << "message lines cleared";
        EXPECT_EQ(DumpValue(dump, "ended"), QStringLiteral("0"));
        // Still answering the lobby: no deal is running now.
        const auto answers = [&] {
            return LobbySaid().count(QStringLiteral("lobby: received 1024"));
        };
        const auto before = answers();
        LobbySend(1125);
        EXPECT_TRUE(WaitFor([&] { return answers() > before; }, 5000));
        // Closing the lobby ends its client too.
        m_lobby->write("quit\n");
        EXPECT_TRUE(m_lobby->waitForFinished(10000));
        EXPECT_TRUE(WaitFor(
            [&] {
                return LobbySaid().contains("lobby: client exited 0") ||
                       m_lobby->state() == QProcess::NotRunning;
            },
            1000));
    }

    QTemporaryDir m_dir;
    Xvfb m_x;
    QProcessEnvironment m_env;
    std::unique_ptr<QProcess> m_server;
    std::unique_ptr<QProcess> m_lobby;
    std::unique_ptr<QProcess> m_client2;
    QString m_lobbyOut;
};

TEST_F(EndToEnd, LargeScreenConnectsVerifiesKeepsAliveRefusesASecondClientAndLeaves) {
    StartTable(1280, 1024);
    if (IsSkipped()) return;
    ExpectVerifiedWithKeepAlives();
    const QString dump = Dump();
    EXPECT_EQ(DumpValue(dump, "scale"), QStringLiteral("1"));
    EXPECT_EQ(DumpValue(dump, "window"), QStringLiteral("1040x796"));
    EXPECT_EQ(DumpValue(dump, "lobbyTitle"), QStringLiteral("Tarnholm"));
    Screenshot(QStringLiteral("table-large.png"));

    // A second client while the first runs: the warning, then it ends by itself.
    QProcessEnvironment env2 = m_env;
    const QString dump2 = m_dir.filePath(QStringLiteral("second.txt"));
    env2.insert(QStringLiteral("PELLORA_TEST_DUMP"), dump2);
    m_client2 = std::make_unique<QProcess>();
    m_client2->setProcessEnvironment(env2);
    m_client2->start(QStringLiteral(PELLORA_CLIENT), {"bob$k$127.0.0.1$1$t$0$$0$$$0$$$"});
    ASSERT_TRUE(WaitFor([&] { return ReadText(dump2).contains("messagebox="); }, 15000));
    EXPECT_EQ(DumpValue(ReadText(dump2), "messagebox"), QStringLiteral("警告:Pellora已经运行！"));
    // Dismiss the message box as a user would. Without a window manager the box can be found
    // before it is viewable, when focusing it fails; try again until the client has ended.
    bool ended = false;
    for (int attempt = 0; attempt < 10 && !ended; ++attempt) {
        QProcess::execute(QStringLiteral("sh"),
                          {"-c", "DISPLAY=" + m_x.Display() +
                                     " xdotool search --onlyvisible --name '警告' windowfocus "
                                     "--sync key Return 2>/dev/null"});
        ended = m_client2->waitForFinished(1000);
    }
    if (!ended) m_client2->kill();
    EXPECT_TRUE(ended) << "the second client ends after the warning";
    const QString first = Dump();
    EXPECT_EQ(DumpValue(first, "socketConnected"), QStringLiteral("1")) << "the first is unharmed";
    EXPECT_EQ(DumpValue(first, "verified"), QStringLiteral("1"));
    EXPECT_EQ(m_lobby->state(), QProcess::Running);

    ExpectCleanLeave();
}

TEST_F(EndToEnd, SmallScreenUsesTheSmallTableAndLeaves) {
    StartTable(800, 600);
    if (IsSkipped()) return;
    ExpectVerifiedWithKeepAlives();
    const QString dump = Dump();
    EXPECT_EQ(DumpValue(dump, "scale"), QStringLiteral("0.78125"));
    EXPECT_EQ(DumpValue(dump, "window"), QStringLiteral("800x600"));
    Screenshot(QStringLiteral("table-small.png"));
    ExpectCleanLeave();
}

}  // namespace
