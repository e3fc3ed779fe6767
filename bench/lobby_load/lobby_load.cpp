// Load tool for the lobby endpoint: the real pellora-server with its lobby on loopback.
//
// --mode list: `--lobbies` lobbies signed in and following `--tables` tables while loopback
// players sit down at random tables (`--changes-per-second`); for every seat taken, the time
// from the player's login leaving this process to each lobby's receiving the table's entry
// with that player in it. Every player has an account of its own, so each change is told
// apart by name.
//
// --mode packets: `--play-tables` tables of four playing clients (as pellora_server_load),
// their play-to-echo round trip for `--seconds`, first alone, then with `--sign-ins-per-second`
// lobbies connecting, signing in and leaving beside them.

#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "net/epoll_dispatcher.h"
#include "seat_key.h"
#include "testing/load_support.h"
#include "testing/lobby_client.h"
#include "testing/protocol_client.h"
#include "testing/server_process.h"

namespace {

using pellora::server::testing::LobbyClient;
using pellora::server::testing::LoadServerArguments;
using pellora::server::testing::Percentile;
using pellora::server::testing::ProtocolClient;
using pellora::server::testing::RaiseOpenFileLimit;
using pellora::server::testing::ServerProcess;
using pellora::server::testing::WriteSecretFile;

// Written to the server's secret file and used by MakeSeatKey, so the seat keys minted here are
// ones the server accepts.
const QByteArray kSecret = "lobby-load-secret";
// Every lobby signs in as this one account; SetPassword stores its password before the server
// starts.
const QString kAccount = QStringLiteral("bench");
const QString kPassword = QStringLiteral("bench password 1");

// `tables`, `lobbies` and `changesPerSecond` drive list mode; `playTables`, `thinkMs` and
// `signInsPerSecond` drive packets mode; `threads` is the number of LobbyThread loops.
struct Options {
    std::string mode = "list";
    int tables = 1000;
    int lobbies = 2000;
    double changesPerSecond = 5;
    int seconds = 30;
    int threads = 4;
    int playTables = 100;
    int thinkMs = 100;
    int signInsPerSecond = 20;
};

// Arguments come as key/value pairs. An even argc means a key was left without a value, and any
// unknown key fails.
bool ParseOptions(int argc, char** argv, Options* o) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const char* value = argv[i + 1];
        if (key == "--mode") {
            o->mode = value;
        } else if (key == "--tables") {
            o->tables = std::atoi(value);
        } else if (key == "--lobbies") {
            o->lobbies = std::atoi(value);
        } else if (key == "--changes-per-second") {
            o->changesPerSecond = std::atof(value);
        } else if (key == "--seconds") {
            o->seconds = std::atoi(value);
        } else if (key == "--threads") {
            o->threads = std::atoi(value);
        } else if (key == "--play-tables") {
            o->playTables = std::atoi(value);
        } else if (key == "--think-ms") {
            o->thinkMs = std::atoi(value);
        } else if (key == "--sign-ins-per-second") {
            o->signInsPerSecond = std::atoi(value);
        } else {
            return false;
        }
    }
    return (argc % 2) == 1 && (o->mode == "list" || o->mode == "packets") && o->tables > 0 &&
           o->threads > 0;
}

// Steady-clock microseconds. Both the main thread and the lobby threads use it, so differences
// across threads are comparable.
std::int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Blocks in the event loop until `done`, looking every 10 ms.
void RunUntil(const std::function<bool()>& done) {
    // A nested loop that keeps the thread's events flowing while polling `done` every 10 ms.
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    check.start(10);
    loop.exec();
}

// When each player's login left: the lobbies look their names up here.
class Pending {
  public:
    // The main thread adds entries while the lobby threads look them up, hence the mutex. A
    // repeated account overwrites its time.
    void Add(const QString& account, std::int64_t us) {
        std::lock_guard lock(m_mutex);
        m_sent[account] = us;
    }
    bool Find(const QString& account, std::int64_t* us) {
        std::lock_guard lock(m_mutex);
        auto it = m_sent.find(account);
        if (it == m_sent.end()) return false;
        *us = it->second;
        return true;
    }

