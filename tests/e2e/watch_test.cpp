// Watching a real table: alice's real client (started by the lobby) and three scripted players
// play a deal at the real server while two real clients watch it, each on an X server of its
// own, and a scripted watcher records on the wire everything a watcher receives.

#include <gtest/gtest.h>
#include <signal.h>

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "dump_controls.h"
#include "e2e_support.h"
#include "seat_key.h"
#include "settlement.h"
#include "testing/protocol_client.h"
#include "testing/server_process.h"

namespace {

using namespace pellora::e2e;
using pellora::server::testing::ChatSeen;
using pellora::server::testing::ProtocolClient;
using pellora::server::testing::ServerProcess;

// The shared secret: SetUp writes it to the secret file that the server and alice's lobby read,
// and every seat and watch key here is signed with it, so those keys fit only this server.
constexpr const char* kSecret = "watch table secret";

// A process counts as alive when signal 0 reaches it and its /proc stat state letter is not Z. The
// letter comes two characters after the last ')', which copes with a command name that holds
// parentheses: in "42 (client) S 1 …" it is S. A pid of 0 or less is dead, so a watcher whose dump
// has no pid yet counts as ended.
bool Alive(qint64 pid) {
    if (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) != 0) return false;
    const QString stat = ReadText(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype name = stat.lastIndexOf(QLatin1Char(')'));
    return name >= 0 && name + 2 < stat.size() && stat.at(name + 2) != QLatin1Char('Z');
}

// A real client started as a spectator with a watch key, on an X server of its own, with a
// lobby window of the test's own (a listening bus socket that takes every frame).
struct Watcher {
    QString account;
    QString folder;
    Xvfb x;
    QProcessEnvironment env;
    std::unique_ptr<QLocalServer> lobby;
    std::unique_ptr<QProcess> process;
    // Starts far off any screen, so the first click never waits.
    QPoint lastClick{-100, -100};

    QString DumpPath() const { return folder + QStringLiteral("/dump.txt"); }
    QString Dump() const { return ReadText(DumpPath()); }
    // Read from the client's own dump; 0 until the dump holds a pid line.
    qint64 Pid() const { return DumpValue(Dump(), QStringLiteral("pid")).toLongLong(); }
};

// Owns the server, alice's lobby process, the watchers and the scripted players, all with files
// under one temporary folder that is deleted unless PELLORA_E2E_KEEP is set.
class WatchEndToEnd : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { pellora::test_support::App(); }

