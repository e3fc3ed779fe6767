// Talking at a real table: lines typed into the real input box with real keys, whispers chosen
// by clicking an avatar and quick phrases double-clicked in the phrase window travel through the
// real server and come back into the chat window and the message lines. Two clients sit at one
// table, each on an X server of its own so their windows never cover each other; bots fill the
// other seats. Lines are sent a good second apart, well inside the server's chat limit.
// Screenshots of the chat and phrase windows are kept in the build tree.

#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <signal.h>
#include <sys/types.h>

#include <cstdio>
#include <memory>
#include <optional>

#include "dump_controls.h"
#include "e2e_support.h"

namespace {

using namespace pellora::e2e;

// The first phrase of the shipped chat.txt.
const QString kFirstPhrase = QStringLiteral("大家好，很高兴认识各位！");

// One client at the table: its X server, the lobby that started it, and what it reports.
struct Player {
    Xvfb x;
    QProcessEnvironment env;
    QString dumpPath;
    std::unique_ptr<QProcess> lobby;
    QPointF window;
    QPoint lastClick{-100, -100};

    QString Dump() const { return ReadText(dumpPath); }
    QStringList History() const {
        return ListLines(Dump(), QStringLiteral("Talk"), QStringLiteral("Text1"), -1);
    }
    // The history as one text: a long line stands there in several wrapped pieces.
    QString HistoryText() const { return History().join(QLatin1Char('\n')); }
};

class ChatEndToEnd : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { pellora::test_support::App(); }

    void TearDown() override {
        for (auto& p : m_players) {
            if (p->lobby && p->lobby->state() != QProcess::NotRunning) {
                // Closing the lobby ends its client too.
                p->lobby->write("quit\n");
                if (!p->lobby->waitForFinished(Scaled(5000))) p->lobby->terminate();
                if (!p->lobby->waitForFinished(Scaled(5000))) p->lobby->kill();
                p->lobby->waitForFinished(2000);
            }
            EndClient(*p);
            p->x.Stop();
        }
        if (m_server && m_server->state() != QProcess::NotRunning) {
            m_server->terminate();
            if (!m_server->waitForFinished(Scaled(5000))) m_server->kill();
            m_server->waitForFinished(2000);
        }
    }

    static void EndClient(const Player& p) {
        const qint64 pid = DumpValue(p.Dump(), QStringLiteral("pid")).toLongLong();
        if (pid <= 0) return;
        auto alive = [pid] { return ::kill(static_cast<pid_t>(pid), 0) == 0; };
        if (!alive()) return;
        ::kill(static_cast<pid_t>(pid), SIGTERM);
        if (!WaitFor([&] { return !alive(); }, Scaled(5000)))
            ::kill(static_cast<pid_t>(pid), SIGKILL);
    }

    bool ToolsMissing() {
        for (const char* tool : {"Xvfb", "xdotool"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) return true;
        }
        return false;
    }

    void StartServer() {
        ASSERT_TRUE(m_dir.isValid());
        if (qEnvironmentVariableIsSet("PELLORA_E2E_KEEP")) {
            m_dir.setAutoRemove(false);
            std::fprintf(stderr, "logs in %s\n", m_dir.path().toUtf8().constData());
        }
        QFile secret(SecretPath());
        ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
        secret.write("e2e chat secret\n");
        secret.close();
        m_server = std::make_unique<QProcess>();
        m_server->setStandardErrorFile(m_dir.filePath(QStringLiteral("server.log")));
        // Bots wait long enough for the second client to take its seat first.
        m_server->start(QStringLiteral(PELLORA_SERVER),
                        {"--port", "0", "--secret-file", SecretPath(), "--bot-wait-ms",
                         QString::number(Scaled(20000)), "--seed", "5", "--store",
                         m_dir.filePath(QStringLiteral("players.json"))});
        ASSERT_TRUE(m_server->waitForStarted(5000));
        ASSERT_TRUE(WaitFor([&] { return m_server->canReadLine(); }, Scaled(10000))) << "no port";
        const QString first = QString::fromUtf8(m_server->readLine()).trimmed();
        ASSERT_TRUE(first.startsWith(QStringLiteral("listening on "))) << first.toStdString();
        m_port = first.mid(13);
    }

