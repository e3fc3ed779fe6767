#pragma once
// Helpers of the end-to-end tests: reading the client's test dump, an X server of the test's
// own, and a table of real programs: the table server with bots, the lobby in its
// command-line mode, and the client the lobby starts.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPointF>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <signal.h>
#include <sys/types.h>

#include <cstdio>
#include <memory>
#include <optional>

#include "support/live.h"

namespace pellora::e2e {

using test_support::Scaled;
using test_support::TimeScale;
using test_support::WaitFor;

inline QString ReadText(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Every value of `key=` in a dump, in order.
inline QStringList DumpValues(const QString& dump, const QString& key) {
    QStringList values;
    for (const QString& line : dump.split(QLatin1Char('\n'))) {
        if (line.startsWith(key + QLatin1Char('='))) values << line.mid(key.size() + 1);
    }
    return values;
}

// The first value of `key=` in a dump, or an empty string.
inline QString DumpValue(const QString& dump, const QString& key) {
    const QStringList values = DumpValues(dump, key);
    return values.isEmpty() ? QString() : values.front();
}

// Ends a child process: politely first, then for certain.
inline void EndProcess(QProcess& p, int politeMs) {
    if (p.state() == QProcess::NotRunning) return;
    p.terminate();
    if (!p.waitForFinished(politeMs)) p.kill();
    p.waitForFinished(2000);
}

// Runs xdotool on the display of `env`; its standard output, empty when it failed.
inline QString XDoTool(const QProcessEnvironment& env, const QStringList& args) {
    QProcess x;
    x.setProcessEnvironment(env);
    x.start(QStringLiteral("xdotool"), args);
    if (!x.waitForFinished(10000)) {
        x.kill();
        x.waitForFinished(2000);
        return {};
    }
    return QString::fromUtf8(x.readAllStandardOutput());
}

// Where the client's main window stands on the screen of `env`'s display.
inline std::optional<QPointF> MainWindowPosition(const QProcessEnvironment& env) {
    const QStringList ids = XDoTool(env, {"search", "--onlyvisible", "--name", "^Pellora$"})
                                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (ids.isEmpty()) return std::nullopt;
    const QString geometry = XDoTool(env, {"getwindowgeometry", ids.front()});
    static const QRegularExpression position(QStringLiteral(R"(Position: (-?\d+),(-?\d+))"));
    const QRegularExpressionMatch m = position.match(geometry);
    if (!m.hasMatch()) return std::nullopt;
    return QPointF(m.captured(1).toDouble(), m.captured(2).toDouble());
}

// An X server of our own. It picks a display nobody holds itself (-displayfd), so two tests
// starting at once never race for the same one; ended by its pid.
class Xvfb {
  public:
    ~Xvfb() { Stop(); }

    bool Start(int width, int height) {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty()) return false;
        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The display number arrives on standard output once the server accepts clients.
        m_process->start(
            xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                   QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(width).arg(height),
                   QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!m_process->waitForStarted(5000)) {
            Stop();
            return false;
        }
        QByteArray out;
        WaitFor(
            [&] {
                out += m_process->readAllStandardOutput();
                return out.contains('\n') || m_process->state() == QProcess::NotRunning;
            },
            10000);
        bool ok = false;
        const int display = out.trimmed().toInt(&ok);
        if (!ok || m_process->state() != QProcess::Running) {
            Stop();
            return false;
        }
        m_display = QStringLiteral(":%1").arg(display);
        return true;
    }

    void Stop() {
        if (!m_process) return;
        EndProcess(*m_process, 5000);
        m_process.reset();
        m_display.clear();
    }

    QString Display() const { return m_display; }

  private:
    std::unique_ptr<QProcess> m_process;
    QString m_display;
};

// What the server logged of the client's first keep-alive.
struct FirstKeepAlive {
    int msAfterLogin = 0;
    int seatBit = 0;
    int seat = 0;
};

inline std::optional<FirstKeepAlive> FirstKeepAliveIn(const QString& serverLog) {
    static const QRegularExpression line(QStringLiteral(
        R"(first keep-alive (\d+) ms after its login, seat bit (\d+) for seat (-?\d+))"));
    const QRegularExpressionMatch m = line.match(serverLog);
    if (!m.hasMatch()) return std::nullopt;
    return FirstKeepAlive{m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()};
}

// A table of real programs under a private X server. The client reports what its windows
// show through its test dump (PELLORA_TEST_DUMP); the test steers the lobby through its
// standard input and reads what it says on its standard output. Every process is ended by
// its pid when the test ends.
class TableTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { test_support::App(); }

    void TearDown() override {
        if (m_lobby && m_lobby->state() != QProcess::NotRunning) {
            // Closing the lobby ends its client too.
            m_lobby->write("quit\n");
            if (!m_lobby->waitForFinished(Scaled(5000))) EndProcess(*m_lobby, Scaled(5000));
        }
        EndClient();
        if (m_server) EndProcess(*m_server, Scaled(5000));
        m_x.Stop();
    }

