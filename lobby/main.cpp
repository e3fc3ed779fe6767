// pellora-lobby: seats a player at a table of pellora-server by starting the client with a
// seat key, and keeps the lobby bus to that client. With --headless it runs without a window
// and reports every message from the client on stdout (for scripts and tests).

#include <QApplication>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <memory>

#include "lobby.h"
#include "seat_form.h"
#include "session.h"
#include "window.h"

namespace {

// SIGTERM and SIGINT close the lobby like its window's close button, so the client it started
// is ended with it instead of being left behind.
int g_signalPipe[2] = {-1, -1};

void OnSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(g_signalPipe[1], &byte, 1);
}

void QuitOnSignals() {
    if (pipe(g_signalPipe) != 0) return;
    auto* notifier =
        new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, [] { QCoreApplication::exit(0); });
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
}

void Say(const QString& line) {
    std::printf("lobby: %s\n", qPrintable(line));
    std::fflush(stdout);
}

const char* kUsage =
    "usage: pellora-lobby [--server HOST:PORT] [--account NAME]\n"
    "         the lobby window: sign in at a server's lobby endpoint, pick a seat\n"
    "       pellora-lobby --headless --server HOST:PORT --account NAME --password-file FILE\n"
    "         [--sign-up] [--trust-fingerprint HEX | --ca-file FILE]\n"
    "         (--list | --table T --seat S | --quick | --watch T) [--client PATH]\n"
    "       pellora-lobby [--headless] --secret-file F --server HOST:PORT[,...] --account A\n"
    "         [--table T] [--seat S] [--auto-seat] [--key-lifetime S]   (operators only)\n"
    "  --server HOST:PORT: the server's lobby endpoint (its --lobby-port)\n"
    "  --password-file FILE: the password is the file's first line; a password is never\n"
    "    taken on the command line, which every user can read\n"
    "  --sign-up: make the account first (a password of at least 8 bytes)\n"
    "  --trust-fingerprint HEX: the SHA-256 of the server's certificate, as the server\n"
    "    printed it; it is pinned in $XDG_CONFIG_HOME/pellora/known_servers\n"
    "  --ca-file FILE: trust certificates signed by this authority (PEM)\n"
    "  --list: print each table as one JSON object per line; --table 1..2147483647 with\n"
    "    --seat 0..3, or --quick: take that seat or any free one, start the client, wait\n"
    "    for it and end with its exit status; --watch T: start the client as a spectator\n"
    "    of table T, wait for it and end with its exit status\n"
    "  exit status: 0 done, 2 usage, 3 wrong account or password, 4 seat not free (or\n"
    "    the table has nobody to watch, or all the watchers it takes),\n"
    "    5 certificate not trusted, 6 server unreachable\n"
    "  --secret-file F: the lobby signs seat keys itself with the servers' secret, for\n"
    "    operators' own tools only: whoever holds the secret can sit as any account.\n"
    "    --server HOST:PORT[,HOST:PORT]... are then table servers; table T is played at\n"
    "    number (T - 1) mod N of the list\n"
    "  --title T, --caption C, --table-caption TEXT: the lobby's title and the client's captions\n"
    "  --key-lifetime 10..3600 seconds (default 300; the table server refuses keys that live\n"
    "    longer than its own --key-lifetime)\n"
    "  --send-after-ms 0..86400000 then a message number: sends it to the client after so long\n"
    "  Captions, titles, the host and the account must not contain \"$\" or control characters.\n"
    "The client gets its command line in the environment variable PELLORA_FIELDS.\n"
    "With --headless, lines on standard input steer it: \"send N\", \"quit\".\n";

