// The real client started by the real lobby against the real server, without a display
// (offscreen), tried as another local user and a hostile co-player would: the seat key must
// not show in the process list while clients start, a co-player's chat flood or rejoin loop
// must not end the client, and a lock file left in a state no client can read must not keep it out.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>
#include <string>

#include "e2e_support.h"
#include "seat_key.h"
#include "testing/protocol_client.h"
#include "testing/server_process.h"

namespace {

using namespace pellora::e2e;
using pellora::server::testing::ProtocolClient;
using pellora::server::testing::ServerProcess;

// The table secret, written to the "secret" file in SetUp. The server and lobby read that file,
// and the flood tests sign mallory's seat keys with the same text so the server takes them.
constexpr const char* kSecret = "hostile table secret";

// Reads every process's command line (and environment, where allowed) over and over and
// reports each process in which it found `needle`. Runs as a child process; as root it first
// becomes the unprivileged user "nobody", as another local user would be.
class ProcessWatcher {
  public:
    // Stopping on destruction kills and reaps the scanner even when an ASSERT ends the test early.
    // After an explicit Stop, m_pid is -1 and this call returns at once.
    ~ProcessWatcher() { Stop(); }

    // Call at most once per watcher. The child writes its sightings into the pipe, and the parent
    // keeps only the read end for Stop to drain.
    void Start(const std::string& needle) {
        int fds[2];
        // An ASSERT here returns only from Start. m_pid stays -1, so Stop reports nothing, while
        // the recorded failure still fails the test.
        ASSERT_EQ(pipe(fds), 0);
        m_pid = fork();
        ASSERT_GE(m_pid, 0);
        if (m_pid == 0) {
            // The child only writes, so it drops its read end.
            close(fds[0]);
            // The group is changed before the user, because once the uid is 65534 setgid is no
            // longer permitted. If either call fails, the child exits with status 3 rather than
            // scanning with root's rights.
            if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
            // Watch never returns, so the child cannot run on into the parent's code below. It
            // runs until Stop sends SIGTERM.
            Watch(needle, fds[1]);
        }
        // Without closing the parent's copy of the write end, the read loop in Stop would never
        // see end of file after the child dies, and it would block.
        close(fds[1]);
        m_report = fds[0];
        // Used only to word the failure message. When the test runs as root, the scan ran as uid
        // 65534; otherwise it ran as this same user.
        m_asOtherUser = getuid() == 0;
    }

    // Ends the watcher; returns what it found, one line per sighting.
    std::string Stop() {
        // If the watcher was never started or is already stopped, this returns the sightings
        // gathered so far. The test's Stop and the destructor's Stop therefore return the same
        // string.
        if (m_pid <= 0) return m_found;
        // waitpid reaps the child after SIGTERM. No zombie is left, and its write end is closed
        // before the pipe is drained.
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
        char buffer[4096];
        // Drains the sightings buffered in the pipe until end of file, which comes once no write
        // end is open. Each sighting is one line, "<pid> cmdline" or "<pid> environ".
        for (ssize_t n; (n = read(m_report, buffer, sizeof buffer)) > 0;) {
            m_found.append(buffer, static_cast<std::size_t>(n));
        }
        close(m_report);
        return m_found;
    }

    bool AsOtherUser() const { return m_asOtherUser; }

  private:
    // Scans /proc without end. Each numeric entry is a process, and its cmdline and environ are
    // searched as raw bytes, so the NUL separators between arguments do not hide a match. Files
    // that cannot be opened, such as another user's environ, are skipped. A process seen in
    // several passes is reported once per pass.
    [[noreturn]] static void Watch(const std::string& needle, int out) {
        for (;;) {
            QDir proc(QStringLiteral("/proc"));
            for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                bool numeric = false;
                // toInt sets numeric only for all-digit names, so entries such as self and sys are
                // skipped.
                entry.toInt(&numeric);
                if (!numeric) continue;
                for (const char* file : {"cmdline", "environ"}) {
                    QFile f(QStringLiteral("/proc/%1/%2").arg(entry, QLatin1String(file)));
                    // A process that ended between the listing and the open also lands here and is
                    // skipped.
                    if (!f.open(QIODevice::ReadOnly)) continue;
                    if (f.readAll().contains(QByteArray::fromStdString(needle))) {
                        const std::string line = entry.toStdString() + " " + file + "\n";
                        // A short write is not retried; the test only asks whether the report is
                        // empty.
                        [[maybe_unused]] const ssize_t n = write(out, line.data(), line.size());
                    }
                }
            }
            // A pause of 500 microseconds between passes keeps the scan close to continuous, so
            // processes that live only briefly while the lobby starts a client can still be seen.
            usleep(500);
        }
    }

