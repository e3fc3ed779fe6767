// The lobby against the real server's lobby endpoint over real TLS on loopback, with
// certificates the test makes: players sign up, see the tables and are seated by the server;
// wrong passwords, changed certificates and taken seats are refused with their exit status;
// no password shows in a command line, a log or the store. Every process is ended by its pid.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>

#include <memory>
#include <vector>

#include "certificates.h"
#include "e2e_support.h"
#include "seat_key.h"
#include "settlement.h"
#include "testing/protocol_client.h"

namespace pellora::e2e {
namespace {

using test_support::CertificateFiles;

// The password the tests type, or hand over in a 0600 file. After the four-player deal, the test
// searches every command line, the lobby and server logs, and the store for it.
constexpr const char* kPassword = "correct horse 7";
// The server's secret; it also signs pat's seat key in the watch test, so the table port takes
// pat's login.
constexpr const char* kSecret = "e2e lobby secret";

// The result of a lobby run to its end. exitCode stays -1 and both streams stay empty when the
// lobby did not finish in time.
struct Ran {
    int exitCode = -1;
    QString out;
    QString err;
};

class LobbyEndToEnd : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { test_support::App(); }

    // The whole test is skipped without openssl, before any certificate is made.
    void SetUp() override {
        if (!test_support::HaveOpenSsl()) GTEST_SKIP() << "openssl is not installed";
        ASSERT_TRUE(m_dir.isValid());
        if (qEnvironmentVariableIsSet("PELLORA_E2E_KEEP")) {
            m_dir.setAutoRemove(false);
            // With PELLORA_E2E_KEEP set, the folder and its logs survive the test and its path is
            // printed.
            std::fprintf(stderr, "logs in %s\n", m_dir.path().toUtf8().constData());
        }
        // A self-signed certificate named server, used by every test that does not make its own.
        m_cert = test_support::SelfSigned(m_dir.path(), QStringLiteral("server"));
        ASSERT_TRUE(m_cert.ok());
        QFile secret(m_dir.filePath(QStringLiteral("secret")));
        ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
        // The secret file ends with a newline.
        secret.write(QByteArray(kSecret) + "\n");
        secret.close();
        // The password reaches each headless lobby only through this 0600 file.
        m_passwordFile = WriteFile(QStringLiteral("password"), QByteArray(kPassword) + "\n");
        m_env = QProcessEnvironment::systemEnvironment();
        // Child processes inherit LSAN_OPTIONS, so their leak reports use the project's
        // suppressions.
        m_env.insert(QStringLiteral("LSAN_OPTIONS"),
                     QStringLiteral("suppressions=" PELLORA_LSAN_SUPPRESSIONS));
        // Pins land under this config folder. The pin test needs a first --trust-fingerprint to be
        // remembered here, and the authority test expects no known_servers file in it.
        m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        // A 0700 runtime folder shared by every process started with m_env. The four players and
        // wes each get their own.
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), PrivateFolder(QStringLiteral("run")));
    }

    void TearDown() override {
        // Every lobby is ended first, then the server.
        for (auto& p : m_processes) EndProcess(*p, Scaled(5000));
        StopServer();
    }

    // Uses EXPECT rather than ASSERT, so the path is still returned. The file is left readable and
    // writable by its owner only.
    QString WriteFile(const QString& name, const QByteArray& bytes) {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        return path;
    }

    // The mode 0700 is applied even when the folder already exists.
    QString PrivateFolder(const QString& name) {
        QDir().mkpath(m_dir.filePath(name));
        QFile::setPermissions(m_dir.filePath(name),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return m_dir.filePath(name);
    }

    // Starts the server with its lobby endpoint on `lobbyPort` (0: any) and `cert`; reads
    // its ports and its certificate's fingerprint from its standard output.
    void StartServer(const CertificateFiles& cert, const QStringList& extra = {},
                     quint16 lobbyPort = 0) {
        // The table port is always 0; the lobby port is 0 unless a test fixes it. stderr is
        // appended, so both starts in the pin test share server.log.
        m_server = std::make_unique<QProcess>();
        m_server->setProcessEnvironment(m_env);
        m_server->setStandardErrorFile(ServerLogPath(), QIODevice::Append);
        m_server->start(
            QStringLiteral(PELLORA_SERVER),
            QStringList{"--port", "0", "--lobby-port", QString::number(lobbyPort), "--secret-file",
                        m_dir.filePath(QStringLiteral("secret")), "--store", StorePath(),
                        "--tls-cert", cert.cert, "--tls-key", cert.key} +
                extra);
        ASSERT_TRUE(m_server->waitForStarted(5000));
        QString out;
        // Returns the rest of the first line that starts with `prefix`, trimmed. "listening on "
        // does not match the line "lobby listening on 4600", since startsWith looks only at the
        // start.
        const auto value = [&](const QString& prefix) {
            for (const QString& line : out.split(QLatin1Char('\n'))) {
                if (line.startsWith(prefix)) return line.mid(prefix.size()).trimmed();
            }
            return QString();
        };
        // Output builds up across polls until the fingerprint line appears or the server has died.
        // In the second case, the check on the lobby port below fails.
        ASSERT_TRUE(WaitFor(
            [&] {
                out += QString::fromUtf8(m_server->readAllStandardOutput());
                return !value(QStringLiteral("lobby certificate sha256 ")).isEmpty() ||
                       m_server->state() == QProcess::NotRunning;
            },
            Scaled(20000)))
            << out.toStdString() << ReadText(ServerLogPath()).toStdString();
        // toUShort gives 0 for a missing line; only the lobby port is required below.
        m_tablePort = value(QStringLiteral("listening on ")).toUShort();
        m_lobbyPort = value(QStringLiteral("lobby listening on ")).toUShort();
        m_fingerprint = value(QStringLiteral("lobby certificate sha256 "));
        ASSERT_NE(m_lobbyPort, 0) << out.toStdString();
        // The printed fingerprint must be that of the certificate files passed in.
        ASSERT_EQ(m_fingerprint, cert.Fingerprint()) << "the server names its own certificate";
    }

    void StopServer() {
        // Resetting the pointer lets a later StartServer create a new process, as the pin test
        // does.
        if (m_server) EndProcess(*m_server, Scaled(10000));
        m_server.reset();
    }

    QString Endpoint() const { return QStringLiteral("127.0.0.1:%1").arg(m_lobbyPort); }
    QString StorePath() const { return m_dir.filePath(QStringLiteral("players.db")); }
    QString ServerLogPath() const { return m_dir.filePath(QStringLiteral("server.log")); }

    // Every headless call passes the password by file, m_passwordFile unless another file is
    // given, and `args` come last.
    QStringList Headless(const QString& account, const QStringList& args,
                         const QString& passwordFile = {}) const {
        return QStringList{"--headless",
                           "--server",
                           Endpoint(),
                           "--account",
                           account,
                           "--password-file",
                           passwordFile.isEmpty() ? m_passwordFile : passwordFile} +
               args;
    }

    // Runs a lobby that ends by itself (a list, or a refusal).
    Ran Run(const QStringList& args, QProcessEnvironment env = {}) {
        // An empty environment means the fixture's. On a timeout the process is ended and the
        // default Ran is returned, with exit code -1.
        QProcess p;
        p.setProcessEnvironment(env.isEmpty() ? m_env : env);
        p.start(QStringLiteral(PELLORA_LOBBY), args);
        Ran r;
        if (!p.waitForFinished(Scaled(30000))) {
            EndProcess(p, 2000);
            return r;
        }
        r.exitCode = p.exitCode();
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

    // One JSON object per non-empty line of --list output; a line that is not JSON gives an empty
    // object.
    static std::vector<QJsonObject> Tables(const QString& out) {
        std::vector<QJsonObject> tables;
        for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            tables.push_back(QJsonDocument::fromJson(line.toUtf8()).object());
        return tables;
    }

    // The lobby window of `account` on `x`, signed up by typing the password and pressing 注册;
    // it and the client it starts write what they show to the dumps named here.
    struct Window {
        QProcessEnvironment env;
        QString lobbyDump;
        QString clientDump;
        // Owned by m_processes, which ends it in TearDown.
        QProcess* process = nullptr;

        QString Dump() const { return ReadText(lobbyDump); }
        // `at` is "x,y" as the lobby dump gives it. xdotool moves there, waits 0.1 s, then clicks
        // button 1 `clicks` times 80 ms apart, so a value of 2 is a double-click.
        void Click(const QString& at, int clicks = 1) const {
            const QStringList xy = at.split(QLatin1Char(','));
            ASSERT_EQ(xy.size(), 2) << at.toStdString();
            XDoTool(env, {"mousemove", xy[0], xy[1], "sleep", "0.1", "click", "--repeat",
                          QString::number(clicks), "--delay", "80", "1"});
        }
        // The window alone, as the user sees it, into the screenshots folder.
        void Shoot(const Xvfb& x, const char* name) const {
            // Only the first visible window with exactly this title is shot, and nothing is
            // written when there is none. import captures it from the Xvfb display.
            const QString ids = XDoTool(env, {"search", "--onlyvisible", "--name", "^Tarnholm$"});
            const QString id = ids.split(QLatin1Char('\n'), Qt::SkipEmptyParts).value(0);
            if (id.isEmpty()) return;
            QDir().mkpath(QStringLiteral(PELLORA_SCREENSHOTS));
            QProcess::execute(QStringLiteral("import"),
                              {"-display", x.Display(), "-window", id,
                               QStringLiteral(PELLORA_SCREENSHOTS "/") + QLatin1String(name)});
        }
    };

    // The windowed lobby, started without --headless, writes the coordinates of its controls to
    // its dump. The test clicks those coordinates and types with xdotool.
    void OpenWindow(const Xvfb& x, const QString& account, Window* w) {
        w->env = m_env;
        w->env.insert(QStringLiteral("DISPLAY"), x.Display());
        w->env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        w->lobbyDump = m_dir.filePath(QStringLiteral("lobby.txt"));
        w->clientDump = m_dir.filePath(QStringLiteral("client.txt"));
        w->env.insert(QStringLiteral("PELLORA_LOBBY_TEST_DUMP"), w->lobbyDump);
        w->env.insert(QStringLiteral("PELLORA_TEST_DUMP"), w->clientDump);
        auto lobby = std::make_unique<QProcess>();
        lobby->setProcessEnvironment(w->env);
        lobby->setStandardOutputFile(m_dir.filePath(QStringLiteral("lobby.out")));
        lobby->setStandardErrorFile(m_dir.filePath(QStringLiteral("lobby.log")));
        lobby->start(QStringLiteral(PELLORA_LOBBY),
                     {"--server", Endpoint(), "--account", account, "--trust-fingerprint",
                      m_fingerprint, "--client", PELLORA_CLIENT});
        ASSERT_TRUE(lobby->waitForStarted(5000));
        w->process = lobby.get();
        m_processes.push_back(std::move(lobby));
        // The password field's coordinates appear in the dump once the form is up.
        ASSERT_TRUE(
            WaitFor([&] { return !DumpValue(w->Dump(), "password").isEmpty(); }, Scaled(15000)))
            << w->Dump().toStdString();
        EXPECT_EQ(DumpValue(w->Dump(), "remember"), QStringLiteral("0")) << "no keyring here";
        w->Click(DumpValue(w->Dump(), "password"));
        XDoTool(w->env, {"type", "--delay", "30", kPassword});
        w->Click(DumpValue(w->Dump(), "signUp"));
        ASSERT_TRUE(WaitFor(
            [&] {
                // page "list" together with at least one table line means the sign-up went through
                // and the tables arrived.
                return DumpValue(w->Dump(), "page") == "list" &&
                       !DumpValues(w->Dump(), "table").isEmpty();
            },
            Scaled(20000)))
            << w->Dump().toStdString() << ReadText(m_dir.filePath("lobby.log")).toStdString();
    }

    QTemporaryDir m_dir;
    CertificateFiles m_cert;
    QString m_passwordFile;
    QProcessEnvironment m_env;
    std::unique_ptr<QProcess> m_server;
    std::vector<std::unique_ptr<QProcess>> m_processes;
    quint16 m_tablePort = 0;
    quint16 m_lobbyPort = 0;
    QString m_fingerprint;
};

// Reads /proc/PID/cmdline of every process of this user.
QStringList CommandLines() {
    // Reads the cmdline of every process it can open, with the NULs replaced by spaces so the
    // arguments read as one line.
    QStringList lines;
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        pid.toInt(&number);
        if (!number) continue;
        QFile f(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (f.open(QIODevice::ReadOnly)) lines << QString::fromUtf8(f.readAll().replace('\0', ' '));
    }
    return lines;
}

TEST_F(LobbyEndToEnd, FourLobbiesSignUpSeatFourRealClientsAndADealIsPlayed) {
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) {
        GTEST_SKIP() << "Xvfb is not installed";
    }
    Xvfb x;
    ASSERT_TRUE(x.Start(1280, 1024)) << "no X server";
    // No bots: the four players' own clocks play their turns, and after one timeout the
    // server plays for them at once, so the deal ends quickly without anyone at the keys.
    StartServer(m_cert, {"--bot-wait-ms", "600000", "--turn-seconds", "1", "--timeout-limit", "1",
                         "--ready-ms", "300", "--deal-pause-ms", "0", "--seed", "3"});
    // Seat order is the order of this list: north takes seat 0, west takes seat 3.
    const QStringList accounts = {"north", "east", "south", "west"};
    std::vector<QString> dumps;
    for (int seat = 0; seat < 4; ++seat) {
        const QString& account = accounts[seat];
        QProcessEnvironment env = m_env;
        env.insert(QStringLiteral("DISPLAY"), x.Display());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // Each player its own runtime folder (lobby bus, the client's single-instance lock)
        // and its own pins.
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), PrivateFolder(account + "/run"));
        // A config folder per player, so that the fingerprint each one pins stays its own.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(account + "/config"));
        dumps.push_back(m_dir.filePath(account + "/client.txt"));
        env.insert(QStringLiteral("PELLORA_TEST_DUMP"), dumps.back());
        auto lobby = std::make_unique<QProcess>();
        lobby->setProcessEnvironment(env);
        lobby->setStandardOutputFile(m_dir.filePath(account + "/lobby.out"));
        lobby->setStandardErrorFile(m_dir.filePath(account + "/lobby.log"));
        // Each lobby signs up, pins the server's fingerprint and asks for table 1 at its own seat.
        lobby->start(
            QStringLiteral(PELLORA_LOBBY),
            Headless(account, {"--sign-up", "--trust-fingerprint", m_fingerprint, "--table", "1",
                               "--seat", QString::number(seat), "--client", PELLORA_CLIENT}));
        ASSERT_TRUE(lobby->waitForStarted(5000));
        m_processes.push_back(std::move(lobby));
    }
    // Waits for each client in seat order, up to a scaled 40 s for each.
    for (int seat = 0; seat < 4; ++seat) {
        ASSERT_TRUE(WaitFor([&] { return DumpValue(ReadText(dumps[seat]), "verified") == "1"; },
                            Scaled(40000)))
            << accounts[seat].toStdString() << ": "
            << ReadText(m_dir.filePath(accounts[seat] + "/lobby.log")).toStdString();
    }

    // Everyone sees the four at table 1; the seat of one of them is not to be had.
    const Ran list =
        Run(Headless(QStringLiteral("north"), {"--list", "--trust-fingerprint", m_fingerprint}));
    // --list with the pinned fingerprint ends by itself with status 0.
    ASSERT_EQ(list.exitCode, 0) << list.err.toStdString();
    const auto tables = Tables(list.out);
    ASSERT_FALSE(tables.empty());
    EXPECT_EQ(tables[0]["table"].toInt(), 1);
    // The listed address of table 1 ends with the table port, not the lobby port.
    EXPECT_TRUE(tables[0]["server"].toString().endsWith(QStringLiteral(":%1").arg(m_tablePort)))
        << tables[0]["server"].toString().toStdString();
    // The seats hold the account names in seat order, and no seat is a bot.
    EXPECT_EQ(tables[0]["seats"].toArray(), QJsonArray::fromStringList(accounts));
    EXPECT_EQ(tables[0]["bots"].toArray(), (QJsonArray{false, false, false, false}));
    const Ran taken = Run(
        Headless(QStringLiteral("eve"), {"--sign-up", "--trust-fingerprint", m_fingerprint,
                                         "--table", "1", "--seat", "2", "--client", "/bin/false"}));
    // Exit status 4, and a single line of stderr naming seat_taken.
    EXPECT_EQ(taken.exitCode, 4) << taken.err.toStdString();
    EXPECT_TRUE(taken.err.contains(QLatin1String("seat_taken"))) << taken.err.toStdString();
    EXPECT_EQ(taken.err.count(QLatin1Char('\n')), 1) << "one line says which";
    // A quick seat passes over the full table; the lobby ends with its client's own status.
    const Ran quick = Run(Headless(QStringLiteral("eve"), {"--trust-fingerprint", m_fingerprint,
                                                           "--quick", "--client", "/bin/false"}));
    // Exit status 1 is /bin/false's own, passed on by the lobby. The trailing space in the
    // excluded text keeps a seat at table 12 from matching it.
    EXPECT_EQ(quick.exitCode, 1) << quick.err.toStdString();
    EXPECT_TRUE(quick.out.contains(QLatin1String("lobby: seated at table ")) &&
                !quick.out.contains(QLatin1String("lobby: seated at table 1 ")))
        << quick.out.toStdString();

    // The password was handed over in a file and over TLS: no command line shows it.
    for (const QString& line : CommandLines())
        EXPECT_FALSE(line.contains(QLatin1String(kPassword))) << line.toStdString();

    // ServerResults parses the server log. Four entries mean each seat has a result, and their
    // accounts are then checked against the seat order.
    std::map<int, SeatResult> results;
    ASSERT_TRUE(WaitFor(
        [&] {
            results = ServerResults(ReadText(ServerLogPath()));
            return results.size() == 4;
        },
        Scaled(120000)))
        << ReadText(ServerLogPath()).toStdString();
    for (int seat = 0; seat < 4; ++seat) EXPECT_EQ(results[seat].account, accounts[seat]);

    // Nor does a log or the store.
    for (auto& p : m_processes) EndProcess(*p, Scaled(5000));
    // Every lobby and the server are ended before the files are read, so the files are complete.
    StopServer();
    QStringList files = {ServerLogPath(), StorePath()};
    for (const QString& a : accounts) files << m_dir.filePath(a + "/lobby.log");
    for (const QString& path : files) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        EXPECT_FALSE(f.readAll().contains(kPassword)) << path.toStdString();
    }
}

