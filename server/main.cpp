// pellora-server: the table server. See RULES.md for the game it runs.

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/resource.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QHostInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

#include <array>
#include <cerrno>
#include <cstring>

#include <csignal>
#include <cstdio>
#include <memory>

#include "lobby/credential_store.h"
#include "lobby/directory.h"
#include "lobby/lobby_endpoint.h"
#include "lobby/passwords.h"
#include "lobby/table_feed.h"
#include "lobby/tls_identity.h"
#include "metrics/endpoint.h"
#include "net/epoll_dispatcher.h"
#include "net/server.h"
#include "settings.h"
#include "store/account_store.h"
#include "store/backup.h"
#include "store/postgres_account_store.h"
#include "store/sqlite_account_store.h"

namespace {

// Set by the signal handler and polled by the stopWatch timer; a volatile sig_atomic_t is the kind
// of object a handler may write.
volatile std::sig_atomic_t g_stopRequested = 0;

void RequestStop(int) {
    g_stopRequested = 1;
}

}  // namespace

namespace pellora::server {
namespace {

// The operator's errand: the password comes from a file (never the command line), is hashed
// and only the hash is stored.
int SetPassword(const ServerSettings& settings) {
    // Exits with 2 on usage errors, 1 on runtime failures and 0 on success. The account pattern is
    // the same one the lobby's sign-up uses.
    const QString account = settings.setPasswordAccount;
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9_.-]{1,16}$"));
    if (!form.match(account).hasMatch()) {
        std::fprintf(stderr, "pellora-server: an account is 1 to 16 of A-Z a-z 0-9 _ . -\n");
        return 2;
    }
    if (settings.passwordFile.isEmpty()) {
        std::fprintf(stderr, "pellora-server: --set-password needs --password-file FILE\n");
        return 2;
    }
    QFile file(settings.passwordFile);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "pellora-server: cannot read the password file\n");
        return 2;
    }
    // Only the first line, up to 4096 bytes, is read. Trailing CR and LF are trimmed, so a file
    // saved with CRLF endings works, and the raw bytes are zeroed once copied.
    QByteArray line = file.readLine(4096);
    while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
    std::string password = line.toStdString();
    line.fill('\0');
    // These are the same 8 to 128 byte bounds that sign-up enforces.
    if (password.size() < 8 || password.size() > 128) {
        WipePassword(&password);
        std::fprintf(stderr, "pellora-server: a password has 8 to 128 bytes\n");
        return 2;
    }
    // Must run before HashPassword is called.
    if (!InitPasswords()) {
        std::fprintf(stderr, "pellora-server: libsodium cannot be initialised\n");
        return 1;
    }
    std::string error;
    auto credentials = OpenCredentialStore(settings.storeFile.toStdString(), &error);
    if (!credentials) {
        WipePassword(&password);
        std::fprintf(stderr, "pellora-server: %s\n", error.c_str());
        return 1;
    }
    const std::string hash = HashPassword(password);
    WipePassword(&password);
    if (hash.empty() || !credentials->Set(account.toStdString(), hash)) {
        std::fprintf(stderr, "pellora-server: the password could not be stored\n");
        return 1;
    }
    std::printf("password set for %s\n", qPrintable(account));
    return 0;
}

// Where a self-made certificate is kept: beside the store file, else beside the secret.
QString IdentityFolder(const ServerSettings& settings) {
    // A PostgreSQL address is not a path, so the secret file's folder is used instead.
    if (!settings.storeFile.isEmpty() && !IsPostgresAddress(settings.storeFile.toStdString()))
        return QFileInfo(settings.storeFile).absolutePath();
    return QFileInfo(settings.secretFile).absolutePath();
}

// host:port of this server's tables as the lobby lists them.
QString TableAddress(const ServerSettings& settings, quint16 port) {
    // publicHost wins. Otherwise a specific bind address is used as it stands, and a wildcard bind
    // falls back to the machine's host name.
    QString host = settings.lobby.publicHost;
    if (host.isEmpty()) {
        const QHostAddress bind(settings.bind);
        host = bind.isNull() || bind == QHostAddress::AnyIPv4 || bind == QHostAddress::AnyIPv6 ||
                       bind == QHostAddress::Any
                   ? QHostInfo::localHostName()
                   : settings.bind;
    }
    // IPv6 literals are bracketed; a bind of "::1" with port 7000 gives "[::1]:7000".
    if (host.contains(':')) host = '[' + host + ']';
    return host + ':' + QString::number(port);
}

}  // namespace
}  // namespace pellora::server