    // -1 means no child is running. Stop sets it back to -1.
    pid_t m_pid = -1;
    // Read end of the pipe, valid only between Start and Stop.
    int m_report = -1;
    bool m_asOtherUser = false;
    // Every sighting read in Stop, kept so that repeated calls return it.
    std::string m_found;
};

// Each test gets a fresh temporary folder holding the secret, the runtime folder and the logs. Its
// environment gives the client no display and sends the client's dump to client.txt.
class HostileEndToEnd : public ::testing::Test {
  protected:
    // Runs once before the suite's first test, ahead of any QProcess or event processing.
    static void SetUpTestSuite() { pellora::test_support::App(); }

    void SetUp() override {
        // Every path below lives in this folder, so a failed QTemporaryDir would leave them all
        // invalid.
        ASSERT_TRUE(m_dir.isValid());
        QFile secret(m_dir.filePath(QStringLiteral("secret")));
        ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
        secret.write(kSecret);
        secret.close();
        // The run folder becomes XDG_RUNTIME_DIR; the lock-file test builds run/pellora inside it.
        QDir(m_dir.path()).mkdir(QStringLiteral("run"));
        m_env = QProcessEnvironment::systemEnvironment();
        // The offscreen platform, together with the removal of DISPLAY below, lets the client
        // start without an X server.
        m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("run")));
        m_env.insert(QStringLiteral("XDG_STATE_HOME"), m_dir.filePath(QStringLiteral("state")));
        // ClientVerified and the flood tests read the client's state back from this path.
        m_env.insert(QStringLiteral("PELLORA_TEST_DUMP"), DumpPath());
        m_env.remove(QStringLiteral("DISPLAY"));
    }

    void TearDown() override {
        // Shutdown order: the protocol peers first, then the lobby is asked to quit, then the
        // server. Each of them leaves while the server is still running.
        m_clients.clear();
        StopLobby();
        m_server.Stop();
    }

    // --bot-wait-ms 600000 keeps bots off the table for ten minutes, so alice and mallory sit
    // without one. `extra` is appended after these defaults; the rejoin test repeats --bot-wait-ms
    // there. Start gets 10000 ms and fills `error` on failure.
    void StartServer(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args = {"--secret-file",
                                         m_dir.filePath(QStringLiteral("secret")).toStdString(),
                                         "--bot-wait-ms", "600000"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::string error;
        ASSERT_TRUE(m_server.Start(PELLORA_SERVER, args,
                                   m_dir.filePath(QStringLiteral("server.log")).toStdString(),
                                   10000, &error))
            << error;
    }

    // The lobby seats `account` at table 1, seat 0 and starts the client.
    void StartLobby(const QString& account) {
        // Replacing the pointer destroys the previous QProcess, so the seat-key loop calls
        // StopLobby before each new start.
        m_lobby = std::make_unique<QProcess>();
        m_lobby->setProcessEnvironment(m_env);
        // Append keeps the stderr of all five runs of the seat-key test in one log.
        m_lobby->setStandardErrorFile(m_dir.filePath(QStringLiteral("lobby.log")),
                                      QIODevice::Append);
        // The lobby reaches the server on loopback at the port ServerProcess reports, and it is
        // told which client program to start.
        m_lobby->start(QStringLiteral(PELLORA_LOBBY),
                       {"--headless", "--server", QStringLiteral("127.0.0.1:%1").arg(m_server.Port()),
                        "--account", account, "--table", "1", "--seat", "0", "--secret-file",
                        m_dir.filePath(QStringLiteral("secret")), "--client", PELLORA_CLIENT});
        ASSERT_TRUE(m_lobby->waitForStarted(5000));
    }

    void StopLobby() {
        if (!m_lobby || m_lobby->state() == QProcess::NotRunning) return;
        // The headless lobby reads "quit" from its standard input. If it has not ended within the
        // scaled ten seconds it is killed, and the last wait reaps it.
        m_lobby->write("quit\n");
        if (!m_lobby->waitForFinished(Scaled(10000))) m_lobby->kill();
        m_lobby->waitForFinished(2000);
    }

    // True once the dump gives verified the value 1. It is false while the file is missing, which
    // is why the seat-key test deletes the dump before each run.
    bool ClientVerified() { return DumpValue(Dump(), QStringLiteral("verified")) == "1"; }
    bool ClientExited() {
        // readAllStandardOutput returns only output not read before, so the output is gathered in
        // m_lobbyOut. The seat-key test clears it for each run.
        m_lobbyOut += QString::fromUtf8(m_lobby->readAllStandardOutput());
        return m_lobbyOut.contains(QStringLiteral("lobby: client exited"));
    }

    QString DumpPath() const { return m_dir.filePath(QStringLiteral("client.txt")); }
    QString Dump() const { return ReadText(DumpPath()); }

    QTemporaryDir m_dir;
    QProcessEnvironment m_env;
    ServerProcess m_server;
    std::unique_ptr<QProcess> m_lobby;
    QString m_lobbyOut;
    // The peers live here rather than on a test's stack, so TearDown closes them before the lobby
    // and the server.
    std::vector<std::unique_ptr<ProtocolClient>> m_clients;
};