// Checks the refusals of the lobby endpoint: an unknown account, repeated wrong passwords, and
// then the right password once the account is throttled.
TEST_F(LobbyEndToEnd, WrongPasswordsAreRefusedAndTheThrottleEngages) {
    StartServer(m_cert);
    const QStringList trust = {"--trust-fingerprint", m_fingerprint};
    const Ran made =
        Run(Headless(QStringLiteral("amy"), QStringList{"--sign-up", "--list"} + trust));
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    const QString wrong = WriteFile(QStringLiteral("wrong"), "not the password\n");
    const Ran nobody = Run(Headless(QStringLiteral("nobody"), QStringList{"--list"} + trust));
    EXPECT_EQ(nobody.exitCode, 3) << "no such account reads as a wrong password";
    EXPECT_TRUE(nobody.err.contains(QLatin1String("bad_credentials"))) << nobody.err.toStdString();
    int failures = 0;
    Ran last;
    // The endpoint allows a few failures per account, then refuses even the right password.
    for (; failures < 10; ++failures) {
        // Each try with the wrong file must exit 3, and the loop stops at the first answer that
        // says throttled. If that comes on the fourth try, failures is 3: three bad_credentials
        // answers came first. Ten tries without a throttle leave failures at 10, and the right
        // password below is then not refused.
        last = Run(Headless(QStringLiteral("amy"), QStringList{"--list"} + trust, wrong));
        ASSERT_EQ(last.exitCode, 3) << last.err.toStdString();
        if (last.err.contains(QLatin1String("throttled"))) break;
        EXPECT_TRUE(last.err.contains(QLatin1String("bad_credentials"))) << last.err.toStdString();
    }
    EXPECT_GE(failures, 3) << "a mistyped password or two is not punished";
    const Ran right = Run(Headless(QStringLiteral("amy"), QStringList{"--list"} + trust));
    // Once throttled, even the right password exits 3.
    EXPECT_EQ(right.exitCode, 3);
    EXPECT_TRUE(right.err.contains(QLatin1String("throttled"))) << right.err.toStdString();
    // Neither error text echoes the contents of the wrong file.
    EXPECT_FALSE((last.err + right.err).contains(QLatin1String("not the password")));
}

