// Starts the real pellora-server, seats one player (the victim) at a table and lets co-players
// at the other seats loop "connect, log in, say the lines, leave, close", each from a loopback
// address of its own with at most one connection open at a time. Reports what the victim
// received per second, how many of the loop's logins were seated and how fast the server's log
// grew. `--server` runs another build of the server, to compare.

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "seat_key.h"
#include "testing/load_support.h"
#include "testing/protocol_client.h"
#include "testing/server_process.h"

namespace {

using pellora::server::MakeSeatKey;
using pellora::server::testing::ProtocolClient;
using pellora::server::testing::ServerProcess;
using pellora::server::testing::WriteSecretFile;

// Defaults apply to any flag not given. Seats 1 to 3 and the three entries of sameKey below are
// the only ones the co-players use, which is why Parse clamps --attackers to 1..3.
struct Options {
    std::string server = PELLORA_SERVER_BINARY;
    int seconds = 10;
    int rate = 50;  // loops a second per co-player; 0: each as soon as the last one closed
    int attackers = 1;
    int chat = 2;
    bool freshKeys = false;
};

// One co-player's loop. peer is its single open connection or null, sent marks that its login
// answer has been acted on, nextAt is the clock time in ms when the next connection may open,
// cycles counts the connections opened and seated counts the logins answered with 1.
struct Attacker {
    std::string account;
    QString address;
    int seat = 0;
    std::unique_ptr<ProtocolClient> peer;
    bool sent = false;
    qint64 nextAt = 0;
    int cycles = 0;
    int seated = 0;
};

// Every flag except --fresh-keys takes the next argument as its value. A flag with no value left,
// or an unknown flag, returns false, and main then prints the usage and exits with 2. atoi turns
// text that is not a number into 0, so "--seconds x" becomes 1 after the max.
bool Parse(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string key = argv[i];
        if (key == "--fresh-keys") {
            o->freshKeys = true;
            continue;
        }
        if (i + 1 >= argc) return false;
        const char* value = argv[++i];
        if (key == "--server") {
            o->server = value;
        } else if (key == "--seconds") {
            o->seconds = std::max(1, std::atoi(value));
        } else if (key == "--rate") {
            o->rate = std::max(0, std::atoi(value));
        } else if (key == "--attackers") {
            o->attackers = std::clamp(std::atoi(value), 1, 3);
        } else if (key == "--chat") {
            o->chat = std::clamp(std::atoi(value), 0, 100);
        } else {
            return false;
        }
    }
    return true;
}