// The watcher runs from before the first lobby until after the fifth has quit, so all five client
// starts happen while /proc is being scanned.
TEST_F(HostileEndToEnd, NoOtherUserSeesTheSeatKeyWhileClientsStart) {
    StartServer();
    ProcessWatcher watcher;
    // The account and the key open the client's fields: "watchkey$<key>$".
    watcher.Start("watchkey$");
    for (int run = 0; run < 5; ++run) {
        // A dump left by the previous run would read verified 1 before this run's client had
        // started.
        QFile::remove(DumpPath());
        m_lobbyOut.clear();
        StartLobby(QStringLiteral("watchkey"));
        ASSERT_TRUE(WaitFor([&] { return ClientVerified(); }, Scaled(20000)))
            << "run " << run << "\n"
            << Dump().toStdString();
        StopLobby();
    }
    // Stop is called before the check, because the report is complete only once the child has
    // ended.
    const std::string found = watcher.Stop();
    EXPECT_EQ(found, "") << (watcher.AsOtherUser() ? "another user" : "this user")
                         << " read the fields from these processes";
}

TEST_F(HostileEndToEnd, ACoPlayersChatFloodNeverEndsTheClient) {
    StartServer();
    StartLobby(QStringLiteral("alice"));
    ASSERT_TRUE(WaitFor([&] { return ClientVerified(); }, Scaled(20000))) << Dump().toStdString();

    // mallory's key is signed with kSecret, with a time 120 seconds past now.
    const QByteArray key = pellora::server::MakeSeatKey(
        kSecret, QStringLiteral("mallory"), 1, 1, QDateTime::currentSecsSinceEpoch() + 120);
    m_clients.push_back(std::make_unique<ProtocolClient>("mallory", key));
    ProtocolClient& mallory = *m_clients.back();
    mallory.ConnectTo(static_cast<quint16>(m_server.Port()));
    // mallory knows two accounts, alice and itself, so both are at the table before the flood
    // starts.
    ASSERT_TRUE(WaitFor([&] { return mallory.accounts.size() == 2; }, 10000));

    // Thirty lines a second for eight seconds: twice what once ended the other clients.
    QElapsedTimer clock;
    clock.start();
    int sent = 0;
    while (clock.elapsed() < 8000) {
        if (sent * 33 <= clock.elapsed()) mallory.SendChat("洪水 " + std::to_string(sent++));
        // Up to 5 ms of event handling per pass lets mallory's socket send and receive.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Checked on every pass, so an exit is reported with the time at which it was seen.
        ASSERT_FALSE(ClientExited()) << "after " << clock.elapsed() << " ms";
    }
    // The server handles mallory's packets in order and tells the table of a ready request at
    // once: when that notice is back, the last line it relayed is known.
    const auto readyNotices = [&] {
        // Counts the packets of type 23 among all that mallory has received. Per the comment
        // above, the server sends one in answer to a ready request.
        return std::count_if(mallory.received.begin(), mallory.received.end(),
                             [](const pellora::Packet& p) { return pellora::TypeOf(p) == 23; });
    };
    // Counted before SendReady, so a notice received earlier cannot end the wait.
    const auto noticesBefore = readyNotices();
    mallory.SendReady();
    ASSERT_TRUE(WaitFor([&] { return readyNotices() > noticesBefore; }, 10000));
    std::string last;
    // mallory.chats holds every relayed line. Those whose sender is mallory's own seat bit belong
    // to the flood, and the loop keeps the last of them.
    for (const auto& line : mallory.chats) {
        if (line.sender == mallory.seatBit) last = line.text;
    }
    // An empty result means the server relayed none of mallory's lines, so nothing further could
    // be checked.
    ASSERT_FALSE(last.empty()) << "nothing was relayed";
    // Whatever was relayed is worked off one packet per tick, the last line included.
    const QString shown = QString::fromStdString(last) + QLatin1Char('\n');
    // The trailing newline anchors the match: "洪水 24\n" is not found inside "洪水 242\n".
    // ClientExited is part of the condition, so an exit ends the wait early and is reported just
    // below.
    ASSERT_TRUE(WaitFor([&] { return ClientExited() || Dump().contains(shown); }, Scaled(20000)))
        << last;
    EXPECT_FALSE(ClientExited());
    const QString dump = Dump();
    // ended 0, verified 1 and socketConnected 1 together show the client still in its session
    // after the flood.
    EXPECT_EQ(DumpValue(dump, QStringLiteral("ended")), QStringLiteral("0"));
    EXPECT_EQ(DumpValue(dump, QStringLiteral("verified")), QStringLiteral("1"));
    EXPECT_EQ(DumpValue(dump, QStringLiteral("socketConnected")), QStringLiteral("1"));
    // The server also kept the flooding peer connected.
    EXPECT_TRUE(mallory.Connected());
}

