#include "ui/startup.h"

#include <stdlib.h>
#include <string.h>

#include <cstdint>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "audio/sound.h"
#include "client/client.h"
#include "transport/lobby_link.h"
#include "transport/proxy.h"
#include "ui/layout.h"
#include "ui/pictures/picture_tables.h"
#include "wire/gbk.h"

namespace pellora {
namespace {

constexpr int kFieldCount = 13;
constexpr std::size_t kAccountOffset = 16;
constexpr std::size_t kKeyOffset = 32;
constexpr int kProxyDirect = 0;
constexpr int kProxySocks5 = 5;

constexpr const char* kFieldNames[kFieldCount + 1] = {
    "",
    "account name",
    "connection key",
    "game server host",
    "game server port",
    "table caption",
    "proxy kind",
    "proxy host",
    "proxy port",
    "proxy user name",
    "proxy password",
    "custom lobby flag",
    "lobby window title",
    "window caption",
};

// Erases a secret however the scope is left.
class SecretGuard {
  public:
    explicit SecretGuard(std::string& text) : m_text(text) {}
    SecretGuard(const SecretGuard&) = delete;
    SecretGuard& operator=(const SecretGuard&) = delete;
    ~SecretGuard() { EraseSecret(m_text); }

  private:
    std::string& m_text;
};

struct LaunchFields {
    std::string account;
    std::string key;
    std::string serverHost;
    std::uint16_t serverPort = 0;
    std::string location;
    std::int16_t proxyKind = 0;
    std::string proxyHost;
    std::uint16_t proxyPort = 0;
    std::string proxyUser;
    std::string proxyPassword;
    bool customLobby = false;
    std::string lobbyTitle;
    std::string caption;
    bool spectator = false;
    long spectatorNumber = 0;
};

// A command line the client cannot start from; `message` names the field, never its value
// (the fields around the key may hold the key itself when a "$" is missing).
struct Malformed {
    std::string message;
    std::string lobbyTitle;
};

bool IsBlank(char ch) {
    return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// A decimal integer, optionally signed and surrounded by blanks, within [low, high].
std::optional<long> ParseInteger(std::string_view text, long low, long high) {
    text = Trim(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.size() > 9) return std::nullopt;
    long value = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return std::nullopt;
        value = value * 10 + (ch - '0');
    }
    if (negative) value = -value;
    if (value < low || value > high) return std::nullopt;
    return value;
}

// The views point into the caller's text, so splitting makes no copy of the key.
std::vector<std::string_view> SplitFields(std::string_view line, std::string_view& rest) {
    std::vector<std::string_view> fields;
    while (true) {
        const auto end = line.find('$');
        if (end == std::string_view::npos) break;
        fields.push_back(line.substr(0, end));
        line.remove_prefix(end + 1);
    }
    rest = line;
    return fields;
}

// The lobby to hand the user back to when the fields cannot be read.
std::string FallbackLobbyTitle(const std::vector<std::string_view>& fields) {
    if (fields.size() >= 12 && fields[10] == "1") return std::string(fields[11]);
    return kStandardLobbyTitle;
}

std::optional<Malformed> ReadFields(std::string_view line, LaunchFields& out) {
    std::string_view rest;
    const auto fields = SplitFields(line, rest);
    const auto fail = [&](int field, const std::string& problem) {
        return Malformed{"pellora: command line field " + std::to_string(field) + " (" +
                             kFieldNames[field] + ") " + problem,
                         FallbackLobbyTitle(fields)};
    };
    if (fields.size() < static_cast<std::size_t>(kFieldCount)) {
        const int missing = static_cast<int>(fields.size()) + 1;
        return fail(missing,
                    "is missing: the lobby passes 13 fields, each ended by \"$\", "
                    "and only " +
                        std::to_string(fields.size()) + " were found");
    }
    const auto number = [&](int field, long low, long high) -> std::optional<long> {
        return ParseInteger(fields[static_cast<std::size_t>(field - 1)], low, high);
    };
    const auto text = [&](int field) {
        return std::string(fields[static_cast<std::size_t>(field - 1)]);
    };

    out.account = text(1);
    // Assigned in place: a temporary would leave a copy of the key behind on the stack.
    out.key.assign(fields[1]);
    out.serverHost = text(3);
    const auto port = number(4, 0, 65535);
    if (!port) return fail(4, "is not a port number (0 to 65535)");
    out.serverPort = static_cast<std::uint16_t>(*port);
    out.location = text(5);
    const auto kind = number(6, -32768, 32767);
    if (!kind) return fail(6, "is not a number (0 = direct, 5 = SOCKS5 proxy)");
    out.proxyKind = static_cast<std::int16_t>(*kind);
    out.proxyHost = text(7);
    const auto proxyPort = number(8, 0, 65535);
    if (!proxyPort) return fail(8, "is not a port number (0 to 65535)");
    out.proxyPort = static_cast<std::uint16_t>(*proxyPort);
    out.proxyUser = text(9);
    out.proxyPassword = text(10);
    out.customLobby = fields[10] == "1";
    out.lobbyTitle = text(12);
    out.caption = text(13);
    out.spectator = !line.ends_with('$');
    if (out.spectator) {
        const auto spectator = ParseInteger(rest, 0, 999999999);
        if (!spectator) {
            return Malformed{
                "pellora: the spectator number after the 13 command line fields "
                "is not a decimal number",
                FallbackLobbyTitle(fields)};
        }
        out.spectatorNumber = *spectator;
    }
    return std::nullopt;
}

// A single-byte text goes on the wire one byte per character, the byte being the
// character's code; characters beyond one byte cannot be sent and become "?". Bytes past the
// packet's end are dropped.
void WriteSingleByteText(Packet& packet, std::size_t at, std::string_view text) {
    std::vector<std::uint8_t> bytes = SingleByteBytes(text);
    for (std::uint8_t b : bytes) {
        if (at >= packet.size()) break;
        packet[at++] = b;
    }
    // The key passes through here too. An empty one has no bytes to erase (and no address).
    if (!bytes.empty()) explicit_bzero(bytes.data(), bytes.size());
}

std::uint8_t LengthByte(const std::string& text) {
    return static_cast<std::uint8_t>(Utf8Characters(text).size());
}

void InitialiseState(Client& c) {
    TableState& s = c.state;
    ui::MainForm& m = c.ui.main;
    s.tasks.Reset();
    s.connection.LoginSent = false;
    s.turn.BossKeyHidden = false;
    s.turn.TurnPending = false;
    s.chat.ChatReady = true;
    s.sound.MusicOn = true;
    s.sound.EffectsOn = true;
    s.sound.SoundOn = true;
    s.sound.GreenTable = false;
    if (s.sound.MusicOn) BuildSoundTable(c);
    if (s.sound.SoundOn) {
        InitSound(c);
        StopSound(c);
        PlaySound(c, s.sound.SoundTable[1], true);
        SetSoundVolume(c, kFullVolume);
    }
    s.connection.IdleReceives = 0;
    s.seating.TableReset = false;
    s.clock.BlinkCount = 0;
    s.seating.SeatedPlayers = 0;
    s.seating.DealStarted = false;
    s.seating.ReadySent = false;
    BuildPictureTables(s.pictures, s.display.ScaleX);
    LayoutTable(c);
    s.seating.DealNumber = 0;
    m.TimerShuffle.Disable();
    m.ImgShuffle.visible = false;
    m.LblShuffle.visible = false;
    s.seating.SeatChangePending = false;
    s.seating.SeatChangeRunning = false;
    s.seating.SeatChangeTexts = {"正在随机换座中..", "正在随机换座中...", "正在随机换座中....",
                                 "正在随机换座中....."};
    s.connection.CustomLobby = false;
}

void ShowLocation(Client& c, const std::string& caption) {
    ui::Label& label = c.ui.main.Location;
    label.caption = caption;
    if (c.state.display.ScaleX != kLargeScale) label.fontSize = 10;
    if (Utf8Characters(caption).size() > 10) label.fontSize -= 2;
}

void StoreFields(Client& c, const LaunchFields& f) {
    ConnectionState& k = c.state.connection;
    c.state.seats[0].name = f.account;
    k.ServerHost = f.serverHost;
    k.ServerPort = f.serverPort;
    k.ProxyKind = f.proxyKind;
    k.ProxyHost = f.proxyHost;
    k.ProxyPort = f.proxyPort;
    k.ProxyUser = f.proxyUser;
    k.ProxyUserLength = LengthByte(f.proxyUser);
    k.ProxyPassword = f.proxyPassword;
    k.ProxyPasswordLength = LengthByte(f.proxyPassword);
    k.CustomLobby = f.customLobby;
    if (f.customLobby) k.LobbyTitle = f.lobbyTitle;
    k.Spectator = f.spectator;
    if (f.spectator) k.SpectatorNumber = static_cast<double>(f.spectatorNumber);
}

Packet BuildLoginPacket(const LaunchFields& f) {
    Packet p = MakePacket(PacketType::Login);
    p[2] = 0;
    // The key goes in after the name, so a name longer than 16 characters is overwritten by
    // the key where they meet, as the server reads the two fields.
    WriteSingleByteText(p, kAccountOffset, f.account);
    WriteSingleByteText(p, kKeyOffset, f.key);
    return p;
}

void StartConnection(Client& c) {
    TableState& s = c.state;
    switch (s.connection.ProxyKind) {
        case kProxyDirect:
            c.ports.socket->Connect(s.connection.ServerHost, s.connection.ServerPort);
            c.ui.main.TimerBong.Enable();
            s.tasks.LoginTask.Start();
            break;
        case kProxySocks5:
            s.tasks.LoginTask.enabled = false;
            StartProxy(c);
            break;
        default:
            // An unknown kind connects nowhere; the window keeps its connecting line.
            break;
    }
}

void LoadSteps(Client& c, const std::string& commandLine) {
    TableState& s = c.state;
    ui::MainForm& m = c.ui.main;

    s.seating.HoldTable21 = false;
    s.seating.SeatChangeAllowed = false;

    if (!c.ports.app->AcquireSingleInstance()) {
        const std::string problem = c.ports.app->InstanceLockProblem();
        if (problem.empty()) {
            c.ports.app->MessageBox("Pellora已经运行！", "警告");
        } else {
            // Not another client: a lock path nobody can use. Say which, so it can be removed.
            WriteLog(c.ports, problem);
            std::cerr << "pellora: " << problem << std::endl;
            c.ports.app->MessageBox(problem, "警告");
        }
        RestoreLobby(c);
        c.EndProgram();
    }

    s.turn.BossKeyUsed = false;
    s.turn.BossKeyRestore = false;
    s.clock.ClockReset = 10;

    SizeWindow(c);
    InitialiseState(c);

    // The trimmed copy holds the key as well; both go when this scope ends, however it ends.
    std::string line(Trim(commandLine));
    SecretGuard lineGuard(line);
    LaunchFields fields;
    SecretGuard keyGuard(fields.key);
    if (line.empty()) {
        c.ports.app->MessageBox("本游戏需从游戏大厅中启动！", "警告");
        c.EndProgram();
    }
    if (const auto malformed = ReadFields(line, fields)) {
        // Started from a terminal, a person needs to know what is wrong with the line.
        std::cerr << malformed->message << std::endl;
        WriteLog(c.ports, malformed->message);
        s.connection.LobbyTitle = malformed->lobbyTitle;
        RestoreLobby(c);
        c.EndProgram();
    }
    ShowLocation(c, fields.location);
    StoreFields(c, fields);

    m.Sysmsg[0].Clear();
    m.Sysmsg[0].AddItem("正在连接服务器...");

    m.TimerBong.Disable();
    s.transport.StreamToRing = true;

    s.transport.LoginPacket = BuildLoginPacket(fields);
    EraseSecret(fields.key);
    EraseSecret(line);

    StartConnection(c);

    if (s.connection.CustomLobby) {
        m.caption = fields.caption;
    } else {
        s.connection.LobbyTitle = kStandardLobbyTitle;
    }

    m.Show();
    LayoutDetails(c);

    s.seats[0].seatMask = 0;
    s.connection.Reconnected = false;
    if (s.connection.Spectator) s.seating.DealNumber = 0;
    // The lobby's messages reach ClientWndProc through the lobby bus's listener
    // (Client::OnLobbyMessage); there is no window procedure to replace.
}

}  // namespace

std::string TakeCommandLine(int argc, char** argv) {
    std::string line;
    if (char* fields = getenv(kFieldsVariable); fields != nullptr) {
        if (argc <= 1) line.assign(fields);
        explicit_bzero(fields, strlen(fields));
        unsetenv(kFieldsVariable);
    }
    // The lobby may pass the fields as one argument or as several.
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += ' ';
        line += argv[i];
    }
    std::string trimmed(Trim(line));
    EraseSecret(line);
    return trimmed;
}

void EraseSecret(std::string& text) {
    explicit_bzero(text.data(), text.size());
    text.clear();
}

void Form_Load(Client& c, const std::string& commandLine) {
    try {
        LoadSteps(c, commandLine);
    } catch (const ProgramEnded&) {
        throw;
    } catch (const std::exception& e) {
        // Whatever goes wrong during start-up, the user gets the lobby back; the log keeps
        // what went wrong.
        WriteLog(c.ports, std::string("start-up failed: ") + e.what());
        RestoreLobby(c);
        c.EndProgram();
    }
}

void Form_Activate(Client& c) {
    c.ui.main.Chat.hasFocus = true;
}

void Form_Unload(Client& c) {
    // The lobby bus listener needs no undoing.
    if (c.state.sound.SoundOn) StopSound(c);
    c.EndProgram();
}

}  // namespace pellora