// Reports the client's messages and its end on stdout, and lets scripts steer the lobby
// through its standard input: "send N" passes message N to the client, "quit" closes the
// lobby, which ends the client. The end of input only stops the reading: a lobby started in
// the background has no input at all.
class Steering : public QObject {
  public:
    explicit Steering(pellora::lobby::Lobby& lobby)
        : m_lobby(lobby), m_input(STDIN_FILENO, QSocketNotifier::Read) {
        using pellora::bus::Frame;
        lobby.onFrame = [](const Frame& f) {
            if (f.message == 274) {
                Say(QStringLiteral("received 274 %1").arg(f.wParam));
            } else {
                Say(QStringLiteral("received %1").arg(f.message));
            }
        };
        lobby.onClientExit = [](int code) {
            Say(QStringLiteral("client exited %1").arg(code));
            QCoreApplication::exit(code);
        };
        QObject::connect(&m_input, &QSocketNotifier::activated, this, [this] { Read(); });
    }

    // The client runs: the scheduled messages start their clocks.
    void ClientStarted() {
        Say(QStringLiteral("started client"));
        for (const auto& s : m_lobby.options().sends) {
            QTimer::singleShot(s.afterMs, this, [this, m = s.message] {
                m_lobby.SendToClient(m);
                Say(QStringLiteral("sent %1").arg(m));
            });
        }
    }

  private:
    void Read() {
        char buffer[256];
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            m_input.setEnabled(false);
            return;
        }
        m_pending.append(buffer, static_cast<int>(n));
        for (int eol = m_pending.indexOf('\n'); eol >= 0; eol = m_pending.indexOf('\n')) {
            const QList<QByteArray> words = m_pending.left(eol).trimmed().split(' ');
            m_pending.remove(0, eol + 1);
            bool ok = false;
            if (words.size() == 2 && words[0] == "send") {
                const uint m = words[1].toUInt(&ok);
                if (ok) {
                    m_lobby.SendToClient(m);
                    Say(QStringLiteral("sent %1").arg(m));
                }
            } else if (words.size() == 1 && words[0] == "quit") {
                QCoreApplication::exit(0);
            }
        }
        // A line without an end is not a command; it must not grow without bound.
        if (m_pending.size() > 4096) m_pending.clear();
    }

    pellora::lobby::Lobby& m_lobby;
    QSocketNotifier m_input;
    QByteArray m_pending;
};

// Operators' mode: the lobby signs the key itself with the secret file.
int RunHeadless(pellora::lobby::Lobby& lobby) {
    Steering steering(lobby);
    QString error;
    if (!lobby.Seat(&error)) {
        std::fprintf(stderr, "pellora-lobby: %s\n", qPrintable(error));
        return 2;
    }
    steering.ClientStarted();
    return QCoreApplication::exec();
}

