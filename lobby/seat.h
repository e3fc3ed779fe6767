#pragma once
// What the lobby needs to seat a player: the seat chosen, the client's 13-field command line,
// and the lobby's own options.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace pellora::lobby {

inline constexpr const char* kStandardTitle = "Tarnholm";

struct Seat {
    QString host = QStringLiteral("127.0.0.1");
    quint16 port = 0;
    QString account;
    int table = 1;
    int seat = 0;
    // Shown on the table's location strip; empty: "第<table>桌".
    QString tableCaption;
    // Set when the client watches the table instead: the spectator number, which follows the
    // fields without a closing "$".
    std::optional<int> spectator;
};

struct LobbyLook {
    // A lobby that is not the standard one tells the client its title and the client's caption.
    QString title = QString::fromLatin1(kStandardTitle);
    QString caption;
    bool Custom() const { return title != QLatin1String(kStandardTitle) || !caption.isEmpty(); }
};

// The 13 "$"-ended fields: account, key, host, port, table caption, proxy kind 0 and its four
// empty fields, then the custom-lobby flag, the lobby title and the window caption; for a
// spectator, its number after them.
QString ClientCommandLine(const Seat& seat, const QByteArray& key, const LobbyLook& look);

struct ScheduledMessage {
    int afterMs = 0;
    quint32 message = 0;
};

// The environment variable that carries the command line to the client: a process's
// environment is readable only by its own user, its arguments by everyone.
inline constexpr const char* kFieldsVariable = "PELLORA_FIELDS";

// Why a seat cannot be put on the client's command line, naming the option that holds the
// offending value; empty when it can. A "$" would end a field early, and a control character
// has no place in a caption, a host or an account.
QString FieldProblem(const Seat& seat, const LobbyLook& look);

struct ServerAddress {
    QString host;
    quint16 port = 0;
};

// The most table servers one lobby spreads its tables over.
inline constexpr int kMostServers = 256;

// What a headless lobby signed in at an endpoint does.
enum class EndpointAction { None, List, Sit, Quick, Watch };

struct Options {
    // Where seat.host and seat.port come from: each table is played at one server of the
    // list, table T at number (T - 1) mod N, so every lobby with the same list sends the
    // players of a table to the same server.
    std::vector<ServerAddress> servers;
    Seat seat;
    LobbyLook look;
    // Operators only: the lobby signs seat keys itself with the servers' secret.
    QString secretFile;
    // A player's lobby: signs in at the server's lobby endpoint, which grants the seats.
    QString passwordFile;
    bool signUp = false;
    QString trustFingerprint;  // 64 lower-case hex digits, or empty
    QString caFile;
    EndpointAction action = EndpointAction::None;
    QString client;  // path of the client program
    bool headless = false;
    bool autoSeat = false;
    // Within the table server's --key-lifetime (300 s unless set otherwise), which refuses
    // keys made to live longer.
    qint64 keyLifetimeSeconds = 300;
    std::vector<ScheduledMessage> sends;
};

// Parses the lobby's arguments (without the program name); nullopt with `error` set when
// something is wrong.
std::optional<Options> ParseOptions(const QStringList& args, QString* error);

// "HOST:PORT" → host and port; false when the port is not a number 1..65535.
bool ParseServer(const QString& text, QString* host, quint16* port);

// "HOST:PORT[,HOST:PORT]...", appended to *servers; false with *error when an entry is no
// HOST:PORT or the list grows beyond kMostServers.
bool ParseServerList(const QString& text, std::vector<ServerAddress>* servers, QString* error);

// The server of the list that holds `table` (1 and up); the list must not be empty.
const ServerAddress& ServerForTable(const std::vector<ServerAddress>& servers, int table);

QByteArray ReadSecret(const QString& path, QString* error);

// True when the lobby signs in at an endpoint rather than signing keys with a secret.
inline bool UsesEndpoint(const Options& o) {
    return o.secretFile.isEmpty();
}

// The password is the first line of the file, without its line end; empty with `error` when
// the file cannot be read or holds no password. Reads a bounded amount: the file may be
// anything the user named.
QByteArray ReadPasswordFile(const QString& path, QString* error);

// An account name as the client sends it at login: 1 to 16 of A-Z a-z 0-9 _ . -
bool IsAccountName(const QString& account);

// "AB:cd:..." or "abcd..." → 64 lower-case hex digits; empty when it is not a SHA-256.
QString NormalizeFingerprint(const QString& text);

}  // namespace pellora::lobby