    // The whole test is skipped when Xvfb or xdotool is not on the PATH, because watchers run on
    // their own X servers and are driven by xdotool.
    void SetUp() override {
        for (const char* tool : {"Xvfb", "xdotool"}) {
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()) {
                GTEST_SKIP() << tool << " is needed";
            }
        }
        ASSERT_TRUE(m_dir.isValid());
        if (qEnvironmentVariableIsSet("PELLORA_E2E_KEEP")) m_dir.setAutoRemove(false);
        QFile secret(m_dir.filePath(QStringLiteral("secret")));
        ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
        secret.write(kSecret);
    }

    // Scripted players go first, then each watcher: the pid from its dump is killed, its QProcess
    // is ended and its X server stopped. The lobby is then asked to quit on its standard input and
    // is ended by force if it has not finished in time. The server stops last, and on failure its
    // log goes to stderr.
    void TearDown() override {
        m_players.clear();
        for (auto& w : m_watchers) {
            const qint64 pid = w->Pid();
            if (Alive(pid)) ::kill(static_cast<pid_t>(pid), SIGKILL);
            if (w->process) EndProcess(*w->process, Scaled(3000));
            w->x.Stop();
        }
        if (m_lobby && m_lobby->state() != QProcess::NotRunning) {
            m_lobby->write("quit\n");
            if (!m_lobby->waitForFinished(Scaled(5000))) EndProcess(*m_lobby, 2000);
        }
        m_server.Stop();
        if (HasFailure()) {
            std::fprintf(
                stderr, "server log:\n%s\n",
                ReadText(m_dir.filePath(QStringLiteral("server.log"))).toUtf8().constData());
        }
    }

    // Creates the folder with owner-only permissions, which XDG_RUNTIME_DIR is expected to have.
    QString Folder(const QString& name) {
        const QString path = m_dir.filePath(name);
        QDir().mkpath(path);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    // Each account gets its own runtime, state and config folders inside the temporary folder, so
    // no two clients share settings or sockets, and none shares them with the desktop session.
    QProcessEnvironment BaseEnv(const QString& name) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Folder(name + QStringLiteral("/run")));
        env.insert(QStringLiteral("XDG_STATE_HOME"), Folder(name + QStringLiteral("/state")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), Folder(name + QStringLiteral("/config")));
        env.insert(QStringLiteral("LSAN_OPTIONS"),
                   QStringLiteral("suppressions=" PELLORA_LSAN_SUPPRESSIONS));
        return env;
    }

    // Alice's lobby runs headless on the offscreen platform with DISPLAY removed, so nothing of
    // hers needs an X server. It is told table 1, seat 0 and the client program to start.
    void StartAlice() {
        QProcessEnvironment env = BaseEnv(QStringLiteral("alice"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.remove(QStringLiteral("DISPLAY"));
        env.insert(QStringLiteral("PELLORA_TEST_DUMP"), AliceDumpPath());
        m_lobby = std::make_unique<QProcess>();
        m_lobby->setProcessEnvironment(env);
        m_lobby->setStandardErrorFile(m_dir.filePath(QStringLiteral("lobby.log")));
        m_lobby->start(
            QStringLiteral(PELLORA_LOBBY),
            {"--headless", "--server", QStringLiteral("127.0.0.1:%1").arg(m_server.Port()),
             "--account", "alice", "--table", "1", "--seat", "0", "--secret-file",
             m_dir.filePath(QStringLiteral("secret")), "--client", PELLORA_CLIENT});
        ASSERT_TRUE(m_lobby->waitForStarted(5000));
    }
    QString AliceDumpPath() const { return m_dir.filePath(QStringLiteral("alice.txt")); }
    QString AliceDump() const { return ReadText(AliceDumpPath()); }

    // Order matters: the X server runs and the bus socket listens before the client starts. The
    // returned reference stays valid as more watchers are added, because each Watcher lives behind
    // its own unique_ptr.
    Watcher& StartWatcher(const QString& account) {
        auto w = std::make_unique<Watcher>();
        w->account = account;
        w->folder = Folder(account);
        EXPECT_TRUE(w->x.Start(1100, 850));
        w->env = BaseEnv(account);
        w->env.insert(QStringLiteral("DISPLAY"), w->x.Display());
        w->env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        w->env.insert(QStringLiteral("PELLORA_TEST_DUMP"), w->DumpPath());
        // The socket's file name carries the first 32 hex digits of a SHA-256 hash of a fixed
        // text.
        const QString hash = QString::fromLatin1(
            QCryptographicHash::hash("Tarnholm", QCryptographicHash::Sha256).toHex().left(32));
        w->lobby = std::make_unique<QLocalServer>();
        w->lobby->setSocketOptions(QLocalServer::UserAccessOption);
        const QString runtime = Folder(account + QStringLiteral("/run/pellora"));
        EXPECT_TRUE(
            w->lobby->listen(runtime + QStringLiteral("/lobby-") + hash + QStringLiteral(".sock")));
        QLocalServer* lobby = w->lobby.get();
        // Every connection is accepted and everything it sends is read and dropped, so the
        // client's frames never pile up.
        QObject::connect(lobby, &QLocalServer::newConnection, [lobby] {
            while (QLocalSocket* s = lobby->nextPendingConnection()) {
                QObject::connect(s, &QLocalSocket::readyRead, [s] { s->readAll(); });
            }
        });
        // The 13 fields and the spectator number after them, without a final "$".
        const QByteArray key = pellora::server::MakeWatchKey(
            kSecret, account, 1, QDateTime::currentSecsSinceEpoch() + 120);
        // The first multi-argument arg fills %1 and %2 together, and the port then fills %3.
        w->env.insert(QStringLiteral("PELLORA_FIELDS"),
                      QStringLiteral("%1$%2$127.0.0.1$%3$第1桌$0$$0$$$0$$$1")
                          .arg(account, QString::fromLatin1(key))
                          .arg(m_server.Port()));
        w->process = std::make_unique<QProcess>();
        w->process->setProcessEnvironment(w->env);
        w->process->setStandardErrorFile(w->folder + QStringLiteral("/client.log"));
        w->process->start(QStringLiteral(PELLORA_CLIENT), QStringList{});
        EXPECT_TRUE(w->process->waitForStarted(5000));
        m_watchers.push_back(std::move(w));
        return *m_watchers.back();
    }

    // Scripted clients connect straight to the server's port. The reference stays valid as more
    // are added.
    ProtocolClient& AddClient(const std::string& account, const QByteArray& key) {
        m_players.push_back(std::make_unique<ProtocolClient>(account, key));
        m_players.back()->ConnectTo(static_cast<quint16>(m_server.Port()));
        return *m_players.back();
    }

    // Screen coordinates are truncated to whole pixels. A click within 16 pixels (Manhattan) of
    // the previous one waits 600 ms first: (505,308) after (500,300) is 13 away and waits, while
    // (520,300) is 20 away and does not.
    static void ClickAt(Watcher& w, QPointF screen) {
        const QPoint at(static_cast<int>(screen.x()), static_cast<int>(screen.y()));
        if ((at - w.lastClick).manhattanLength() < 16) QThread::msleep(600);
        w.lastClick = at;
        XDoTool(w.env, {"mousemove", QString::number(at.x()), QString::number(at.y()), "sleep",
                        "0.05", "click", "1"});
    }

    // Screen position of the table picture: the main window's position plus pic1's left and top
    // from the dump. If the window position is not found, the window counts as being at (0,0). The
    // parse result is not checked, so a missing pic1 adds nothing.
    static QPointF Table(const Watcher& w) {
        double l = 0, t = 0, wd = 0, h = 0;
        ParseRect(DumpValue(w.Dump(), QStringLiteral("pic1")), &l, &t, &wd, &h);
        return MainWindowPosition(w.env).value_or(QPointF()) + QPointF(l, t);
    }

    // Dismisses the watcher's message box as a user would, with Return; true once the client
    // has ended.
    static bool DismissAndEnd(Watcher& w) {
        // Up to 10 rounds. Each round finds the client's visible windows by pid, sends Return to
        // each one from the last found to the first, then waits a scaled second for the process to
        // be gone.
        for (int attempt = 0; attempt < 10; ++attempt) {
            const QStringList ids =
                XDoTool(w.env, {"search", "--onlyvisible", "--pid", QString::number(w.Pid())})
                    .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            for (auto id = ids.rbegin(); id != ids.rend(); ++id) {
                XDoTool(w.env, {"windowfocus", "--sync", *id, "key", "Return"});
            }
            if (WaitFor([&] { return !Alive(w.Pid()); }, Scaled(1000))) return true;
        }
        return false;
    }

    // Members are destroyed in reverse order, so players, watchers, lobby and server all go before
    // the folder their files live in.
    QTemporaryDir m_dir;
    ServerProcess m_server;
    std::unique_ptr<QProcess> m_lobby;
    std::vector<std::unique_ptr<Watcher>> m_watchers;
    std::vector<std::unique_ptr<ProtocolClient>> m_players;
};

// What a window model shows of a settled deal: the settlement window's lines, the standings
// and the cards and labels on the table of the three other positions.
QStringList SettledTable(const QString& dump) {
    // Everything from " z=" up to " text=" is dropped, so "control MainForm Cash 1 x=5 z=3 text=7"
    // becomes "control MainForm Cash 1 x=5 text=7".
    QStringList out;
    for (const QString& line : dump.split(QLatin1Char('\n'))) {
        if (line.startsWith(QStringLiteral("line Score ")) ||
            line.startsWith(QStringLiteral("line Hero ")) ||
            line.startsWith(QStringLiteral("control MainForm cardImage1 ")) ||
            line.startsWith(QStringLiteral("control MainForm cardImage2 ")) ||
            line.startsWith(QStringLiteral("control MainForm cardImage3 ")) ||
            line.startsWith(QStringLiteral("control MainForm lblBeishu ")) ||
            line.startsWith(QStringLiteral("control MainForm Cash ")) ||
            line.startsWith(QStringLiteral("control MainForm Nid "))) {
            // z-order differs with the order packets were worked off, not what is shown.
            out << line.left(line.indexOf(QStringLiteral(" z="))) +
                       (line.contains(QStringLiteral(" text=")) ? line.mid(line.indexOf(" text="))
                                                                : QString());
        }
    }
    return out;
}

// Three watchers get in (vic, wes and wit), and the fourth, xan, is refused, which matches
// --watchers-per-table 3. With the bot wait at ten minutes, nothing in this test relies on bots
// filling seats.
TEST_F(WatchEndToEnd, TwoWatchersFollowARealDealWithoutSeeingAHandAndEndWhenAPlayerLeaves) {
    std::string error;
    ASSERT_TRUE(m_server.Start(
        PELLORA_SERVER,
        {"--secret-file", m_dir.filePath(QStringLiteral("secret")).toStdString(), "--bot-wait-ms",
         "600000", "--ready-ms", "8000", "--deal-pause-ms", "0", "--turn-seconds", "2",
         "--grace-ms", "300", "--seed", "11", "--watchers-per-table", "3"},
        m_dir.filePath(QStringLiteral("server.log")).toStdString(), 10000, &error))
        << error;
    StartAlice();
    // Alice must be verified at her seat before anyone watches.
    ASSERT_TRUE(WaitFor([&] { return DumpValue(AliceDump(), QStringLiteral("verified")) == "1"; },
                        Scaled(20000)))
        << AliceDump().toStdString();

    Watcher& vic = StartWatcher(QStringLiteral("vic"));
    Watcher& wes = StartWatcher(QStringLiteral("wes"));
    // One expiry, two minutes ahead, serves every key made from here on.
    const qint64 expiry = QDateTime::currentSecsSinceEpoch() + 120;
    ProtocolClient& wit =
        AddClient("wit", pellora::server::MakeWatchKey(kSecret, "wit", 1, expiry));
    for (Watcher* w : {&vic, &wes}) {
        // A seat mask of 1 is bit 0, seat 0, so both watchers see the table from alice's side. The
        // settlement checks count positions from that seat.
        ASSERT_TRUE(WaitFor([&] { return DumpValue(w->Dump(), QStringLiteral("seatMask")) == "1"; },
                            Scaled(20000)))
            << w->account.toStdString() << "\n"
            << w->Dump().toStdString();
    }
    ASSERT_TRUE(WaitFor([&] { return wit.loginResult == 1; }));
    // The fourth watcher is one too many.
    ProtocolClient& late =
        AddClient("xan", pellora::server::MakeWatchKey(kSecret, "xan", 1, expiry));
    // Waits for both a login result and a chat line, because the refusal comes as both.
    ASSERT_TRUE(WaitFor([&] { return late.loginResult >= 0 && !late.chats.empty(); }));
    EXPECT_EQ(late.loginResult, 3);
    EXPECT_EQ(late.chats.back().text, "本桌旁观人数已满，请稍后再来旁观！");

    // A watcher's Enter sends nothing; its send button does, and the players read the line
    // under the watcher's own name.
    double l = 0, t = 0, w = 0, h = 0;
    ASSERT_TRUE(ParseRect(DumpValue(vic.Dump(), QStringLiteral("chatBox")), &l, &t, &w, &h));
    // Clicks inside the chat box, 10 pixels from its right edge and halfway down, to give it focus
    // before typing.
    ClickAt(vic, Table(vic) + QPointF(l + w - 10, t + h / 2));
    XDoTool(vic.env, {"type", "--delay", "40", "hello"});
    XDoTool(vic.env, {"key", "Return"});
    // The box still holding "hello" after Return shows that Enter did not send it.
    ASSERT_TRUE(WaitFor([&] { return DumpValue(vic.Dump(), "chat") == "hello"; }, Scaled(5000)))
        << "Enter left the line in the box";
    const std::vector<DumpControl> table = Controls(vic.Dump(), QStringLiteral("MainForm"));
    const std::optional<DumpControl> send = Find(table, QStringLiteral("AnNiu"), 0);
    ASSERT_TRUE(send.has_value());
    // UncoveredPoint gives a point on the send button that no other control covers, relative to
    // the table.
    ClickAt(vic, Table(vic) + *UncoveredPoint(table, *send));
    const auto saidByVic = [](const ProtocolClient& p) {
        return std::count_if(p.chats.begin(), p.chats.end(),
                             [](const ChatSeen& c) { return c.text == "【旁观】vic说道： hello"; });
    };
    // Exactly one, so a line sent twice fails too.
    ASSERT_TRUE(WaitFor([&] { return saidByVic(wit) == 1; }, Scaled(5000)));

    // The other three players sit down and play with the bot's choices; alice's own client
    // acts for her when her clock runs out.
    std::vector<ProtocolClient*> players;
    // p1 to p3 take seats 1 to 3 with seat keys, and autoPlay makes them answer every turn, so the
    // deal runs to its end without help.
    for (int seat = 1; seat < 4; ++seat) {
        const std::string account = "p" + std::to_string(seat);
        players.push_back(
            &AddClient(account, pellora::server::MakeSeatKey(
                                    kSecret, QString::fromStdString(account), 1, seat, expiry)));
        players.back()->autoPlay = true;
    }
    bool handShown = false;
    bool viewedPlayShown = false;
    bool shot = false;
    bool escTried = false;
    bool exitShown = false;
    // Starts true, so if the Esc check never runs, the expectation below fails.
    bool exitWarned = true;
    bool exitHidden = false;
    // Each poll scans both watchers while they are in a deal. A cardImage0 at handTop counts as a
    // hand shown, and one anywhere else counts as a play shown at position 0. Any Operation
    // control counts as a hand shown.
    ASSERT_TRUE(WaitFor(
        [&] {
            for (Watcher* w : {&vic, &wes}) {
                const QString dump = w->Dump();
                if (DumpValue(dump, QStringLiteral("inDeal")) != "1") continue;
                const double handTop = DumpValue(dump, QStringLiteral("handTop")).toDouble();
                for (const DumpControl& c : Controls(dump, QStringLiteral("MainForm"))) {
                    if (c.name != QStringLiteral("cardImage0")) continue;
                    if (c.top == handTop) {
                        handShown = true;
                    } else {
                        viewedPlayShown = true;
                    }
                }
                for (const DumpControl& c : Controls(dump, QStringLiteral("MainForm"))) {
                    if (c.name == QStringLiteral("Operation")) handShown = true;
                }
            }
            // Esc during a deal: the exit dialog, without the warning a player gets.
            if (!escTried && DumpValue(vic.Dump(), QStringLiteral("inDeal")) == "1") {
                escTried = true;
                XDoTool(vic.env, {"key", "Escape"});
                exitShown =
                    WaitFor([&] { return Form(vic.Dump(), QStringLiteral("frmExit")).visible; },
                            Scaled(3000));
                exitWarned = Find(Controls(vic.Dump(), QStringLiteral("frmExit")),
                                  QStringLiteral("Label2"), -1)
                                 .has_value();
                XDoTool(vic.env, {"key", "Escape"});
                exitHidden =
                    WaitFor([&] { return !Form(vic.Dump(), QStringLiteral("frmExit")).visible; },
                            Scaled(3000));
            }
            // One screenshot, taken once a play reached vic's table and p1 has seen at least six
            // plays.
            if (!shot && viewedPlayShown && players[0]->playsSeen >= 6) {
                shot = true;
                pellora::test_support::Screenshot(vic.env, QStringLiteral(PELLORA_SCREENSHOTS),
                                                  QStringLiteral("watching.png"));
            }
            // Done when p1 has one settlement and both watchers show the Score window.
            return players[0]->settlements == 1 &&
                   Form(vic.Dump(), QStringLiteral("Score")).visible &&
                   Form(wes.Dump(), QStringLiteral("Score")).visible;
        },
        Scaled(120000)))
        << vic.Dump().toStdString();
    EXPECT_FALSE(handShown) << "a watcher showed a hand or the play buttons";
    EXPECT_TRUE(viewedPlayShown) << "alice's plays never reached the watchers' tables";
    EXPECT_TRUE(shot);
    EXPECT_TRUE(exitShown);
    EXPECT_FALSE(exitWarned) << "a watcher is warned that leaving costs points";
    EXPECT_TRUE(exitHidden);

    // The watchers' windows hold the settlement the players were given (the server's figures,
    // seat 0's line under alice's name, as her own window has it), the same in both, and no
    // countdown.
    const std::map<int, SeatResult> results =
        ServerResults(ReadText(m_dir.filePath(QStringLiteral("server.log"))));
    for (Watcher* w : {&vic, &wes}) {
        SCOPED_TRACE(w->account.toStdString());
        ExpectSettlementAsLogged(w->Dump(), results);
    }
    // Polled, because one watcher's window may still be catching up with the other's.
    ASSERT_TRUE(
        WaitFor([&] { return SettledTable(vic.Dump()) == SettledTable(wes.Dump()); }, Scaled(5000)))
        << SettledTable(vic.Dump()).join("\n").toStdString() << "\n----\n"
        << SettledTable(wes.Dump()).join("\n").toStdString();
    // The breakdown for position 1 has at least 8 lines.
    EXPECT_GE(ListLines(vic.Dump(), QStringLiteral("Score"), QStringLiteral("State"), 1).size(), 8);
    EXPECT_EQ(Find(Controls(vic.Dump(), QStringLiteral("MainForm")), QStringLiteral("Number"), -1),
              std::nullopt);
    // On the wire: the same plays as a player's, and no card of a hand before the settlement.
    const auto cardPlays = [](const ProtocolClient& c) {
        std::vector<std::vector<std::uint8_t>> plays;
        for (const pellora::Packet& p : c.received) {
            if (p[3] == 6 && p[17] > 0) plays.emplace_back(p.begin() + 6, p.begin() + 80);
        }
        return plays;
    };
    EXPECT_EQ(cardPlays(wit), cardPlays(*players[0]));
    // Scans until the first packet whose byte 3 is 9. Before that, packets with byte 3 of 1 must
    // have bytes 16 to 35 all zero, and packets with byte 3 of 1 or 6 must have bytes 84 to 139
    // all zero.
    for (const pellora::Packet& p : wit.received) {
        if (p[3] == 9) break;
        if (p[3] == 1) {
            EXPECT_TRUE(std::all_of(p.begin() + 16, p.begin() + 36, [](auto b) { return b == 0; }));
        }
        if (p[3] == 1 || p[3] == 6) {
            EXPECT_TRUE(
                std::all_of(p.begin() + 84, p.begin() + 140, [](auto b) { return b == 0; }));
        }
    }
    // The players read the watcher's line: alice's chat history shows it.
    EXPECT_TRUE(ListLines(AliceDump(), QStringLiteral("Talk"), QStringLiteral("Text1"), -1)
                    .contains(QStringLiteral("【旁观】vic说道： hello")))
        << ListLines(AliceDump(), QStringLiteral("Talk"), QStringLiteral("Text1"), -1)
               .join(" | ")
               .toStdString();
    // A play from a watcher is refused: the deal is over, the table unchanged by it.
    wit.SendPass();
    // The refusal comes back as a chat line to wit.
    ASSERT_TRUE(WaitFor([&] {
        return std::any_of(wit.chats.begin(), wit.chats.end(), [](const ChatSeen& c) {
            return c.text.find("您正在旁观") != std::string::npos;
        });
    }));

    // A player leaves: both watching clients say so and end.
    players[2]->SendLeave();
    for (Watcher* w : {&vic, &wes}) {
        ASSERT_TRUE(WaitFor(
            [&] {
                return DumpValues(w->Dump(), QStringLiteral("messagebox"))
                    .contains(QStringLiteral(":有用户退出，旁观结束！"));
            },
            Scaled(10000)))
            << w->Dump().toStdString();
        // Both the message box and the process ending are required for each watcher.
        EXPECT_TRUE(DismissAndEnd(*w)) << w->account.toStdString();
    }
    // The scripted watcher hears of the departure as well.
    EXPECT_FALSE(wit.departures.empty());
}

}  // namespace