  private:
    std::mutex m_mutex;
    std::unordered_map<QString, std::int64_t> m_sent;
};

// One event loop holding a share of the lobbies: they sign in one after another, then follow
// the list and time every player they see arrive.
class LobbyThread : public QThread {
  public:
    LobbyThread(int count, int port, QByteArray pin, Pending& pending)
        : m_count(count), m_port(port), m_pin(std::move(pin)), m_pending(pending) {}

    // Read by the main thread's progress check while this thread updates them, so they are atomic.
    std::atomic<int> signedIn = 0;
    std::atomic<int> failed = 0;
    std::atomic<bool> stop = false;
    std::vector<std::int64_t> latenciesUs;  // read after wait()

  protected:
    // The lobbies live on this function's stack, so their connections last until run returns after
    // `stop`.
    void run() override {
        std::vector<std::unique_ptr<LobbyClient>> lobbies;
        // One set per lobby of names already timed, so each player is counted at most once per
        // lobby even when later list updates still show it.
        std::vector<std::unordered_set<QString>> seen(static_cast<std::size_t>(m_count));
        int opened = 0;
        const auto openNext = [&] {
            auto lobby = std::make_unique<LobbyClient>(m_pin);
            lobby->keepMessages = false;
            const std::size_t index = lobbies.size();
            // Scanned, not parsed: the players' names are the only quoted words that start
            // with "p" and a digit.
            lobby->onText = [this, index, &seen](const QString& text) {
                if (text.contains(QLatin1String("\"type\":\"signed_in\""))) {
                    ++signedIn;
                    return;
                }
                if (text.contains(QLatin1String("\"type\":\"error\""))) {
                    ++failed;
                    return;
                }
                const std::int64_t now = NowUs();
                // For text `"name":"p12"`, `at` lands on the quote before p12, `end` on the
                // closing quote, and `name` becomes p12. Keys such as "players" are skipped
                // because their third character is no digit.
                for (qsizetype at = text.indexOf(QLatin1String("\"p")); at >= 0;
                     at = text.indexOf(QLatin1String("\"p"), at + 1)) {
                    if (at + 2 >= text.size() || !text[at + 2].isDigit()) continue;
                    const qsizetype end = text.indexOf('"', at + 1);
                    if (end < 0) break;
                    const QString name = text.mid(at + 1, end - at - 1);
                    std::int64_t sent = 0;
                    // The name enters `seen` only if it is pending, so names that match the
                    // pattern but belong to no sent login are never recorded.
                    if (m_pending.Find(name, &sent) && seen[index].insert(name).second)
                        latenciesUs.push_back(now - sent);
                }
            };
            lobby->Open(static_cast<quint16>(m_port));
            lobby->SignIn(kAccount, kPassword);
            lobbies.push_back(std::move(lobby));
            ++opened;
        };
        // A few sign-ins in flight at once keep the server's password threads busy without
        // filling their queue.
        RunUntil([&] {
            while (opened < m_count && opened - signedIn - failed < 8) openNext();
            // The first phase ends once every lobby has been answered.
            return stop || signedIn + failed >= m_count;
        });
        // The second phase keeps the loop receiving list updates until the main thread sets
        // `stop`.
        RunUntil([&] { return stop.load(); });
    }

  private:
    int m_count;
    int m_port;
    QByteArray m_pin;
    Pending& m_pending;
};

// Lobbies that connect, sign in and leave at a steady rate, on a loop of their own so that
// their TLS handshakes do not delay the playing clients' loop.
class SignInThread : public QThread {
  public:
    SignInThread(int perSecond, int port, QByteArray pin)
        : m_perSecond(perSecond), m_port(port), m_pin(std::move(pin)) {}
    std::atomic<long> signedIn = 0;
    std::atomic<bool> stop = false;