// Returns 0 when the file can't be opened. Growth is taken as the difference of two counts, so
// that case only shrinks the figure.
int CountLines(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return 0;
    return static_cast<int>(f.readAll().count('\n'));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Options options;
    if (!Parse(argc, argv, &options)) {
        std::fprintf(stderr,
                     "usage: pellora_rejoin_flood [--server PATH] [--seconds 10] [--rate 50] "
                     "[--attackers 1..3] [--chat 2] [--fresh-keys]\n");
        return 2;
    }
    QTemporaryDir dir;
    const QByteArray secret = "rejoin flood secret";
    if (!dir.isValid() || !WriteSecretFile(dir.filePath("secret"), secret)) return 1;
    const QString log = dir.filePath("server.log");

    ServerProcess server;
    std::string error;
    // No bots: every packet the victim receives is the loop's doing or its own.
    if (!server.Start(options.server,
                      {"--secret-file", dir.filePath("secret").toStdString(), "--bot-wait-ms",
                       "86400000", "--idle-ms", "600000"},
                      log.toStdString(), 10000, &error)) {
        std::fprintf(stderr, "cannot start the server: %s\n", error.c_str());
        return 1;
    }
    const auto port = static_cast<quint16>(server.Port());
    // Each key is for table 1 and expires 100 to 249 seconds from now. With --fresh-keys, n is the
    // co-player's cycle count, so consecutive loops get different expiry times and so different
    // keys; the offset repeats every 150 cycles.
    const auto key = [&](const std::string& account, int seat, int n) {
        return MakeSeatKey(secret, QString::fromStdString(account), 1, seat,
                           QDateTime::currentSecsSinceEpoch() + 100 + n % 150);
    };

    ProtocolClient victim("victim", key("victim", 0, 0));
    victim.ConnectTo(port);
    QElapsedTimer clock;
    clock.start();
    // A negative loginResult means no answer yet. The victim gets at most 5 s to be answered.
    while (victim.loginResult < 0 && clock.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    if (victim.loginResult != 1) {
        std::fprintf(stderr, "the victim was not seated\n");
        return 1;
    }

    std::vector<Attacker> attackers(static_cast<std::size_t>(options.attackers));
    for (int k = 0; k < options.attackers; ++k) {
        Attacker& a = attackers[static_cast<std::size_t>(k)];
        a.account = "mallory" + std::to_string(k + 1);
        a.address = QStringLiteral("127.0.3.%1").arg(k + 1);
        a.seat = k + 1;
    }
    // Built once: without --fresh-keys, every loop of a co-player presents the same key.
    const QByteArray sameKey[3] = {key("mallory1", 1, 0), key("mallory2", 2, 0),
                                   key("mallory3", 3, 0)};
    // Baselines, so that traffic and log lines from the victim's own login are not counted.
    const int linesBefore = CountLines(log);
    const std::size_t before = victim.received.size();
    const std::size_t chatsBefore = victim.chats.size();
    std::vector<std::size_t> perSecond;
    std::size_t secondStart = before;
    clock.restart();
    // For example, rate 50 gives 20 ms. Any rate above 1000 gives 0, the same as rate 0: the next
    // loop opens as soon as the last one is gone.
    const qint64 period = options.rate > 0 ? 1000 / options.rate : 0;
    while (clock.elapsed() < options.seconds * 1000LL) {
        const qint64 now = clock.elapsed();
        for (std::size_t k = 0; k < attackers.size(); ++k) {
            Attacker& a = attackers[k];
            if (a.peer) {
                ProtocolClient& p = *a.peer;
                // A refused login counts as answered as soon as loginResult is set. A seated one
                // counts only once seatBit is nonzero too, so that chat and leave go out after the
                // seat is known.
                const bool answered = p.loginResult >= 0 && (p.loginResult != 1 || p.seatBit != 0);
                if (answered && !a.sent) {
                    a.sent = true;
                    if (p.loginResult == 1) {
                        ++a.seated;
                        for (int i = 0; i < options.chat; ++i) p.SendChat("flood");
                        p.SendLeave();
                    }
                    // Close runs whether or not the login was seated. The chat lines and the leave
                    // are sent only after a seat.
                    p.Close();
                }
                // One connection at a time: the next loop waits for this one to be over.
                if (a.sent && !p.Connected())
                    a.peer.reset();
                else if (now - a.nextAt > 2000)
                    a.peer.reset();
            }
            // The loop still opens a new connection after the peer was dropped by the 2 s timeout.
            if (!a.peer && now >= a.nextAt) {
                const QByteArray k2 =
                    options.freshKeys ? key(a.account, a.seat, a.cycles) : sameKey[k];
                a.peer = std::make_unique<ProtocolClient>(a.account, k2);
                a.peer->sourceAddress = a.address;
                a.peer->ConnectTo(port);
                a.sent = false;
                ++a.cycles;
                // Advancing from the schedule rather than from now keeps a late loop from delaying
                // the rest. The max keeps a backlog from bursting. For example, period 20, nextAt
                // 100, opened at 150 gives nextAt 150.
                a.nextAt = std::max(a.nextAt + period, now);
            }
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        // At most one bucket is closed per pass, and the last partial second is never recorded, so
        // peak covers whole seconds only.
        if (clock.elapsed() >= static_cast<qint64>(perSecond.size() + 1) * 1000) {
            perSecond.push_back(victim.received.size() - secondStart);
            secondStart = victim.received.size();
        }
    }
    // Taken before the drain, so every rate printed below divides by the flood's own duration.
    const double seconds = static_cast<double>(clock.elapsed()) / 1000.0;
    for (Attacker& a : attackers) a.peer.reset();
    // What was already on its way still arrives.
    QElapsedTimer drain;
    drain.start();
    while (drain.elapsed() < 500) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Includes what arrived during the drain.
    const std::size_t received = victim.received.size() - before;
    const std::size_t chats = victim.chats.size() - chatsBefore;
    const int lines = CountLines(log) - linesBefore;
    const std::size_t peak =
        perSecond.empty() ? 0 : *std::max_element(perSecond.begin(), perSecond.end());

    int cycles = 0;
    int seated = 0;
    for (const Attacker& a : attackers) {
        cycles += a.cycles;
        seated += a.seated;
    }
    std::printf("co-players %d, loops %d (%.1f a second), seated %d\n", options.attackers, cycles,
                cycles / seconds, seated);
    std::printf(
        "victim received %zu packets (%.1f a second, busiest second %zu), %zu chat lines "
        "(%.1f a second)\n",
        received, static_cast<double>(received) / seconds, peak, chats,
        static_cast<double>(chats) / seconds);
    std::printf("server log grew by %d lines (%.1f a second)\n", lines, lines / seconds);
    std::printf("victim still connected: %s\n", victim.Connected() ? "yes" : "no");
    // The exit code is 0 whatever the figures are; the numbers are the result.
    server.Stop();
    return 0;
}