// Every player is a socket: allow as many open files as the system lets this process have.
void RaiseOpenFileLimit() {
    // Raises the soft limit to the hard limit; a failure is ignored and the current limit stays.
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

namespace {

// The secret signs every seat key: 32 bytes from the system's random source, written in hex to
// a file only this user can read. O_EXCL keeps a file that appeared meanwhile as it is.
QString CreateSecretIfMissing(const QString& path) {
    // O_NOFOLLOW refuses a symlink at the path. An existing file returns an empty string, which
    // the caller treats as success.
    const QByteArray name = QFile::encodeName(path);
    const int fd =
        ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST) return {};
        return QStringLiteral("cannot make the secret file %1: %2")
            .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    }
    // Eight 32-bit words are 32 bytes, written as 64 hex digits plus a newline: 65 bytes. A short
    // write or a failed fsync removes the file again.
    std::array<quint32, 8> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray text =
        QByteArray(reinterpret_cast<const char*>(words.data()), sizeof words).toHex() + '\n';
    const bool written =
        ::write(fd, text.constData(), static_cast<size_t>(text.size())) == text.size() &&
        ::fsync(fd) == 0;
    ::close(fd);
    if (written) return {};
    ::unlink(name.constData());
    return QStringLiteral("cannot write the secret file %1").arg(path);
}

}  // namespace