TEST_F(HostileEndToEnd, ACoPlayersRejoinFloodNeverEndsTheClientAndItPlaysOn) {
    // Bots take the seats the flood leaves; the user is made ready by the clock once the
    // flood is over, so that a deal follows it.
    StartServer({"--bot-wait-ms", "0", "--ready-ms", "12000", "--deal-pause-ms", "0",
                 "--bot-play-ms", "100", "--turn-seconds", "2"});
    // With the settings above, bots take free seats at once, the clock readies the user 12 s in,
    // after the 8 s flood, and bots play every 100 ms.
    StartLobby(QStringLiteral("alice"));
    ASSERT_TRUE(WaitFor([&] { return ClientVerified(); }, Scaled(20000))) << Dump().toStdString();

    // Mallory holds a key for seat 1 and loops, fifty times a second for eight seconds:
    // connect, log in, say two lines, leave, close.
    const QByteArray key = pellora::server::MakeSeatKey(kSecret, QStringLiteral("mallory"), 1, 1,
                                                        QDateTime::currentSecsSinceEpoch() + 120);
    const quint16 port = static_cast<quint16>(m_server.Port());
    // One login attempt: its peer, the clock time at which it began, and whether it is finished.
    struct Cycle {
        std::unique_ptr<ProtocolClient> peer;
        qint64 startedAt = 0;
        bool done = false;
    };
    std::vector<Cycle> cycles;
    int started = 0;
    int seated = 0;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 8000) {
        // A new peer every 20 ms, that is 50 a second and at most 400 over the 8 s.
        if (started * 20 <= clock.elapsed()) {
            cycles.push_back({std::make_unique<ProtocolClient>("mallory", key), clock.elapsed()});
            cycles.back().peer->ConnectTo(port);
            ++started;
        }
        for (Cycle& c : cycles) {
            if (c.done) continue;
            ProtocolClient& p = *c.peer;
            // A peer that has logged in and been seated is counted once, because the same pass
            // then closes it and marks it done. It says its two lines and leaves first.
            if (p.loginResult == 1 && p.seatBit != 0) {
                ++seated;
                p.SendChat("洪水");
                p.SendChat("洪水");
                p.SendLeave();
            }
            // loginResult >= 0 means the server has answered. A refused peer or a seated peer is
            // closed, while one logged in but not yet seated keeps waiting. A peer with no answer
            // after 2000 ms is aborted.
            if (p.loginResult >= 0 && (p.loginResult != 1 || p.seatBit != 0)) {
                p.Close();
                c.done = true;
            } else if (clock.elapsed() - c.startedAt > 2000) {
                p.Abort();
                c.done = true;
            }
        }
        // A finished peer is kept until 3000 ms after its start, which gives its socket more
        // passes of the event loop before the object is destroyed.
        std::erase_if(
            cycles, [&](const Cycle& c) { return c.done && clock.elapsed() - c.startedAt > 3000; });
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ASSERT_FALSE(ClientExited()) << "after " << clock.elapsed() << " ms";
    }
    // Destroys any peers still open before the counts are checked.
    cycles.clear();
    // Between one and six of up to 400 logins may have reached a seat.
    EXPECT_GE(seated, 1) << "the flood reached the table";
    EXPECT_LE(seated, 6) << "of " << started << " logins";

    // The user plays on: the deal after the flood reaches the client.
    ASSERT_TRUE(WaitFor(
        [&] { return ClientExited() || DumpValue(Dump(), QStringLiteral("inDeal")) == "1"; },
        Scaled(40000)))
        << Dump().toStdString();
    // The wait above also ends on an exit, which is caught here.
    EXPECT_FALSE(ClientExited());
    const QString dump = Dump();
    EXPECT_EQ(DumpValue(dump, QStringLiteral("ended")), QStringLiteral("0"));
    EXPECT_EQ(DumpValue(dump, QStringLiteral("socketConnected")), QStringLiteral("1"));
    // A handCount of at least 5 shows that a deal's hand reached the client.
    EXPECT_GE(DumpValue(dump, QStringLiteral("handCount")).toInt(), 5);
    const QString log = ReadText(m_dir.filePath(QStringLiteral("server.log")));
    // About 400 logins happen, so logging each one would pass 200 lines.
    EXPECT_LT(log.count(QLatin1Char('\n')), 200) << "a flood is counted, not logged line by line";
}

