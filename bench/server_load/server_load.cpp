// Load tool: starts pellora-server, seats `--tables` tables of four loopback clients that play
// by themselves with the bots' choices, and reports after `--seconds`:
//   deals per second, the p50/p99 round trip of a play or pass to its echo and of a deal's last
//   play to its settlement (the store's commit), the server's
//   peak resident memory and CPU time, and any client whose view of its hand differed from
//   the server's at a settlement.
// With --accounts N the server keeps its accounts in a SQLite store filled beforehand with N
// accounts (the load's own among them), so every settlement writes into a store that size.
// With --idle-flood N that many idle connections from other loopback addresses are held open
// against the server during the run, opened again as the server closes them.
// The clients are spread over --threads event loops (4 by default): with thousands of sockets
// in one loop, the tool's own queue, not the server, set the round trip.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/epoll_dispatcher.h"
#include "seat_key.h"
#include "store/sqlite_account_store.h"
#include "testing/load_support.h"
#include "testing/protocol_client.h"
#include "testing/server_process.h"

namespace {

using pellora::server::testing::LoadServerArguments;
using pellora::server::testing::Percentile;
using pellora::server::testing::ProtocolClient;
using pellora::server::testing::RaiseOpenFileLimit;
using pellora::server::testing::ServerProcess;
using pellora::server::testing::WriteSecretFile;

struct Options {
    int tables = 250;
    int seconds = 60;
    int thinkMs = 100;
    int accounts = 0;
    int idleFlood = 0;
    int threads = 4;
    int nice = 0;
    std::string server = PELLORA_SERVER_BINARY;
    std::string log;
};

bool ParseOptions(int argc, char** argv, Options* o) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const char* value = argv[i + 1];
        if (key == "--tables") {
            o->tables = std::atoi(value);
        } else if (key == "--seconds") {
            o->seconds = std::atoi(value);
        } else if (key == "--think-ms") {
            o->thinkMs = std::atoi(value);
        } else if (key == "--accounts") {
            o->accounts = std::atoi(value);
        } else if (key == "--idle-flood") {
            o->idleFlood = std::atoi(value);
        } else if (key == "--threads") {
            o->threads = std::atoi(value);
        } else if (key == "--nice") {
            o->nice = std::atoi(value);
        } else if (key == "--server") {
            o->server = value;
        } else if (key == "--server-log") {
            o->log = value;
        } else {
            return false;
        }
    }
    return (argc % 2) == 1 && o->tables > 0 && o->seconds > 0 && o->thinkMs >= 0 &&
           o->accounts >= 0 && o->idleFlood >= 0 && o->threads > 0;
}

std::string LoadAccount(int table, int seat) {
    return "t" + std::to_string(table) + "s" + std::to_string(seat);
}