// A player's lobby without a window: signs in at the endpoint, then lists the tables or asks
// for a seat and plays it. The exit status says what went wrong, one line on stderr why.
int RunSignedIn(pellora::lobby::Lobby& lobby) {
    using namespace pellora::lobby;
    const Options& o = lobby.options();
    QString error;
    QByteArray password = ReadPasswordFile(o.passwordFile, &error);
    if (password.isEmpty()) {
        std::fprintf(stderr, "pellora-lobby: %s\n", qPrintable(error));
        return 2;
    }
    if (o.signUp && password.size() < 8) {
        std::fprintf(stderr, "pellora-lobby: a new password has at least 8 bytes\n");
        return 2;
    }
    Trust trust;
    if (!o.caFile.isEmpty()) {
        trust.authorities = QSslCertificate::fromPath(o.caFile, QSsl::Pem);
        if (trust.authorities.isEmpty()) {
            std::fprintf(stderr, "pellora-lobby: no PEM certificate in %s\n", qPrintable(o.caFile));
            return 2;
        }
    }
    KnownServers known(KnownServers::DefaultPath());
    known.Load();  // an unreadable file matters only when a pin is needed, and says so then
    trust.known = &known;
    trust.fingerprint = o.trustFingerprint;
    trust.pinGiven = true;

    Steering steering(lobby);
    Session session;
    int status = -1;
    const auto finish = [&status](int code, const QString& why) {
        if (status >= 0) return;
        status = code;
        if (!why.isEmpty()) std::fprintf(stderr, "pellora-lobby: %s\n", qPrintable(why));
        QCoreApplication::exit(code);
    };
    session.onWelcome = [&] {
        session.SignIn(o.seat.account, password, o.signUp);
        password.fill('\0');
    };
    session.onUnknownCertificate = [&](const QString& fingerprint) {
        finish(static_cast<int>(Failure::Certificate),
               QStringLiteral("the certificate of %1 is not signed by a trusted authority and "
                              "not pinned (sha256 %2); check it with the server's operator, "
                              "then pass --trust-fingerprint %2")
                   .arg(session.server(), fingerprint));
    };
    session.onSignedIn = [&] {
        switch (o.action) {
            case EndpointAction::List:
                for (const TableInfo& t : session.tables().tables())
                    std::printf("%s\n", ListLine(t).constData());
                std::fflush(stdout);
                finish(0, {});
                break;
            case EndpointAction::Sit:
                session.Sit(o.seat.table, o.seat.seat);
                break;
            case EndpointAction::Quick:
                session.SitQuick();
                break;
            case EndpointAction::Watch:
                session.Watch(o.seat.table);
                break;
            case EndpointAction::None:
                finish(2, QStringLiteral("nothing to do"));
                break;
        }
    };
    session.onSeat = [&](const SeatGrant& grant) {
        if (lobby.ClientRunning()) return;
        QString startError;
        if (!lobby.StartClient(GrantedSeat(grant, session.account()), grant.key, &startError)) {
            session.Leave();
            finish(2, startError);
            return;
        }
        Say(grant.watch
                ? QStringLiteral("watching table %1").arg(grant.table)
                : QStringLiteral("seated at table %1 seat %2").arg(grant.table).arg(grant.seat));
        steering.ClientStarted();
    };
    session.onRefused = [&](Failure failure, const QString& code, const QString& text, int) {
        if (lobby.ClientRunning()) return;
        finish(static_cast<int>(failure), QStringLiteral("refused: %1 (%2)").arg(code, text));
    };
    session.onClosed = [&](Failure failure, const QString& why) {
        // The table goes on without the list.
        if (lobby.ClientRunning()) return;
        finish(static_cast<int>(failure), why);
    };
    QTimer::singleShot(
        0, &session, [&] { session.Open(o.servers.front().host, o.servers.front().port, trust); });
    const int code = QCoreApplication::exec();
    session.Close();
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    // Before any application object: help needs no display.
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--help" || QByteArray(argv[i]) == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    bool headless = false;
    for (int i = 1; i < argc; ++i) headless = headless || QByteArray(argv[i]) == "--headless";
    std::unique_ptr<QCoreApplication> app;
    if (headless) {
        app = std::make_unique<QCoreApplication>(argc, argv);
    } else {
        app = std::make_unique<QApplication>(argc, argv);
        QApplication::setFont(QFont(QStringLiteral("Noto Sans CJK SC"), 10));
    }
    QuitOnSignals();
    QString error;
    auto options = pellora::lobby::ParseOptions(QCoreApplication::arguments().mid(1), &error);
    if (!options) {
        std::fprintf(stderr, "pellora-lobby: %s\n%s", qPrintable(error), kUsage);
        return 2;
    }
    pellora::lobby::Lobby lobby(std::move(*options));
    if (!lobby.Listen(&error)) {
        std::fprintf(stderr, "pellora-lobby: %s\n", qPrintable(error));
        return 2;
    }
    if (headless) {
        return pellora::lobby::UsesEndpoint(lobby.options()) ? RunSignedIn(lobby)
                                                             : RunHeadless(lobby);
    }
    if (!pellora::lobby::UsesEndpoint(lobby.options())) {
        pellora::lobby::SeatForm form(lobby);
        form.resize(360, 240);
        form.show();
        if (lobby.options().autoSeat) QTimer::singleShot(0, &form, [&form] { form.TakeSeat(); });
        return QApplication::exec();
    }
    pellora::lobby::LobbyWindow window(lobby);
    window.resize(760, 480);
    window.show();
    return QApplication::exec();
}