TEST_F(HostileEndToEnd, ALockFileNoClientCanReadDoesNotKeepTheClientOut) {
    StartServer();
    // The folder sits under the fixture's XDG_RUNTIME_DIR and is given mode 0700, like the runtime
    // folder it stands inside.
    const QString folder = m_dir.filePath(QStringLiteral("run/pellora"));
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                      QFileDevice::ExeOwner);
    QFile lock(folder + QStringLiteral("/pellora.lock"));
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    // The lock file is filled with 100000 bytes of 'x'.
    lock.write(QByteArray(100000, 'x'));
    lock.close();
    StartLobby(QStringLiteral("alice"));
    ASSERT_TRUE(WaitFor([&] { return ClientVerified(); }, Scaled(20000))) << Dump().toStdString();
    // No messagebox line in the dump means the client was verified without showing a dialog.
    EXPECT_FALSE(Dump().contains(QStringLiteral("messagebox="))) << Dump().toStdString();
}

TEST_F(HostileEndToEnd, TheLobbyExplainsItselfAndRefusesValuesThatWouldBreakTheClientsFields) {
    const QString secret = m_dir.filePath(QStringLiteral("secret"));
    // Arguments that would seat amy, with /bin/false as the client and nothing listening on port
    // 1.
    const QStringList seat = {"--headless", "--server", "127.0.0.1:1", "--account", "amy",
                              "--secret-file", secret, "--client", "/bin/false"};
    // Each case gives the arguments, the expected exit status and text the lobby must print.
    // --help exits 0; the others exit 2 and name the flag they reject. A '$' in the caption, title
    // or server would split the client's '$'-separated fields.
    const struct {
        QStringList args;
        int exitCode;
        const char* says;
    } cases[] = {
        {{"--help"}, 0, "usage: pellora-lobby"},
        {seat + QStringList{"--table-caption", "Table $5"}, 2, "--table-caption"},
        {seat + QStringList{"--title", "Lobby$"}, 2, "--title"},
        {{"--headless", "--server", "ho$t:4600", "--account", "amy", "--secret-file", secret}, 2,
         "--server"},
        {seat + QStringList{"--key-lifetime", "-10"}, 2, "--key-lifetime"},
        {seat + QStringList{"--table", "-1"}, 2, "--table"},
        {seat + QStringList{"--send-after-ms", "-5", "1125"}, 2, "--send-after-ms"},
    };
    for (const auto& c : cases) {
        // A fresh lobby for each case, with the fixture's environment.
        QProcess lobby;
        lobby.setProcessEnvironment(m_env);
        lobby.start(QStringLiteral(PELLORA_LOBBY), c.args);
        // Every case must end by itself within 10 s, since none starts a client.
        ASSERT_TRUE(lobby.waitForFinished(10000)) << c.args.join(' ').toStdString();
        EXPECT_EQ(lobby.exitCode(), c.exitCode) << c.args.join(' ').toStdString();
        // The flag's name may appear on either stream, so both streams are joined before the
        // search.
        const QString said = QString::fromUtf8(lobby.readAllStandardOutput() +
                                               lobby.readAllStandardError());
        EXPECT_TRUE(said.contains(QLatin1String(c.says))) << said.toStdString();
        // No case got as far as starting a client.
        EXPECT_FALSE(said.contains(QStringLiteral("started client"))) << said.toStdString();
    }
}

}  // namespace