  protected:
    void run() override {
        std::vector<std::unique_ptr<LobbyClient>> lobbies;
        QTimer opener;
        // Each tick starts one lobby, which aborts itself once signed in. `lobbies` keeps the
        // objects until run returns.
        QObject::connect(&opener, &QTimer::timeout, [&] {
            auto lobby = std::make_unique<LobbyClient>(m_pin);
            LobbyClient* raw = lobby.get();
            lobby->onMessage = [this, raw](const QJsonObject& m) {
                if (m.value(QStringLiteral("type")).toString() == QLatin1String("signed_in")) {
                    ++signedIn;
                    raw->Abort();
                }
            };
            lobby->Open(static_cast<quint16>(m_port));
            lobby->SignIn(kAccount, kPassword);
            lobbies.push_back(std::move(lobby));
        });
        // The interval is an integer in milliseconds: 20 a second gives 50 ms, and 3 a second
        // gives 333 ms.
        opener.start(1000 / m_perSecond);
        RunUntil([&] { return stop.load(); });
    }

  private:
    int m_perSecond;
    int m_port;
    QByteArray m_pin;
};

// Writes the password to a file and runs the server binary's --set-password on the store. This
// succeeds only if the process exits with 0 within 60 s.
bool SetPassword(const QString& store, const QTemporaryDir& dir) {
    QFile file(dir.filePath("password"));
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(kPassword.toUtf8() + "\n");
    file.close();
    QProcess setter;
    setter.start(PELLORA_SERVER_BINARY, {"--store", store, "--set-password", kAccount,
                                         "--password-file", file.fileName()});
    return setter.waitForFinished(60000) && setter.exitCode() == 0;
}

int RunList(const Options& o, ServerProcess& server, int lobbyPort, const QByteArray& pin) {
    Pending pending;
    std::vector<std::unique_ptr<LobbyThread>> threads;
    for (int i = 0; i < o.threads; ++i) {
        // Lobbies are spread evenly, with the remainder going to the first threads: 2000 over 3
        // threads gives 667, 667 and 666.
        const int share = o.lobbies / o.threads + (i < o.lobbies % o.threads ? 1 : 0);
        threads.push_back(std::make_unique<LobbyThread>(share, lobbyPort, pin, pending));
        // The dispatcher must be set before start so that the thread's loop runs on it.
        threads.back()->setEventDispatcher(new pellora::server::EpollEventDispatcher);
        threads.back()->start();
    }
    QElapsedTimer clock;
    clock.start();
    const auto ready = [&] {
        int done = 0;
        for (auto& t : threads) done += t->signedIn + t->failed;
        return done;
    };
    // Waits until every lobby has signed in or been refused, or until 600 s have passed.
    RunUntil([&] { return ready() >= o.lobbies || clock.elapsed() > 600000; });
    int failed = 0;
    for (auto& t : threads) failed += t->failed;
    std::fprintf(stderr, "%d lobbies signed in (%d refused) in %lld ms\n", o.lobbies - failed,
                 failed, static_cast<long long>(clock.elapsed()));

    // Players sit at random tables, seat 0, each under a name of its own; the oldest leaves
    // once 50 are seated, so the tables keep changing.
    std::mt19937 rng(1);
    std::uniform_int_distribution<int> pick(1, o.tables);
    std::vector<std::unique_ptr<ProtocolClient>> players;
    std::vector<int> busy;
    int changes = 0;
    QTimer sitter;
    // Seat keys expire 250 s from now, which must outlast the run.
    const qint64 expiry = QDateTime::currentSecsSinceEpoch() + 250;
    QObject::connect(&sitter, &QTimer::timeout, [&] {
        int table = pick(rng);
        while (std::find(busy.begin(), busy.end(), table) != busy.end()) table = pick(rng);
        // Names p0, p1, … are exactly what the lobby scanner recognises.
        const std::string account = "p" + std::to_string(changes++);
        auto player = std::make_unique<ProtocolClient>(
            account, pellora::server::MakeSeatKey(kSecret, QString::fromStdString(account), table,
                                                  0, expiry));
        // Recorded before connecting, so the time marks the login leaving this process.
        pending.Add(QString::fromStdString(account), NowUs());
        player->ConnectTo(static_cast<quint16>(server.Port()));
        players.push_back(std::move(player));
        busy.push_back(table);
        // Only 50 players stay seated; the oldest leaves and frees its table for later draws.
        if (players.size() > 50) {
            players.front()->SendLeave();
            players.erase(players.begin());
            busy.erase(busy.begin());
        }
    });
    // For example, 5 changes a second gives a 200 ms timer.
    sitter.start(static_cast<int>(1000.0 / o.changesPerSecond));
    clock.restart();
    RunUntil([&] { return clock.elapsed() > o.seconds * 1000; });
    sitter.stop();
    // The last arrivals have time to reach every lobby.
    RunUntil([&] { return clock.elapsed() > o.seconds * 1000 + 3000; });
    std::vector<std::int64_t> latencies;
    for (auto& t : threads) {
        // latenciesUs is read only after wait(), once the thread's loop has ended.
        t->stop = true;
        t->wait();
        latencies.insert(latencies.end(), t->latenciesUs.begin(), t->latenciesUs.end());
    }
    // Every seat change should reach every signed-in lobby: 150 changes × 2000 lobbies expects
    // 300000 samples.
    const long expected = static_cast<long>(changes) * (o.lobbies - failed);
    const std::int64_t p50 = Percentile(latencies, 0.50);
    const std::int64_t p99 = Percentile(latencies, 0.99);
    const std::int64_t worst =
        latencies.empty() ? 0 : *std::max_element(latencies.begin(), latencies.end());
    std::printf(
        "tables %d, lobbies %d, seats taken %d (%.1f a second)\n"
        "list changes seen %zu of %ld; seat taken to lobby: p50 %.1f ms, p99 %.1f ms, max %.1f "
        "ms\n",
        o.tables, o.lobbies - failed, changes, o.changesPerSecond, latencies.size(), expected,
        static_cast<double>(p50) / 1000.0, static_cast<double>(p99) / 1000.0,
        static_cast<double>(worst) / 1000.0);
    // Succeeds only if exactly the expected number of arrivals was seen.
    return latencies.size() == static_cast<std::size_t>(expected) ? 0 : 1;
}