    // Starts an X server and a lobby that seats `account` and starts its client; returns once
    // the client is verified and its window is on the screen.
    Player* Sit(const QString& account, int seat, int width, int height) {
        auto p = std::make_unique<Player>();
        Player& player = *p;
        m_players.push_back(std::move(p));
        EXPECT_TRUE(player.x.Start(width, height)) << "no X server";
        const QString home = m_dir.filePath(account);
        QDir().mkpath(home + QStringLiteral("/run"));
        QFile::setPermissions(home + QStringLiteral("/run"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        player.dumpPath = home + QStringLiteral("/client.txt");
        player.env = QProcessEnvironment::systemEnvironment();
        player.env.insert(QStringLiteral("DISPLAY"), player.x.Display());
        player.env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // Each client has its own runtime folder: its own single-instance lock and lobby bus.
        player.env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
        player.env.insert(QStringLiteral("PELLORA_TEST_DUMP"), player.dumpPath);
        player.env.insert(QStringLiteral("LSAN_OPTIONS"),
                          QStringLiteral("suppressions=" PELLORA_LSAN_SUPPRESSIONS));
        player.lobby = std::make_unique<QProcess>();
        player.lobby->setProcessEnvironment(player.env);
        player.lobby->setStandardOutputFile(QProcess::nullDevice());
        player.lobby->setStandardErrorFile(home + QStringLiteral("/lobby.log"));
        player.lobby->start(QStringLiteral(PELLORA_LOBBY),
                            {"--headless", "--server", "127.0.0.1:" + m_port, "--account", account,
                             "--table", "1", "--seat", QString::number(seat), "--secret-file",
                             SecretPath(), "--client", PELLORA_CLIENT});
        EXPECT_TRUE(player.lobby->waitForStarted(5000));
        EXPECT_TRUE(
            WaitFor([&] { return DumpValue(player.Dump(), "verified") == "1"; }, Scaled(30000)))
            << player.Dump().toStdString();
        std::optional<QPointF> at;
        EXPECT_TRUE(WaitFor(
            [&] {
                at = WindowPosition(player);
                return at.has_value();
            },
            Scaled(10000)));
        player.window = at.value_or(QPointF());
        return &player;
    }

    QString SecretPath() const { return m_dir.filePath(QStringLiteral("secret")); }

    static QString XDoTool(const Player& p, const QStringList& args) {
        return pellora::e2e::XDoTool(p.env, args);
    }

    static std::optional<QPointF> WindowPosition(const Player& p) {
        return MainWindowPosition(p.env);
    }

    static void ClickAt(Player& p, QPointF screen, int clicks = 1) {
        const QPoint at(static_cast<int>(screen.x()), static_cast<int>(screen.y()));
        // The same place twice in quick succession would be a double click.
        if (clicks == 1 && (at - p.lastClick).manhattanLength() < 16) QThread::msleep(600);
        p.lastClick = at;
        XDoTool(p, {"mousemove", QString::number(at.x()), QString::number(at.y()), "sleep", "0.05",
                    "click", "--repeat", QString::number(clicks), "--delay", "80", "1"});
    }

    // The table's origin on the screen.
    static QPointF Table(const Player& p) {
        double l = 0, t = 0, w = 0, h = 0;
        ParseRect(DumpValue(p.Dump(), QStringLiteral("pic1")), &l, &t, &w, &h);
        return p.window + QPointF(l, t);
    }

    // Clicks a control of the table where the user sees it; false when it is not on show.
    static bool ClickTable(Player& p, const QString& name, int index) {
        const std::vector<DumpControl> all = Controls(p.Dump(), QStringLiteral("MainForm"));
        const std::optional<DumpControl> c = Find(all, name, index);
        if (!c) return false;
        const std::optional<QPointF> at = UncoveredPoint(all, *c);
        if (!at) return false;
        ClickAt(p, Table(p) + *at);
        return true;
    }

    // Types a line into the input box with real keys and ends it with Enter. Without a window
    // manager keys go to the window under the pointer, which stays over the box.
    static void Say(Player& p, const QString& text) {
        double l = 0, t = 0, w = 0, h = 0;
        ASSERT_TRUE(ParseRect(DumpValue(p.Dump(), QStringLiteral("chatBox")), &l, &t, &w, &h));
        ClickAt(p, Table(p) + QPointF(l + w - 10, t + h / 2));
        XDoTool(p, {"type", "--delay", "40", text});
        XDoTool(p, {"key", "Return"});
    }

    static bool HistoryShows(const Player& p, const QString& line) {
        return WaitFor([&] { return p.HistoryText().contains(line); }, Scaled(8000));
    }

    // Keeps the user's lines more than a second apart: the pause after Enter and the
    // server's own limit both stay out of the way.
    static void Pause() { QThread::msleep(static_cast<unsigned long>(Scaled(1300))); }

    static void Screenshot(const Player& p, const QString& name) {
        pellora::test_support::Screenshot(p.env, QStringLiteral(PELLORA_SCREENSHOTS), name);
    }

    // Opens the phrase window and double-clicks its first phrase.
    static void SendFirstPhrase(Player& p, const QString& button) {
        ASSERT_TRUE(ClickTable(p, button, -1)) << p.Dump().toStdString();
        ASSERT_TRUE(
            WaitFor([&] { return Form(p.Dump(), QStringLiteral("huifu")).visible; }, Scaled(3000)));
        const QString dump = p.Dump();
        EXPECT_EQ(ListLines(dump, QStringLiteral("huifu"), QStringLiteral("List1"), -1).value(0),
                  kFirstPhrase);
        const DumpForm f = Form(dump, QStringLiteral("huifu"));
        const std::optional<DumpControl> list =
            ListPlace(dump, QStringLiteral("huifu"), QStringLiteral("List1"), -1);
        ASSERT_TRUE(list.has_value()) << dump.toStdString();
        // The window's edge is one pixel; the first line is about 14 pixels high.
        ClickAt(p, QPointF(f.left + 1 + list->left + 40, f.top + 1 + list->top + 7), 2);
    }

    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_server;
    QString m_port;
    std::vector<std::unique_ptr<Player>> m_players;
};

TEST_F(ChatEndToEnd, LinesWhispersAndPhrasesTravelBetweenTwoRealClients) {
    if (ToolsMissing()) GTEST_SKIP() << "Xvfb and xdotool are needed";
    StartServer();
    Player& alice = *Sit(QStringLiteral("alice"), 0, 1280, 1024);
    Player& bob = *Sit(QStringLiteral("bob"), 1, 1280, 1024);
    ASSERT_FALSE(HasFailure());
    // Bob sits at alice's position 1 once his player record has reached her.
    ASSERT_TRUE(WaitFor(
        [&] {
            const auto nid =
                Find(Controls(alice.Dump(), QStringLiteral("MainForm")), QStringLiteral("Nid"), 1);
            return nid && nid->text.endsWith(QStringLiteral(" bob"));
        },
        Scaled(10000)))
        << alice.Dump().toStdString();

    // A public line: shown to its sender with "你" for her name, to bob as sent.
    Say(alice, QStringLiteral("hello table"));
    EXPECT_TRUE(HistoryShows(alice, QStringLiteral("你说道： hello table")))
        << alice.Dump().toStdString();
    EXPECT_TRUE(HistoryShows(bob, QStringLiteral("alice说道： hello table")))
        << bob.Dump().toStdString();
    EXPECT_EQ(DumpValue(alice.Dump(), QStringLiteral("chat")), QString()) << "the box is empty";
    const QStringList lines = DumpValues(alice.Dump(), QStringLiteral("sysmsg1")) +
                              DumpValues(alice.Dump(), QStringLiteral("sysmsg0"));
    EXPECT_TRUE(lines.contains(QStringLiteral("你说道： hello table")))
        << lines.join('|').toStdString();

    // A whisper to bob, chosen by clicking his avatar.
    Pause();
    ASSERT_TRUE(ClickTable(alice, QStringLiteral("Tou"), 1));
    ASSERT_TRUE(
        WaitFor([&] { return DumpValue(alice.Dump(), QStringLiteral("chat")) == "你对bob说 ："; },
                Scaled(3000)))
        << alice.Dump().toStdString();
    Say(alice, QStringLiteral("just you"));
    EXPECT_TRUE(HistoryShows(bob, QStringLiteral("alice对你说道： just you")))
        << bob.Dump().toStdString();
    EXPECT_TRUE(HistoryShows(alice, QStringLiteral("你对bob说道： just you")));

    // Bob answers to everyone with the first quick phrase.
    Pause();
    SendFirstPhrase(bob, QStringLiteral("imgword1"));
    EXPECT_TRUE(HistoryShows(alice, QStringLiteral("bob说道： ") + kFirstPhrase))
        << alice.Dump().toStdString();
    EXPECT_TRUE(HistoryShows(bob, QStringLiteral("你说道： ") + kFirstPhrase));
    EXPECT_FALSE(Form(bob.Dump(), QStringLiteral("huifu")).visible);

    // The chat window from the button row, over the lower table.
    ASSERT_TRUE(ClickTable(alice, QStringLiteral("AnNiu"), 1));
    ASSERT_TRUE(
        WaitFor([&] { return Form(alice.Dump(), QStringLiteral("Talk")).visible; }, Scaled(3000)));
    QThread::msleep(300);
    Screenshot(alice, QStringLiteral("chat-large.png"));
    ASSERT_TRUE(ClickTable(alice, QStringLiteral("AnNiu"), 1));
    EXPECT_TRUE(
        WaitFor([&] { return !Form(alice.Dump(), QStringLiteral("Talk")).visible; }, Scaled(3000)));
    // The two message lines hold the newest lines, the newest below.
    const QString dump = alice.Dump();
    EXPECT_EQ(DumpValue(dump, QStringLiteral("sysmsg0")), QStringLiteral("你对bob说道： just you"));
    EXPECT_EQ(DumpValue(dump, QStringLiteral("sysmsg1")),
              QStringLiteral("bob说道： ") + kFirstPhrase);
    QThread::msleep(300);
    Screenshot(alice, QStringLiteral("message-lines-large.png"));
}

TEST_F(ChatEndToEnd, TheSmallTableOpensTheChatAndPhraseWindowsInItsOwnPlaces) {
    if (ToolsMissing()) GTEST_SKIP() << "Xvfb and xdotool are needed";
    StartServer();
    Player& alice = *Sit(QStringLiteral("alice"), 0, 800, 600);
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(DumpValue(alice.Dump(), QStringLiteral("scale")), QStringLiteral("0.78125"));

    Say(alice, QStringLiteral("small table"));
    EXPECT_TRUE(HistoryShows(alice, QStringLiteral("你说道： small table")))
        << alice.Dump().toStdString();
    Pause();
    SendFirstPhrase(alice, QStringLiteral("imgword2"));
    EXPECT_TRUE(HistoryShows(alice, QStringLiteral("你说道： ") + kFirstPhrase));

    // The phrase window, then the chat window, where the small layout puts them.
    ASSERT_TRUE(ClickTable(alice, QStringLiteral("imgword1"), -1));
    ASSERT_TRUE(
        WaitFor([&] { return Form(alice.Dump(), QStringLiteral("huifu")).visible; }, Scaled(3000)));
    QThread::msleep(300);
    Screenshot(alice, QStringLiteral("phrases-small.png"));
    ASSERT_TRUE(ClickTable(alice, QStringLiteral("Lbchat"), -1));
    ASSERT_TRUE(
        WaitFor([&] { return Form(alice.Dump(), QStringLiteral("Talk")).visible; }, Scaled(3000)));
    const DumpForm talk = Form(alice.Dump(), QStringLiteral("Talk"));
    EXPECT_NEAR(talk.left, 0.27 * 800, 1);
    EXPECT_NEAR(talk.top, 0.6 * 600, 1);
    QThread::msleep(300);
    Screenshot(alice, QStringLiteral("chat-small.png"));
}

}  // namespace