// Exit codes: 0 when done, 2 for bad settings or unusable files, 1 when something fails at run
// time, 3 when the store did not take every settled deal. The event dispatcher must be installed
// before QCoreApplication is created.
int main(int argc, char** argv) {
    RaiseOpenFileLimit();
    // Qt's own loops poll every connection on every wake-up; at a thousand tables that, not the
    // game, was most of the server's time (bench/README.md). PELLORA_QT_EVENT_LOOP=1 keeps Qt's
    // loop, for comparison.
    if (qEnvironmentVariableIntValue("PELLORA_QT_EVENT_LOOP") != 1)
        QCoreApplication::setEventDispatcher(new pellora::server::EpollEventDispatcher);
    QCoreApplication app(argc, argv);
    using namespace pellora::server;

    // Checked before parsing, so --help prints the usage even alongside otherwise invalid
    // arguments.
    if (app.arguments().contains(QStringLiteral("--help"))) {
        std::printf("%s", qPrintable(SettingsUsage()));
        return 0;
    }
    ServerSettings settings;
    const QString error = ParseSettings(app.arguments(), &settings);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "pellora-server: %s\n%s", qPrintable(error),
                     qPrintable(SettingsUsage()));
        return 2;
    }
    // Backup and password setting are one-shot jobs that exit before any server starts.
    if (!settings.backupTo.isEmpty()) {
        if (settings.storeFile.isEmpty() || IsPostgresAddress(settings.storeFile.toStdString())) {
            std::fprintf(stderr,
                         "pellora-server: --backup copies an SQLite --store; back up a "
                         "PostgreSQL database with pg_dump\n");
            return 2;
        }
        std::string problem;
        if (!BackUpSqliteStore(settings.storeFile.toStdString(), settings.backupTo.toStdString(),
                               &problem)) {
            std::fprintf(stderr, "pellora-server: %s\n", problem.c_str());
            return 1;
        }
        std::printf("backed up to %s\n", qPrintable(settings.backupTo));
        return 0;
    }
    if (!settings.setPasswordAccount.isEmpty()) {
        if (settings.storeFile.isEmpty()) {
            std::fprintf(stderr, "pellora-server: --set-password needs --store\n");
            return 2;
        }
        return SetPassword(settings);
    }
    if (settings.secretFile.isEmpty()) {
        std::fprintf(stderr, "pellora-server: --secret-file is required\n%s",
                     qPrintable(SettingsUsage()));
        return 2;
    }
    if (settings.createSecret) {
        const QString problem = CreateSecretIfMissing(settings.secretFile);
        if (!problem.isEmpty()) {
            std::fprintf(stderr, "pellora-server: %s\n", qPrintable(problem));
            return 2;
        }
    }
    QFile secretFile(settings.secretFile);
    if (!secretFile.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "pellora-server: cannot read the secret file\n");
        return 2;
    }
    // Trimmed so the trailing newline that CreateSecretIfMissing writes is not part of the secret.
    const QByteArray secret = secretFile.readAll().trimmed();
    if (secret.isEmpty()) {
        std::fprintf(stderr, "pellora-server: the secret file is empty\n");
        return 2;
    }

    // No store means an in-memory one. An address IsPostgresAddress accepts selects PostgreSQL,
    // and anything else is an SQLite file; a JSON import is allowed only into SQLite.
    std::unique_ptr<AccountStore> store;
    if (settings.storeFile.isEmpty()) {
        if (!settings.importJson.isEmpty()) {
            std::fprintf(stderr, "pellora-server: --import-json needs --store\n");
            return 2;
        }
        store = std::make_unique<MemoryAccountStore>(settings.startGold);
    } else if (IsPostgresAddress(settings.storeFile.toStdString())) {
        if (!settings.importJson.isEmpty()) {
            std::fprintf(stderr,
                         "pellora-server: --import-json needs an SQLite --store; import into one "
                         "and copy its rows into the database\n");
            return 2;
        }
        auto postgres = std::make_unique<PostgresAccountStore>(
            PostgresStoreOptions{.startGold = settings.startGold, .queue = {}});
        std::string error;
        if (!postgres->Open(settings.storeFile.toStdString(), &error)) {
            std::fprintf(stderr, "pellora-server: %s\n", error.c_str());
            return 2;
        }
        LogInfo("store: " + AddressForLog(settings.storeFile.toStdString()));
        store = std::move(postgres);
    } else {
        auto sqlite = std::make_unique<SqliteAccountStore>(
            SqliteStoreOptions{.startGold = settings.startGold, .queue = {}});
        std::string error;
        if (!sqlite->Open(settings.storeFile.toStdString(), &error)) {
            std::fprintf(stderr, "pellora-server: %s\n", error.c_str());
            return 2;
        }
        if (!settings.importJson.isEmpty()) {
            std::string summary;
            if (!sqlite->ImportJsonOnce(settings.importJson.toStdString(), &summary, &error)) {
                std::fprintf(stderr, "pellora-server: %s\n", error.c_str());
                return 2;
            }
            LogInfo("store: " + summary);
        }
        store = std::move(sqlite);
    }
    // Whatever the store reported while opening is logged as warnings.
    for (const std::string& line : store->TakeReports()) LogWarning("store: " + line);

    // The lobby's part outlives the server: the tables tell the feed of their last changes, and
    // ask the grants, while the server goes down.
    std::unique_ptr<CredentialStore> credentials;
    // These are declared before the server, so C++ destroys them after it.
    GrantBook grants;
    std::unique_ptr<LobbyEndpoint> endpoint;
    std::unique_ptr<TableFeed> feed;
    QThread lobbyThread;
    // Qt's threads are detached, so wait() returns before the thread's exit handlers have run:
    // OpenSSL's state for the thread (its random generators, its error queue) is released on
    // the thread itself, or an exit racing those handlers loses it.
    QObject::connect(
        &lobbyThread, &QThread::finished, &lobbyThread, [] { OPENSSL_thread_stop(); },
        Qt::DirectConnection);
    // The server keeps using the store, which is declared earlier and so outlives it.
    TableServer server(settings, secret, *store);
    QString startError;
    if (!server.Start(&startError)) {
        std::fprintf(stderr, "pellora-server: %s\n", qPrintable(startError));
        return 1;
    }
    std::printf("listening on %u\n", static_cast<unsigned>(server.Port()));
    std::fflush(stdout);
    LogInfo("listening on " + settings.bind.toStdString() + ":" + std::to_string(server.Port()));

    // The lobby endpoint, on a thread of its own.
    if (settings.lobby.port >= 0) {
        LobbyConfig config;
        config.settings = settings.lobby;
        config.bind = settings.bind;
        config.secret = secret;
        config.tablePort = server.Port();
        config.server = TableAddress(settings, server.Port());
        config.keyLifetimeS = settings.keyLifetimeS;
        config.watchersPerTable = settings.table.watchersPerTable;
        config.metrics = &server.GetMetrics();
        if (IsPostgresAddress(settings.storeFile.toStdString()))
            config.sharedStore = settings.storeFile.toStdString();
        // Giving either TLS file means the operator's pair is used, and then both must be given.
        const bool own = !settings.lobby.tlsCert.isEmpty() || !settings.lobby.tlsKey.isEmpty();
        if (own && (settings.lobby.tlsCert.isEmpty() || settings.lobby.tlsKey.isEmpty())) {
            std::fprintf(stderr, "pellora-server: --tls-cert and --tls-key go together\n");
            return 2;
        }
        const QString folder = IdentityFolder(settings);
        const QString certPath = own ? settings.lobby.tlsCert : folder + "/lobby-cert.pem";
        const QString keyPath = own ? settings.lobby.tlsKey : folder + "/lobby-key.pem";
        QString tlsError;
        // Only the self-made pair may be generated; an operator's missing files are an error.
        if (!LoadTlsIdentity(certPath, keyPath, !own, &config.tls, &tlsError)) {
            std::fprintf(stderr, "pellora-server: %s\n", qPrintable(tlsError));
            return 2;
        }
        std::string storeError;
        credentials = OpenCredentialStore(settings.storeFile.toStdString(), &storeError);
        if (!credentials) {
            std::fprintf(stderr, "pellora-server: %s\n", storeError.c_str());
            return 2;
        }
        AccountBridge bridge;
        // Store calls are queued onto the server's thread, and done is called there, so these
        // callbacks never touch the store from the lobby's thread.
        bridge.exists = [&server, &accounts = *store](const std::string& account,
                                                      std::function<void(bool)> done) {
            QMetaObject::invokeMethod(
                &server,
                [&accounts, account, done] {
                    PlayerRecord record;
                    done(accounts.Get(account, &record) != AccountStore::Lookup::New);
                },
                Qt::QueuedConnection);
        };
        // Writes a fresh record only if the account is still new, so a repeated create changes
        // nothing.
        bridge.create = [&server, &accounts = *store](const std::string& account) {
            QMetaObject::invokeMethod(
                &server,
                [&accounts, account] {
                    PlayerRecord record;
                    if (accounts.Get(account, &record) == AccountStore::Lookup::New)
                        accounts.Put(record);
                },
                Qt::QueuedConnection);
        };
        // Copied here because config is moved into the endpoint on the next statement.
        const QByteArray fingerprint = config.tls.fingerprint;
        endpoint = std::make_unique<LobbyEndpoint>(std::move(config), *credentials, grants,
                                                   std::move(bridge));
        // Moved before the thread starts, so Start and every later event run on the lobby thread.
        endpoint->moveToThread(&lobbyThread);
        // Thousands of lobbies on one thread: the same reason as the tables' loop.
        if (qEnvironmentVariableIntValue("PELLORA_QT_EVENT_LOOP") != 1)
            lobbyThread.setEventDispatcher(new EpollEventDispatcher);
        lobbyThread.start();
        bool started = false;
        QString lobbyError;
        // Blocks until Start has run on the lobby thread, which keeps the by-reference captures
        // valid.
        QMetaObject::invokeMethod(
            endpoint.get(), [&] { started = endpoint->Start(&lobbyError); },
            Qt::BlockingQueuedConnection);
        if (!started) {
            std::fprintf(stderr, "pellora-server: %s\n", qPrintable(lobbyError));
            // The thread is stopped and waited for before returning, so the QThread is not
            // destroyed while running.
            lobbyThread.quit();
            lobbyThread.wait();
            return 1;
        }
        // The feed and seat check are wired in only after the lobby started; tables report nothing
        // to a lobby before this point.
        feed = std::make_unique<TableFeed>(endpoint.get());
        server.SetTableObserver(feed.get());
        server.seatAllowed = [&grants](int table, int seat, const std::string& account) {
            return grants.Allows(table, seat, QString::fromStdString(account),
                                 QDateTime::currentSecsSinceEpoch());
        };
        std::printf("lobby listening on %u\nlobby certificate sha256 %s\n",
                    static_cast<unsigned>(endpoint->Port()), fingerprint.constData());
        std::fflush(stdout);
        LogInfo("lobby listening on " + std::to_string(endpoint->Port()));
    }
    std::unique_ptr<MetricsEndpoint> metrics;
    if (settings.metricsPort >= 0) {
        metrics = std::make_unique<MetricsEndpoint>(server.GetMetrics());
        // An empty startError after a failure means the bind address did not parse.
        QHostAddress address;
        if (!address.setAddress(settings.metricsBind) ||
            !metrics->Listen(address, static_cast<quint16>(settings.metricsPort), &startError)) {
            std::fprintf(
                stderr, "pellora-server: %s\n",
                qPrintable(startError.isEmpty() ? QStringLiteral("bad metrics-bind address")
                                                : startError));
            return 1;
        }
        std::printf("metrics listening on %u\n", static_cast<unsigned>(metrics->Port()));
        std::fflush(stdout);
    }

    // With SIGPIPE ignored, writing to a closed socket returns an error instead of killing the
    // process.
    std::signal(SIGTERM, RequestStop);
    std::signal(SIGINT, RequestStop);
    std::signal(SIGPIPE, SIG_IGN);
    QTimer stopWatch;
    bool everythingWritten = true;
    // The handler only sets the flag; this timer checks it every 100 ms and does the Qt work.
    // Stopping the timer first makes Shutdown run once, and its result decides exit code 3.
    QObject::connect(&stopWatch, &QTimer::timeout, [&] {
        if (!g_stopRequested) return;
        stopWatch.stop();
        LogInfo("stopping");
        everythingWritten = server.Shutdown(QStringLiteral("服务器维护，牌桌已关闭，请稍后再来！"));
        // Give the closing notices a moment to leave before the sockets go.
        QTimer::singleShot(300, &app, &QCoreApplication::quit);
    });
    stopWatch.start(100);
    // After the loop ends, the endpoint is stopped on its own thread, and the thread is quit and
    // joined before main returns.
    const int status = app.exec();
    if (endpoint) {
        QMetaObject::invokeMethod(
            endpoint.get(), [&] { endpoint->Stop(); }, Qt::BlockingQueuedConnection);
        lobbyThread.quit();
        lobbyThread.wait();
    }
    // Settled deals the store never took: the log lists them, and a supervisor must see it.
    return status != 0 ? status : everythingWritten ? 0 : 3;
}