bool FillStore(const std::string& path, const Options& o) {
    pellora::server::SqliteAccountStore store({});
    std::string error;
    if (!store.Open(path, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    for (int t = 0; t < o.tables; ++t) {
        for (int seat = 0; seat < 4; ++seat) {
            store.Put(pellora::server::NewAccount(LoadAccount(t, seat), 1000000000));
        }
    }
    for (int i = o.tables * 4; i < o.accounts; ++i) {
        store.Put(pellora::server::NewAccount("x" + std::to_string(i), 50000));
    }
    return store.Flush(600000);
}

// Idle connections from 127.0.2.1 onwards, 30 per address; the ones the server closes are
// counted and opened again, every 100 ms, on a thread of its own so that the load's clients
// are not held up by it.
class IdleFlood {
  public:
    IdleFlood(int count, int port) : m_port(port), m_fds(static_cast<std::size_t>(count), -1) {
        m_thread = std::thread([this] {
            while (!m_stop) {
                Step();
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    }
    ~IdleFlood() {
        m_stop = true;
        m_thread.join();
        for (int fd : m_fds) {
            if (fd >= 0) close(fd);
        }
    }
    std::atomic<long> opened = 0;
    std::atomic<long> closedByServer = 0;

  private:
    void Step() {
        std::vector<pollfd> watched;
        for (int fd : m_fds) watched.push_back({fd, POLLIN, 0});
        poll(watched.data(), watched.size(), 0);
        for (std::size_t i = 0; i < m_fds.size(); ++i) {
            int& fd = m_fds[i];
            if (fd >= 0) {
                if (watched[i].revents == 0) continue;
                char byte;
                const ssize_t n = recv(fd, &byte, 1, MSG_PEEK);
                if (n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))) continue;
                close(fd);
                fd = -1;
                ++closedByServer;
            }
            fd = Open(i);
            if (fd >= 0) ++opened;
        }
    }
    int Open(std::size_t i) const {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        if (fd < 0) return -1;
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(0x7F000201u + static_cast<std::uint32_t>(i / 30));
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(static_cast<std::uint16_t>(m_port));
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            (connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0 &&
             errno != EINPROGRESS)) {
            close(fd);
            return -1;
        }
        return fd;
    }
    int m_port;
    std::vector<int> m_fds;
    std::atomic<bool> m_stop = false;
    std::thread m_thread;
};

long ReadStatusKb(pid_t pid, const char* field) {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(static_cast<qsizetype>(std::strlen(field)))
                .trimmed()
                .split(' ')[0]
                .toLong();
    }
    return -1;
}

double CpuSeconds(pid_t pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray text = f.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // utime and stime are fields 14 and 15 of the line, 12 and 13 after the command name.
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) /
           static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Time the main thread of `pid` was runnable but waited for a core, in seconds: on a shared
// machine this tells the server's slowness apart from the machine's.
double RunQueueSeconds(pid_t pid) {
    QFile f(QStringLiteral("/proc/%1/schedstat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    return f.readAll().split(' ').value(1).toDouble() / 1e9;
}

// What the clients of one event loop saw, handed over when the loop stops.
struct Tally {
    long deals = 0;
    long mismatches = 0;
    long disconnected = 0;
    std::vector<std::string> mismatchInfo;
    std::vector<std::int64_t> latenciesUs;
    std::vector<std::int64_t> settlementDelaysUs;
};

// One event loop with the clients of tables [first, last): they connect and log in at once,
// get ready when the main thread says go, and play until it says stop.
class LoadThread : public QThread {
  public:
    LoadThread(int first, int last, int port, QByteArray secret, qint64 expiry, int thinkMs,
               int nice)
        : m_nice(nice),
          m_first(first),
          m_last(last),
          m_port(port),
          m_secret(std::move(secret)),
          m_expiry(expiry),
          m_thinkMs(thinkMs) {}

    std::atomic<long> seated = 0;
    std::atomic<bool> go = false;
    std::atomic<bool> stop = false;
    Tally tally;  // read after wait()

  protected:
    void run() override {
        // On Linux a thread has a nice value of its own; the server process keeps its own.
        setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), m_nice);
        std::vector<std::unique_ptr<ProtocolClient>> clients;
        auto spin = [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); };
        for (int t = m_first; t < m_last; ++t) {
            for (int seat = 0; seat < 4; ++seat) {
                const std::string account = LoadAccount(t, seat);
                auto client = std::make_unique<ProtocolClient>(
                    account, pellora::server::MakeSeatKey(m_secret, QString::fromStdString(account),
                                                          t + 1, seat, m_expiry));
                client->autoPlay = true;
                client->autoReady = true;
                client->playDelayMs = m_thinkMs;
                client->ConnectTo(static_cast<quint16>(m_port));
                clients.push_back(std::move(client));
            }
            if (t % 10 == 9) spin();  // let the accepts keep up
        }
        // Blocks in the event loop between events (a loop of processEvents would spin and take
        // the cores the server needs); a timer looks at the main thread's flags.
        auto runUntil = [](const std::function<bool()>& done) {
            QEventLoop loop;
            QTimer check;
            QObject::connect(&check, &QTimer::timeout, &loop, [&] {
                if (done()) loop.quit();
            });
            check.start(10);
            loop.exec();
        };
        runUntil([&] {
            seated = std::count_if(clients.begin(), clients.end(),
                                   [](auto& c) { return c->accounts.size() == 4; });
            return go || stop;
        });
        for (auto& c : clients) c->SendReady();
        runUntil([&] { return stop.load(); });
        for (auto& c : clients) {
            if (c->Seat() == 0) tally.deals += c->settlements;
            tally.mismatches += c->mismatches;
            if (!c->Connected()) ++tally.disconnected;
            if (c->mismatches > 0) tally.mismatchInfo.push_back(c->mismatchInfo);
            tally.latenciesUs.insert(tally.latenciesUs.end(), c->latenciesUs.begin(),
                                     c->latenciesUs.end());
            tally.settlementDelaysUs.insert(tally.settlementDelaysUs.end(),
                                            c->settlementDelaysUs.begin(),
                                            c->settlementDelaysUs.end());
        }
    }

  private:
    int m_nice;
    int m_first;
    int m_last;
    int m_port;
    QByteArray m_secret;
    qint64 m_expiry;
    int m_thinkMs;
};

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, &options)) {
        std::fprintf(stderr,
                     "usage: pellora_server_load [--tables N] [--seconds S] [--think-ms MS] "
                     "[--accounts N] [--idle-flood N] [--threads N] [--nice N] [--server PATH] "
                     "[--server-log FILE]\n");
        return 2;
    }
    RaiseOpenFileLimit();
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QByteArray secret = "load-secret";
    if (!WriteSecretFile(dir.filePath("secret"), secret)) return 1;

    ServerProcess server;
    std::string error;
    // The load's own clients all come from 127.0.0.1.
    std::vector<std::string> arguments = LoadServerArguments(dir.filePath("secret"));
    arguments.insert(arguments.end(),
                     {"--seed", "1", "--max-per-address", std::to_string(options.tables * 4 + 10),
                      "--max-connections", std::to_string(options.tables * 4 + 1000),
                      "--address-logins-per-minute", std::to_string(options.tables * 4 + 10)});
    if (options.accounts > 0) {
        const std::string store = dir.filePath("players.db").toStdString();
        QElapsedTimer fill;
        fill.start();
        if (!FillStore(store, options)) return 1;
        std::fprintf(stderr, "store of %d accounts filled in %lld ms\n", options.accounts,
                     static_cast<long long>(fill.elapsed()));
        arguments.insert(arguments.end(), {"--store", store});
    }
    if (!server.Start(options.server, arguments, options.log, 10000, &error)) {
        std::fprintf(stderr, "cannot start the server: %s\n", error.c_str());
        return 1;
    }

    // Within the server's default key lifetime.
    const qint64 expiry = QDateTime::currentSecsSinceEpoch() + 240;
    const int threadCount = std::min(options.threads, options.tables);
    std::vector<std::unique_ptr<LoadThread>> threads;
    for (int i = 0; i < threadCount; ++i) {
        threads.push_back(std::make_unique<LoadThread>(
            options.tables * i / threadCount, options.tables * (i + 1) / threadCount, server.Port(),
            secret, expiry, options.thinkMs, options.nice));
        // The server's own loop: with Qt's, each thread's wake-up polled all its thousand
        // sockets, and the tool took the cores the server was being measured on.
        threads.back()->setEventDispatcher(new pellora::server::EpollEventDispatcher);
        threads.back()->start();
    }
    auto seatedNow = [&] {
        long n = 0;
        for (auto& t : threads) n += t->seated;
        return n;
    };
    const long clientCount = options.tables * 4l;
    QElapsedTimer seating;
    seating.start();
    while (seating.elapsed() < 30000 && seatedNow() < clientCount) QThread::msleep(2);
    std::fprintf(stderr, "seated %ld of %ld clients in %lld ms (%d threads)\n", seatedNow(),
                 clientCount, static_cast<long long>(seating.elapsed()), threadCount);
    for (auto& t : threads) t->go = true;

    std::unique_ptr<IdleFlood> flood;
    if (options.idleFlood > 0)
        flood = std::make_unique<IdleFlood>(options.idleFlood, server.Port());
    QElapsedTimer run;
    run.start();
    const double cpuAtStart = CpuSeconds(server.Pid());
    const double ownCpuAtStart = CpuSeconds(getpid());
    const double waitAtStart = RunQueueSeconds(server.Pid());
    long peakRssKb = 0;
    while (run.elapsed() < options.seconds * 1000ll) {
        QThread::msleep(20);
        peakRssKb = std::max(peakRssKb, ReadStatusKb(server.Pid(), "VmRSS:"));
    }
    const double elapsed = static_cast<double>(run.elapsed()) / 1000.0;
    const double cpu = CpuSeconds(server.Pid()) - cpuAtStart;
    const double waited = RunQueueSeconds(server.Pid()) - waitAtStart;
    const long hwmKb = ReadStatusKb(server.Pid(), "VmHWM:");
    // What the flood leaves behind: the idle connections end, the tables play on.
    long rssAfterFloodKb = -1;
    long floodOpened = 0;
    long floodClosed = 0;
    if (flood) {
        floodOpened = flood->opened;
        floodClosed = flood->closedByServer;
        flood.reset();
        QThread::msleep(5000);
        rssAfterFloodKb = ReadStatusKb(server.Pid(), "VmRSS:");
    }
    const double ownCpu = CpuSeconds(getpid()) - ownCpuAtStart;

    long deals = 0;
    long mismatches = 0;
    long disconnected = 0;
    std::vector<std::int64_t> latencies;
    std::vector<std::int64_t> settlementDelays;
    for (auto& t : threads) {
        t->stop = true;
        t->wait();
        deals += t->tally.deals;
        mismatches += t->tally.mismatches;
        disconnected += t->tally.disconnected;
        for (const auto& info : t->tally.mismatchInfo)
            std::fprintf(stderr, "mismatch: %s\n", info.c_str());
        latencies.insert(latencies.end(), t->tally.latenciesUs.begin(), t->tally.latenciesUs.end());
        settlementDelays.insert(settlementDelays.end(), t->tally.settlementDelaysUs.begin(),
                                t->tally.settlementDelaysUs.end());
    }
    threads.clear();
    server.Stop();

    const std::int64_t p50 = Percentile(latencies, 0.50);
    const std::int64_t p99 = Percentile(latencies, 0.99);
    std::printf("tables %d, clients %zu, think %d ms, %.1f s\n", options.tables,
                static_cast<std::size_t>(options.tables) * 4, options.thinkMs, elapsed);
    std::printf("deals settled     %ld (%.2f per second)\n", deals,
                static_cast<double>(deals) / elapsed);
    std::printf("play round trips  %zu, p50 %.2f ms, p99 %.2f ms\n", latencies.size(),
                static_cast<double>(p50) / 1000.0, static_cast<double>(p99) / 1000.0);
    // The wait between the play that ends a deal and its settlement: the store's commit.
    std::printf("settlement delay  %zu, p50 %.2f ms, p99 %.2f ms\n", settlementDelays.size(),
                static_cast<double>(Percentile(settlementDelays, 0.50)) / 1000.0,
                static_cast<double>(Percentile(settlementDelays, 0.99)) / 1000.0);
    std::printf("server RSS        peak %.1f MiB (VmHWM %.1f MiB)\n",
                static_cast<double>(peakRssKb) / 1024.0, static_cast<double>(hwmKb) / 1024.0);
    std::printf("server CPU        %.1f s (%.0f%% of one core)\n", cpu, 100.0 * cpu / elapsed);
    std::printf("server waited     %.1f s runnable without a core\n", waited);
    std::printf("load tool CPU     %.1f s (%.0f%% of one core)\n", ownCpu,
                100.0 * ownCpu / elapsed);
    std::printf("hand mismatches   %ld, clients disconnected %ld\n", mismatches, disconnected);
    if (rssAfterFloodKb >= 0) {
        std::printf(
            "idle flood        %d held, %ld opened, %ld closed by the server; server RSS "
            "%.1f MiB 5 s after it ended\n",
            options.idleFlood, floodOpened, floodClosed,
            static_cast<double>(rssAfterFloodKb) / 1024.0);
    }
    return mismatches == 0 && disconnected == 0 ? 0 : 1;
}
