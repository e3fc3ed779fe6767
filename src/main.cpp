// The table client: wires the Qt ports and windows to the client core and runs the start-up
// with the command line the lobby gave.

#include <QApplication>
#include <QFont>

#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/wiring.h"
#include "client/client.h"
#include "qt/pictures/picture_store.h"
#include "qt/platform/file_log.h"
#include "qt/platform/qt_ports.h"
#include "qt/platform/timer_driver.h"
#include "qt/ui/model_dump.h"
#include "qt/ui/view.h"
#include "qt/ui/window_design.h"
#include "ui/layout.h"
#include "ui/startup.h"
#include "ui/web_pane.h"

namespace {

const char* kUsage =
    "usage: pellora FIELDS\n"
    "The table client. A lobby (pellora-lobby) starts it for the seat the player has taken,\n"
    "with 13 fields, each ended by \"$\": account, seat key, server host, server port, table\n"
    "caption, proxy kind, proxy host, proxy port, proxy user, proxy password, custom-lobby\n"
    "flag, lobby title, window caption. They come as one argument or several, or, without\n"
    "arguments, in the environment variable PELLORA_FIELDS. Sounds are read from\n"
    "P/../common/ and the quick phrases from P/chat.txt, P being the program's own folder.\n";

// The arguments hold the connection key; once copied they are blanked, which also takes the
// key out of the process listing.
void EraseArguments(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) std::memset(argv[i], 0, std::strlen(argv[i]));
}

}  // namespace

int main(int argc, char** argv) {
    // No lobby passes a lone "--help": its fields end in "$".
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::printf("%s", kUsage);
        return 0;
    }
    // Decoded pictures come and go with what the table shows. glibc raises its mapping
    // threshold once a large block is freed; from then on such blocks come from the heap,
    // whose freed pages stay resident, and the client grew by megabytes over a few dozen deals.
    // A fixed threshold keeps each large picture in a mapping of its own, given back when freed.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    std::string commandLine = pellora::TakeCommandLine(argc, argv);
    QApplication app(argc, argv);
    EraseArguments(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setFont(QFont(QStringLiteral("Noto Sans CJK SC"), 9));

    using namespace pellora;
    PictureStore store;
    qt::CoreEvents events;
    qt::Clock clock;
    qt::Socket socket(events);
    qt::App appPort;
    qt::EventWait wait(clock, [&appPort] { return appPort.QuitRequested(); });
    qt::SoundDevice sound;
    qt::LobbyBus lobby(events);
    qt::Shell shell;
    qt::Files files;
    qt::Pictures pictures(store);
    qt::FileLog log(qt::FileLog::DefaultFolder());
    qt::Settings settings(qt::Settings::DefaultPath());
    socket.SetLog(&log);
    settings.SetLog(&log);
    Client client(Ports{&socket, &clock, &wait, &sound, &lobby, &shell, &files, &pictures, &appPort,
                        &log, &settings});
    WireClient(client);
    // The deployment may point the rules button at its own page.
    if (const QByteArray rules = qgetenv("PELLORA_RULES_URL"); !rules.isEmpty()) {
        client.state.connection.RulesPageAddress = rules.toStdString();
    }
    // And name itself in the welcome line.
    if (const QByteArray platform = qgetenv("PELLORA_PLATFORM_ADDRESS"); !platform.isEmpty()) {
        client.state.connection.PlatformAddress = platform.toStdString();
    }

    // How long a peer that has accepted the connection may stay silent (tests shorten it).
    if (const int ms = qEnvironmentVariableIntValue("PELLORA_PEER_TIMEOUT_MS"); ms > 0) {
        client.state.connection.PeerReplyTimeoutMs = static_cast<unsigned>(ms);
    }

    ui::qt::ApplyWindowDesign(client.ui);
    ui::qt::Dispatcher dispatcher;
    std::function<void()> afterEvent;
    ui::qt::View view(client, store, dispatcher,
                      {.afterEvent = [&] { afterEvent(); },
                       .unload = [](Client& c) { Form_Unload(c); },
                       .resize = [](Client& c) { Form_Resize(c); },
                       .activate = [](Client& c) { Form_Activate(c); },
                       .webPaneFailed = [](Client& c) { WebBrowser1_NavigateError(c); }});
    appPort.SetMainWindow(view.MainWindow());
    qt::TimerDriver timers(client, [&] { afterEvent(); });
    wait.beforeWait = [&timers] { timers.Rearm(); };

    // Tests read what the user would see from this file.
    std::optional<ui::qt::ModelDump> dump;
    std::vector<std::string> messageBoxes;
    if (const QByteArray path = qgetenv("PELLORA_TEST_DUMP"); !path.isEmpty()) {
        dump.emplace(QString::fromLocal8Bit(path));
    }
    auto writeDump = [&] {
        if (!dump) return;
        std::vector<std::string> extra = messageBoxes;
        for (int type : {16, 18, 24, 28}) {
            extra.push_back("sent" + std::to_string(type) + "=" +
                            std::to_string(socket.SentPackets(static_cast<std::uint8_t>(type))));
        }
        extra.push_back("socketConnected=" + std::to_string(socket.IsConnected()));
        // Where the program looks for its files, and whether they are there.
        const std::string folder = files.ProgramFolder();
        extra.push_back("programFolder=" + folder);
        extra.push_back("soundsFound=" +
                        std::to_string(files.Exists(folder + "/../common/music/majiang.wav")));
        extra.push_back("phrasesFound=" + std::to_string(files.Exists(folder + "/chat.txt")));
        extra.push_back("soundModuleFound=" +
                        std::to_string(files.Exists(folder + "/pellora-sound.so")));
        extra.push_back("connects=" + std::to_string(socket.ConnectCalls()));
        dump->Write(client, extra);
    };
    appPort.onMessageBox = [&](const std::string& text, const std::string& title) {
        messageBoxes.push_back("messagebox=" + title + ":" + text);
        writeDump();
    };
    afterEvent = [&] {
        if (client.Ended()) return;
        timers.Rearm();
        view.Refresh();
        writeDump();
    };
    events.after = afterEvent;

    client.RunEvent([&] { Form_Load(client, commandLine); });
    EraseSecret(commandLine);
    writeDump();
    if (client.Ended()) return 1;
    afterEvent();
    return QApplication::exec();
}