int RunPackets(const Options& o, ServerProcess& server, int lobbyPort, const QByteArray& pin) {
    std::vector<std::unique_ptr<ProtocolClient>> clients;
    const qint64 expiry = QDateTime::currentSecsSinceEpoch() + 250;
    for (int t = 1; t <= o.playTables; ++t) {
        for (int seat = 0; seat < 4; ++seat) {
            // Accounts are named t<table>s<seat>, so they never match the lobby scanner's p-digit
            // names.
            const std::string account = "t" + std::to_string(t) + "s" + std::to_string(seat);
            auto client = std::make_unique<ProtocolClient>(
                account, pellora::server::MakeSeatKey(kSecret, QString::fromStdString(account), t,
                                                      seat, expiry));
            client->autoPlay = true;
            client->autoReady = true;
            client->playDelayMs = o.thinkMs;
            client->ConnectTo(static_cast<quint16>(server.Port()));
            clients.push_back(std::move(client));
        }
    }
    // Waits until every client has seen all four accounts at its table before the tables are
    // readied.
    RunUntil([&] {
        return std::all_of(clients.begin(), clients.end(),
                           [](auto& c) { return c->accounts.size() == 4; });
    });
    for (auto& c : clients) c->SendReady();
    // Runs one timed phase. It clears the round trips, optionally runs the sign-in thread beside
    // the play, and then collects the round trips of every client. The signer is built even when
    // unused, so `signedIn` reads 0 in that case.
    const auto phase = [&](bool signIns, long* signedIn) {
        for (auto& c : clients) c->latenciesUs.clear();
        SignInThread signer(o.signInsPerSecond, lobbyPort, pin);
        if (signIns) signer.start();
        QElapsedTimer clock;
        clock.start();
        RunUntil([&] { return clock.elapsed() > o.seconds * 1000; });
        signer.stop = true;
        if (signIns) signer.wait();
        *signedIn = signer.signedIn;
        std::vector<std::int64_t> latencies;
        for (auto& c : clients)
            latencies.insert(latencies.end(), c->latenciesUs.begin(), c->latenciesUs.end());
        return latencies;
    };
    long signedIn = 0;
    // The quiet phase runs first; its `signedIn` of 0 is overwritten by the busy phase's count.
    std::vector<std::int64_t> quiet = phase(false, &signedIn);
    std::vector<std::int64_t> busy = phase(true, &signedIn);
    std::printf("tables %d (%d clients), think %d ms, %d s per phase\n", o.playTables,
                o.playTables * 4, o.thinkMs, o.seconds);
    std::printf("without sign-ins: %zu round trips, p50 %.2f ms, p99 %.2f ms\n", quiet.size(),
                static_cast<double>(Percentile(quiet, 0.5)) / 1000.0,
                static_cast<double>(Percentile(quiet, 0.99)) / 1000.0);
    std::printf("with %ld sign-ins (%.1f a second): %zu round trips, p50 %.2f ms, p99 %.2f ms\n",
                signedIn, static_cast<double>(signedIn) / o.seconds, busy.size(),
                static_cast<double>(Percentile(busy, 0.5)) / 1000.0,
                static_cast<double>(Percentile(busy, 0.99)) / 1000.0);
    // The exit status depends only on every playing client still being connected.
    const bool allConnected =
        std::all_of(clients.begin(), clients.end(), [](auto& c) { return c->Connected(); });
    return allConnected ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!ParseOptions(argc, argv, &o)) {
        std::fprintf(stderr,
                     "usage: pellora_lobby_load [--mode list|packets] [--tables N] [--lobbies N] "
                     "[--changes-per-second R] [--seconds S] [--threads N] [--play-tables N] "
                     "[--think-ms MS] [--sign-ins-per-second N]\n");
        return 2;
    }
    // Done before any socket is opened, since thousands of lobby and player connections come from
    // this one process.
    RaiseOpenFileLimit();
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!WriteSecretFile(dir.filePath("secret"), kSecret)) return 1;
    const QString store = dir.filePath("players.db");
    if (!SetPassword(store, dir)) {
        std::fprintf(stderr, "cannot set the load's password\n");
        return 1;
    }
    const bool list = o.mode == "list";
    const int tables = list ? o.tables : o.playTables;
    // Lobby connection limits allow for every lobby plus 100 more in list mode, and 200 in packets
    // mode.
    const int connections = (list ? o.lobbies : 100) + 100;
    std::vector<std::string> arguments = LoadServerArguments(dir.filePath("secret"));
    // Table-port limits grow with the table count: 1000 tables give 4100 per address and 5000
    // connections in total.
    arguments.insert(
        arguments.end(),
        {"--store", store.toStdString(), "--lobby-port", "0", "--tables",
         "1-" + std::to_string(tables), "--lobby-max-connections", std::to_string(connections),
         "--lobby-max-per-address", std::to_string(connections), "--max-per-address",
         std::to_string(tables * 4 + 100), "--max-connections", std::to_string(tables * 4 + 1000)});
    ServerProcess server;
    std::string error;
    if (!server.Start(PELLORA_SERVER_BINARY, arguments, dir.filePath("server.log").toStdString(),
                      30000, &error)) {
        std::fprintf(stderr, "server: %s\n", error.c_str());
        return 1;
    }
    // Lobby port "0" lets the server choose; the port is read from its log line, and a missing
    // line gives 0, which is caught below.
    const int lobbyPort = std::atoi(server.WaitForLine("lobby listening on ", 30000).c_str());
    // The certificate fingerprint the server logs is passed to every LobbyClient as its pin.
    const QByteArray pin =
        QByteArray::fromStdString(server.WaitForLine("lobby certificate sha256 ", 5000));
    if (lobbyPort <= 0) {
        std::fprintf(stderr, "the server announced no lobby port\n");
        return 1;
    }
    const int status =
        list ? RunList(o, server, lobbyPort, pin) : RunPackets(o, server, lobbyPort, pin);
    server.Stop();
    return status;
}