TEST_F(LobbyEndToEnd, CertificatesAreCheckedAsSshChecksHostKeys) {
    // The endpoint's port stays the same across a restart, as a real server's does.
    quint16 port = 0;
    {
        // Listening on port 0 yields a free port, which is released at the end of the block so the
        // server can take it for both starts.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    StartServer(m_cert, {}, port);
    // With no trust given: exit status 5, and the fingerprint printed for the user to check.
    const Ran unknown = Run(Headless(QStringLiteral("ann"), {"--sign-up", "--list"}));
    EXPECT_EQ(unknown.exitCode, 5) << unknown.err.toStdString();
    EXPECT_TRUE(unknown.err.contains(m_fingerprint)) << "the fingerprint to check is shown";
    const Ran pinned = Run(Headless(QStringLiteral("ann"),
                                    {"--sign-up", "--list", "--trust-fingerprint", m_fingerprint}));
    ASSERT_EQ(pinned.exitCode, 0) << pinned.err.toStdString();
    // The pin is stored under XDG_CONFIG_HOME on first use, so no flag is needed now.
    const Ran again = Run(Headless(QStringLiteral("ann"), {"--list"}));
    EXPECT_EQ(again.exitCode, 0) << "pinned on first use: " << again.err.toStdString();

    // Another certificate on the same address: refused, loudly, even with the right password.
    StopServer();
    // A second certificate, served on the same port as the first.
    const CertificateFiles other = test_support::SelfSigned(m_dir.path(), QStringLiteral("other"));
    StartServer(other, {}, port);
    const Ran changed = Run(Headless(QStringLiteral("ann"), {"--list"}));
    // Exit status 5, the word CHANGED, and a single line of stderr.
    EXPECT_EQ(changed.exitCode, 5) << changed.err.toStdString();
    EXPECT_TRUE(changed.err.contains(QLatin1String("CHANGED"))) << changed.err.toStdString();
    EXPECT_EQ(changed.err.count(QLatin1Char('\n')), 1);

    // An authority that did not sign it vouches for nothing; a closed port is unreachable.
    const CertificateFiles authority =
        test_support::SelfSigned(m_dir.path(), QStringLiteral("authority"), true);
    // This authority did not sign the "other" certificate, so --ca-file alone gets exit status 5.
    const Ran stranger =
        Run(Headless(QStringLiteral("ann"), {"--list", "--ca-file", authority.cert}));
    EXPECT_EQ(stranger.exitCode, 5) << stranger.err.toStdString();
    StopServer();
    // After the server has stopped, nothing listens on the port: exit status 6.
    const Ran gone = Run(Headless(QStringLiteral("ann"), {"--list"}));
    EXPECT_EQ(gone.exitCode, 6) << gone.err.toStdString();
}

TEST_F(LobbyEndToEnd, ACertificateSignedByATrustedAuthorityIsAcceptedWithoutAPin) {
    const CertificateFiles authority =
        test_support::SelfSigned(m_dir.path(), QStringLiteral("authority"), true);
    // The server's certificate, signed by the authority made just above.
    const CertificateFiles signedCert =
        test_support::SignedBy(authority, m_dir.path(), QStringLiteral("signed"));
    ASSERT_TRUE(signedCert.ok());
    StartServer(signedCert);
    const Ran r =
        Run(Headless(QStringLiteral("cas"), {"--sign-up", "--list", "--ca-file", authority.cert}));
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(m_dir.filePath(QStringLiteral("config/pellora/known_servers"))))
        << "nothing to pin";
}

