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
    "usage: pellora-lobby [--headless] [--auto-seat] --server HOST:PORT[,...] --account A\n"
    "                     [--table T] [--seat S] [--table-caption TEXT] --secret-file F\n"
    "                     [--title T] [--caption C] [--client PATH] [--key-lifetime S]\n"
    "                     [--send-after-ms N MSG]... [--help]\n"
    "  --server HOST:PORT[,HOST:PORT]... (or --server several times): the table servers;\n"
    "    table T is played at server number (T - 1) mod N of the list, so that lobbies with\n"
    "    the same list seat the players of a table at the same server\n"
    "  --table 1..2147483647 (default 1), --seat 0..3 (default 0)\n"
    "  --key-lifetime 10..3600 seconds (default 300; the table server refuses keys that live\n"
    "    longer than its own --key-lifetime)\n"
    "  --send-after-ms 0..86400000 then a message number: sends it to the client after so long\n"
    "  Captions, titles, the host and the account must not contain \"$\" or control characters.\n"
    "The client gets its command line in the environment variable PELLORA_FIELDS.\n"
    "With --headless, lines on standard input steer it: \"send N\", \"quit\".\n";

int RunHeadless(pellora::lobby::Lobby& lobby) {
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
    QString error;
    if (!lobby.Seat(&error)) {
        std::fprintf(stderr, "pellora-lobby: %s\n", qPrintable(error));
        return 2;
    }
    Say(QStringLiteral("started client"));
    for (const auto& s : lobby.options().sends) {
        QTimer::singleShot(s.afterMs, &lobby, [&lobby, m = s.message] {
            lobby.SendToClient(m);
            Say(QStringLiteral("sent %1").arg(m));
        });
    }
    // Scripts steer the lobby through its standard input: "send N" passes message N to the
    // client, "quit" closes the lobby, which ends the client. The end of input only stops the
    // reading: a lobby started in the background has no input at all.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &lobby, [&] {
        char buffer[256];
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input.setEnabled(false);
            return;
        }
        pending.append(buffer, static_cast<int>(n));
        for (int eol = pending.indexOf('\n'); eol >= 0; eol = pending.indexOf('\n')) {
            const QList<QByteArray> words = pending.left(eol).trimmed().split(' ');
            pending.remove(0, eol + 1);
            bool ok = false;
            if (words.size() == 2 && words[0] == "send") {
                const uint m = words[1].toUInt(&ok);
                if (ok) {
                    lobby.SendToClient(m);
                    Say(QStringLiteral("sent %1").arg(m));
                }
            } else if (words.size() == 1 && words[0] == "quit") {
                QCoreApplication::exit(0);
            }
        }
    });
    return QCoreApplication::exec();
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
    if (headless) return RunHeadless(lobby);

    pellora::lobby::LobbyWindow window(lobby);
    window.resize(360, 240);
    window.show();
    if (lobby.options().autoSeat) QTimer::singleShot(0, &window, [&window] { window.TakeSeat(); });
    return QApplication::exec();
}