    // Starts the X server, the table server with `serverArgs` and the lobby, which starts the
    // client for alice at seat 0 of table 1. Skips the test without Xvfb.
    void StartTable(int width, int height, const QStringList& serverArgs) {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) {
            GTEST_SKIP() << "Xvfb is not installed";
        }
        ASSERT_TRUE(m_dir.isValid());
        // The logs and the dump stay for a look afterwards.
        if (qEnvironmentVariableIsSet("PELLORA_E2E_KEEP")) {
            m_dir.setAutoRemove(false);
            std::fprintf(stderr, "logs in %s\n", m_dir.path().toUtf8().constData());
        }
        ASSERT_TRUE(m_x.Start(width, height)) << "no X server";
        QFile secret(m_dir.filePath(QStringLiteral("secret")));
        ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
        secret.write("e2e table secret\n");
        secret.close();
        QDir(m_dir.path()).mkdir(QStringLiteral("run"));
        QFile::setPermissions(m_dir.filePath(QStringLiteral("run")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("DISPLAY"), m_x.Display());
        m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("run")));
        // The client's settings stay in the test's folder: none at first, so the defaults.
        m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        // So are its statistics (when its own folder is not writable) and its log.
        m_env.insert(QStringLiteral("XDG_STATE_HOME"), m_dir.filePath(QStringLiteral("state")));
        m_env.insert(QStringLiteral("PELLORA_TEST_DUMP"), DumpPath());
        // Qt's accessibility bridge leaves a small allocation of libdbus behind at exit.
        m_env.insert(QStringLiteral("LSAN_OPTIONS"),
                     QStringLiteral("suppressions=" PELLORA_LSAN_SUPPRESSIONS));

        m_server = std::make_unique<QProcess>();
        m_server->setProcessEnvironment(m_env);
        m_server->setStandardErrorFile(ServerLogPath());
        m_server->start(QStringLiteral(PELLORA_SERVER),
                        QStringList{"--port", "0", "--secret-file", secret.fileName(), "--store",
                                    m_dir.filePath(QStringLiteral("players.db"))} +
                            serverArgs);
        ASSERT_TRUE(m_server->waitForStarted(5000));
        ASSERT_TRUE(WaitFor([&] { return m_server->canReadLine(); }, Scaled(10000))) << "no port";
        const QString first = QString::fromUtf8(m_server->readLine()).trimmed();
        ASSERT_TRUE(first.startsWith(QStringLiteral("listening on "))) << first.toStdString();
        const QString port = first.mid(13);

        m_lobby = std::make_unique<QProcess>();
        m_lobby->setProcessEnvironment(m_env);
        m_lobby->setStandardErrorFile(m_dir.filePath(QStringLiteral("lobby.log")));
        m_lobby->start(QStringLiteral(PELLORA_LOBBY),
                       {"--headless", "--server", LobbyServer(port.toUShort()), "--account",
                        "alice", "--table", "1", "--seat", "0", "--secret-file", secret.fileName(),
                        "--client", ClientProgram()});
        ASSERT_TRUE(m_lobby->waitForStarted(5000));
    }

    // The client the lobby starts.
    virtual QString ClientProgram() { return QStringLiteral(PELLORA_CLIENT); }

    // Where the lobby sends its client: the table server unless a test puts something between.
    virtual QString LobbyServer(quint16 serverPort) {
        return QStringLiteral("127.0.0.1:%1").arg(serverPort);
    }

    QString XDoTool(const QStringList& args) { return e2e::XDoTool(m_env, args); }
    std::optional<QPointF> MainWindowPosition() { return e2e::MainWindowPosition(m_env); }

    QString DumpPath() const { return m_dir.filePath(QStringLiteral("client.txt")); }
    QString Dump() const { return ReadText(DumpPath()); }
    bool DumpSays(const QString& key, const QString& value) const {
        return DumpValue(Dump(), key) == value;
    }
    QString ServerLogPath() const { return m_dir.filePath(QStringLiteral("server.log")); }
    QString ServerLog() const { return ReadText(ServerLogPath()); }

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

    // The client the lobby started, by the pid it gave in its dump; 0 before the first dump.
    qint64 ClientPid() const { return DumpValue(Dump(), QStringLiteral("pid")).toLongLong(); }
    // A process that has ended but waits to be reaped counts as ended.
    static bool Alive(qint64 pid) {
        if (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) != 0) return false;
        const QString stat = ReadText(QStringLiteral("/proc/%1/stat").arg(pid));
        const qsizetype name = stat.lastIndexOf(QLatin1Char(')'));
        const QChar state = name >= 0 && name + 2 < stat.size() ? stat.at(name + 2) : QChar();
        return state != QLatin1Char('Z') && state != QLatin1Char('X');
    }

    void EndClient() {
        const qint64 pid = ClientPid();
        if (!Alive(pid)) return;
        ::kill(static_cast<pid_t>(pid), SIGTERM);
        if (!WaitFor([&] { return !Alive(pid); }, Scaled(5000))) {
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        }
    }

    void Screenshot(const QString& name) {
        test_support::Screenshot(m_env, QStringLiteral(PELLORA_SCREENSHOTS), name);
    }

    QTemporaryDir m_dir;
    Xvfb m_x;
    QProcessEnvironment m_env;
    std::unique_ptr<QProcess> m_server;
    std::unique_ptr<QProcess> m_lobby;
    QString m_lobbyOut;
};

}  // namespace pellora::e2e
