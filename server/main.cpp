// pellora-server: the table server. See RULES.md for the game it runs.

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QTimer>

#include <array>
#include <cerrno>
#include <cstring>

#include <csignal>
#include <cstdio>
#include <memory>

#include "store/account_store.h"
#include "store/backup.h"
#include "metrics/endpoint.h"
#include "net/epoll_dispatcher.h"
#include "store/postgres_account_store.h"
#include "net/server.h"
#include "settings.h"
#include "store/sqlite_account_store.h"

namespace {

volatile std::sig_atomic_t g_stopRequested = 0;

void RequestStop(int) {
    g_stopRequested = 1;
}

}  // namespace

// Every player is a socket: allow as many open files as the system lets this process have.
void RaiseOpenFileLimit() {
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
    const QByteArray name = QFile::encodeName(path);
    const int fd =
        ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST) return {};
        return QStringLiteral("cannot make the secret file %1: %2")
            .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    }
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

int main(int argc, char** argv) {
    RaiseOpenFileLimit();
    // Qt's own loops poll every connection on every wake-up; at a thousand tables that, not the
    // game, was most of the server's time (bench/README.md). PELLORA_QT_EVENT_LOOP=1 keeps Qt's
    // loop, for comparison.
    if (qEnvironmentVariableIntValue("PELLORA_QT_EVENT_LOOP") != 1)
        QCoreApplication::setEventDispatcher(new pellora::server::EpollEventDispatcher);
    QCoreApplication app(argc, argv);
    using namespace pellora::server;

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
    const QByteArray secret = secretFile.readAll().trimmed();
    if (secret.isEmpty()) {
        std::fprintf(stderr, "pellora-server: the secret file is empty\n");
        return 2;
    }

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
            SqliteStoreOptions{.startGold = settings.startGold});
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
    for (const std::string& line : store->TakeReports()) LogWarning("store: " + line);

    TableServer server(settings, secret, *store);
    QString startError;
    if (!server.Start(&startError)) {
        std::fprintf(stderr, "pellora-server: %s\n", qPrintable(startError));
        return 1;
    }
    std::printf("listening on %u\n", static_cast<unsigned>(server.Port()));
    std::fflush(stdout);
    LogInfo("listening on " + settings.bind.toStdString() + ":" + std::to_string(server.Port()));

    std::unique_ptr<MetricsEndpoint> metrics;
    if (settings.metricsPort >= 0) {
        metrics = std::make_unique<MetricsEndpoint>(server.GetMetrics());
        QHostAddress address;
        if (!address.setAddress(settings.metricsBind) ||
            !metrics->Listen(address, static_cast<quint16>(settings.metricsPort), &startError)) {
            std::fprintf(stderr, "pellora-server: %s\n",
                         qPrintable(startError.isEmpty()
                                        ? QStringLiteral("bad metrics-bind address")
                                        : startError));
            return 1;
        }
        std::printf("metrics listening on %u\n", static_cast<unsigned>(metrics->Port()));
        std::fflush(stdout);
    }

    std::signal(SIGTERM, RequestStop);
    std::signal(SIGINT, RequestStop);
    std::signal(SIGPIPE, SIG_IGN);
    QTimer stopWatch;
    bool everythingWritten = true;
    QObject::connect(&stopWatch, &QTimer::timeout, [&] {
        if (!g_stopRequested) return;
        stopWatch.stop();
        LogInfo("stopping");
        everythingWritten = server.Shutdown(QStringLiteral("服务器维护，牌桌已关闭，请稍后再来！"));
        // Give the closing notices a moment to leave before the sockets go.
        QTimer::singleShot(300, &app, &QCoreApplication::quit);
    });
    stopWatch.start(100);
    const int status = app.exec();
    // Settled deals the store never took: the log lists them, and a supervisor must see it.
    return status != 0 ? status : everythingWritten ? 0 : 3;
}