// Checks watching from the lobby window: an empty table starts nothing, a table in play starts a
// spectator client, a second watcher is refused, and the window returns to the list when the
// client ends.
TEST_F(LobbyEndToEnd, ADoubleClickOnATableInPlayWatchesItAndTheNextWatcherIsToldItIsFull) {
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) {
        GTEST_SKIP() << "Xvfb is not installed";
    }
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty());
    Xvfb x;
    ASSERT_TRUE(x.Start(1280, 900)) << "no X server";
    // One watcher per table, so that the second one is refused.
    StartServer(m_cert, {"--bot-wait-ms", "600000", "--watchers-per-table", "1"});
    Window w;
    OpenWindow(x, QStringLiteral("walt"), &w);
    // OpenWindow's ASSERTs return only from OpenWindow; this line stops the test after one of
    // them.
    ASSERT_FALSE(HasFatalFailure());
    const auto dump = [&] { return w.Dump(); };
    const QString& clientDump = w.clientDump;
    // The watcher count of `table` from the lobby dump, or -1 when the dump lists no such table.
    const auto watchers = [&](int table) {
        for (const QString& line : DumpValues(dump(), "table")) {
            const QJsonObject t = QJsonDocument::fromJson(line.toUtf8()).object();
            if (t["table"].toInt() == table) return t["watchers"].toInt();
        }
        return -1;
    };

    // Waits until the lobby dump has the coordinates of table 2's name.
    ASSERT_TRUE(WaitFor([&] { return !DumpValue(dump(), "name.2").isEmpty(); }, Scaled(10000)))
        << dump().toStdString();

    // Nobody plays at table 2: nothing to watch, and no client starts.
    w.Click(DumpValue(dump(), "name.2"), 2);
    // The status must name the absence of players, and no client dump appears.
    EXPECT_TRUE(
        WaitFor([&] { return DumpValue(dump(), "status").contains("没有玩家"); }, Scaled(10000)))
        << dump().toStdString();
    EXPECT_FALSE(QFile::exists(clientDump));

    // Someone sits at table 1; a double-click on its number starts the client as a spectator.
    server::testing::ProtocolClient pat(
        "pat", server::MakeSeatKey(kSecret, QStringLiteral("pat"), 1, 0,
                                   QDateTime::currentSecsSinceEpoch() + 120));
    // pat logs in at the table port with its seat key, without going through any lobby.
    pat.ConnectTo(m_tablePort);
    ASSERT_TRUE(WaitFor([&] { return pat.loginResult >= 0; }, Scaled(10000)));
    // A loginResult of 1 means pat was taken.
    ASSERT_EQ(pat.loginResult, 1);
    // Waits until the lobby's list shows pat in seat 0 of table 1.
    ASSERT_TRUE(WaitFor(
        [&] {
            const QStringList t = DumpValues(dump(), "table");
            return !t.isEmpty() && QJsonDocument::fromJson(t.front().toUtf8())["seats"][0] == "pat";
        },
        Scaled(10000)))
        << dump().toStdString();
    w.Shoot(x, "lobby-watch.png");
    // A double-click on table 1's name.
    w.Click(DumpValue(dump(), "name.1"), 2);
    ASSERT_TRUE(
        WaitFor([&] { return DumpValue(ReadText(clientDump), "verified") == "1"; }, Scaled(30000)))
        << dump().toStdString() << ReadText(m_dir.filePath("lobby.log")).toStdString();
    // The client runs as a spectator, and pat still sees only its own account at the table.
    EXPECT_EQ(DumpValue(ReadText(clientDump), "spectator"), "1");
    EXPECT_EQ(pat.accounts.size(), 1u) << "the watcher took no seat";
    // The lobby's list counts the new watcher.
    EXPECT_TRUE(WaitFor([&] { return watchers(1) == 1; }, Scaled(10000))) << dump().toStdString();

    // The table takes one watcher: the next is refused, and told why in one line.
    QProcessEnvironment own = m_env;
    // wes runs with its own runtime folder, apart from walt's lobby and client.
    own.insert(QStringLiteral("XDG_RUNTIME_DIR"), PrivateFolder(QStringLiteral("wes/run")));
    const Ran full =
        Run(Headless(QStringLiteral("wes"), {"--sign-up", "--trust-fingerprint", m_fingerprint,
                                             "--watch", "1", "--client", "/bin/false"}),
            own);
    // Exit status 4, with both the code watchers_full and the Chinese text on a single line.
    EXPECT_EQ(full.exitCode, 4) << full.err.toStdString();
    EXPECT_TRUE(full.err.contains(QLatin1String("watchers_full")) &&
                full.err.contains(QStringLiteral("旁观人数已满")))
        << full.err.toStdString();
    EXPECT_EQ(full.err.count(QLatin1Char('\n')), 1);

    // The player leaves: the watching client says so, and once it ends the window is back
    // at the list, where the table is empty again.
    pat.SendLeave();
    // After pat leaves, the watching client shows this message box.
    EXPECT_TRUE(WaitFor(
        [&] {
            return DumpValues(ReadText(clientDump), QStringLiteral("messagebox"))
                .contains(QStringLiteral(":有用户退出，旁观结束！"));
        },
        Scaled(10000)))
        << ReadText(clientDump).toStdString();
    // The client writes its pid to the dump; SIGTERM is sent to that pid.
    const qint64 client = DumpValue(ReadText(clientDump), "pid").toLongLong();
    ASSERT_GT(client, 0);
    ::kill(static_cast<pid_t>(client), SIGTERM);
    // The window's status either shows the hall again or reports that the client exited.
    EXPECT_TRUE(WaitFor(
        [&] {
            return DumpValue(dump(), "status").contains("大厅") ||
                   DumpValue(dump(), "status").contains("客户端已退出");
        },
        Scaled(20000)))
        << dump().toStdString();
    // The lobby's list shows no watcher left at table 1.
    EXPECT_TRUE(WaitFor([&] { return watchers(1) == 0; }, Scaled(10000))) << dump().toStdString();
}

