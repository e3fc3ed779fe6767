// The real programs together under a private X server: pellora-server with bots, the lobby in
// its command-line mode, and the client it starts. Screenshots of the table are kept in the
// build tree for a person to look at.

#include <gtest/gtest.h>

#include "e2e_support.h"

namespace {

using namespace pellora::e2e;

class EndToEnd : public TableTest {
  protected:
    void TearDown() override {
        if (m_client2) EndProcess(*m_client2, 5000);
        TableTest::TearDown();
    }

    void StartTable(int width, int height) {
        TableTest::StartTable(width, height, {"--bot-wait-ms", "0", "--seed", "7"});
    }

    void ExpectVerifiedWithKeepAlives() {
        ASSERT_TRUE(WaitFor([&] { return DumpSays("verified", "1"); }, Scaled(30000)))
            << Dump().toStdString();
        const QString dump = Dump();
        // The message list's first line, as it was after the verification reply (later
        // table notices replace it).
        const QStringList firstLines = DumpValues(dump, "first0");
        EXPECT_GE(firstLines.size(), 2);
        EXPECT_EQ(firstLines.value(0), QStringLiteral("正在连接服务器..."));
        EXPECT_EQ(firstLines.value(1), QStringLiteral("连接服务器成功！")) << dump.toStdString();
        EXPECT_EQ(DumpValue(dump, "sent18"), QStringLiteral("1")) << "one login";
        ASSERT_TRUE(WaitFor([&] { return LobbyReceived("771"); }, Scaled(5000)));
        EXPECT_TRUE(LobbySaid().contains(QStringLiteral("lobby: received 22")));

        // The first keep-alive, as the server saw it: one period after the verification
        // reply, by which time the seat messages have told the client its seat.
        std::optional<FirstKeepAlive> first;
        ASSERT_TRUE(WaitFor([&] { return (first = FirstKeepAliveIn(ServerLog())).has_value(); },
                            Scaled(15000)))
            << ServerLog().toStdString();
        EXPECT_GE(first->msAfterLogin, 4800) << "not before a whole period";
        EXPECT_LE(first->msAfterLogin, 5000 + Scaled(1500));
        EXPECT_EQ(first->seat, 0);
        EXPECT_EQ(first->seatBit, 1 << first->seat);
        EXPECT_EQ(DumpValue(Dump(), "seatMask"), QString::number(first->seatBit));
        // And every 5 s after it while no deal runs.
        ASSERT_TRUE(WaitFor([&] { return DumpValue(Dump(), "sent24").toInt() >= 2; }, Scaled(8000)))
            << Dump().toStdString();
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
            Scaled(10000)))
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
        ASSERT_TRUE(WaitFor([&] { return answers() > before; }, Scaled(5000)));

        // Closing the lobby ends its client too.
        const qint64 client = ClientPid();
        ASSERT_TRUE(Alive(client)) << "the client runs until its lobby closes";
        m_lobby->write("quit\n");
        ASSERT_TRUE(m_lobby->waitForFinished(Scaled(10000)));
        EXPECT_EQ(m_lobby->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(m_lobby->exitCode(), 0);
        EXPECT_TRUE(WaitFor([&] { return !Alive(client); }, Scaled(5000)))
            << "the client has ended with its lobby";
    }

    std::unique_ptr<QProcess> m_client2;
};

TEST_F(EndToEnd, LargeScreenConnectsVerifiesKeepsAliveRefusesASecondClientAndLeaves) {
    ASSERT_NO_FATAL_FAILURE(StartTable(1280, 1024));
    if (IsSkipped()) return;
    ASSERT_NO_FATAL_FAILURE(ExpectVerifiedWithKeepAlives());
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
    ASSERT_TRUE(WaitFor([&] { return ReadText(dump2).contains("messagebox="); }, Scaled(15000)));
    EXPECT_EQ(DumpValue(ReadText(dump2), "messagebox"), QStringLiteral("警告:Pellora已经运行！"));
    // Dismiss the message box as a user would. Without a window manager the box can be found
    // before it is viewable, when focusing it fails; try again until the client has ended.
    bool ended = false;
    for (int attempt = 0; attempt < 10 && !ended; ++attempt) {
        QProcess::execute(QStringLiteral("sh"),
                          {"-c", "DISPLAY=" + m_x.Display() +
                                     " xdotool search --onlyvisible --name '警告' windowfocus "
                                     "--sync key Return 2>/dev/null"});
        ended = m_client2->waitForFinished(Scaled(1000));
    }
    ASSERT_TRUE(ended) << "the second client ends after the warning";
    const QString first = Dump();
    EXPECT_EQ(DumpValue(first, "socketConnected"), QStringLiteral("1")) << "the first is unharmed";
    EXPECT_EQ(DumpValue(first, "verified"), QStringLiteral("1"));
    EXPECT_EQ(m_lobby->state(), QProcess::Running);

    ASSERT_NO_FATAL_FAILURE(ExpectCleanLeave());
}

TEST_F(EndToEnd, SmallScreenUsesTheSmallTableAndLeaves) {
    ASSERT_NO_FATAL_FAILURE(StartTable(800, 600));
    if (IsSkipped()) return;
    ASSERT_NO_FATAL_FAILURE(ExpectVerifiedWithKeepAlives());
    const QString dump = Dump();
    EXPECT_EQ(DumpValue(dump, "scale"), QStringLiteral("0.78125"));
    EXPECT_EQ(DumpValue(dump, "window"), QStringLiteral("800x600"));
    Screenshot(QStringLiteral("table-small.png"));
    ASSERT_NO_FATAL_FAILURE(ExpectCleanLeave());
}

}  // namespace