TEST_F(LobbyEndToEnd, TheWindowSignsUpListsTheTablesAndADoubleClickSits) {
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) {
        GTEST_SKIP() << "Xvfb is not installed";
    }
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty());
    Xvfb x;
    ASSERT_TRUE(x.Start(1280, 900)) << "no X server";
    // With a bot wait of 0, bots fill the free seats, so a bot's seat counts as open below.
    StartServer(m_cert, {"--bot-wait-ms", "0"});
    Window w;
    OpenWindow(x, QStringLiteral("wendy"), &w);
    ASSERT_FALSE(HasFatalFailure());
    QProcess& window = *w.process;
    const QProcessEnvironment& env = w.env;
    const QString& clientDump = w.clientDump;
    const auto dump = [&] { return w.Dump(); };

    // The list, with every table of the server; table 1 seat by seat.
    const QJsonObject table1 =
        QJsonDocument::fromJson(DumpValues(dump(), "table").front().toUtf8()).object();
    ASSERT_EQ(table1["table"].toInt(), 1);
    int seat = -1;
    // Takes the first seat that is empty or held by a bot; the loop stops there.
    for (int s = 0; s < 4 && seat < 0; ++s) {
        if (table1["seats"].toArray()[s].isNull() || table1["bots"].toArray()[s].toBool()) seat = s;
    }
    ASSERT_GE(seat, 0) << "an open seat at table 1";
    w.Shoot(x, "lobby.png");

    // A double-click on the open seat: the server grants it, the table window opens, and the
    // list shows the player in it.
    w.Click(DumpValue(dump(), QStringLiteral("cell.1.%1").arg(seat)), 2);
    // The double-click went to the chosen cell, and the client it started must reach verified 1.
    ASSERT_TRUE(
        WaitFor([&] { return DumpValue(ReadText(clientDump), "verified") == "1"; }, Scaled(30000)))
        << dump().toStdString() << ReadText(m_dir.filePath("lobby.log")).toStdString();
    // Waits for MainWindowPosition to have a value.
    EXPECT_TRUE(WaitFor([&] { return MainWindowPosition(env).has_value(); }, Scaled(10000)));
    // The list shows wendy in the chosen seat.
    ASSERT_TRUE(WaitFor(
        [&] {
            const QStringList t = DumpValues(dump(), "table");
            return !t.isEmpty() &&
                   QJsonDocument::fromJson(t.front().toUtf8())["seats"][seat] == "wendy";
        },
        Scaled(10000)))
        << dump().toStdString();
    test_support::Screenshot(env, QStringLiteral(PELLORA_SCREENSHOTS), "lobby-seated.png");

    // Leaving the table ends the client; the window is back at the list and the seat is free.
    const qint64 client = DumpValue(ReadText(clientDump), "pid").toLongLong();
    ASSERT_GT(client, 0);
    ::kill(static_cast<pid_t>(client), SIGTERM);
    // Once the client has ended, the window shows the list again, and the seat no longer holds
    // wendy.
    EXPECT_TRUE(WaitFor(
        [&] {
            const QStringList t = DumpValues(dump(), "table");
            return DumpValue(dump(), "page") == "list" && !t.isEmpty() &&
                   QJsonDocument::fromJson(t.front().toUtf8())["seats"][seat] != "wendy";
        },
        Scaled(20000)))
        << dump().toStdString();
    // The lobby window itself is still running after its client's end.
    EXPECT_EQ(window.state(), QProcess::Running);
}

}  // namespace
}  // namespace pellora::e2e
