#pragma once
// Server settings: defaults, then a settings file (--config, lines of "key = value", "#"
// comments), then command-line flags ("--key value" or "--key=value"); the same keys work in
// both places.

#include <QString>
#include <QStringList>
#include <cstdint>

#include "game/table.h"

namespace pellora::server {

// The lobby endpoint (server/LOBBY.md): off unless a port is given.
struct LobbySettings {
    int port = -1;  // -1: no lobby endpoint; 0: any free port, printed on stdout
    QString tlsCert;
    QString tlsKey;
    int firstTable = 1;
    int lastTable = 8;
    QString publicHost;  // the host players' clients reach the tables at
    int maxConnections = 4000;
    int maxPerAddress = 32;
};

struct ServerSettings {
    int port = 0;  // 0: any free port, printed on stdout
    QString bind = QStringLiteral("127.0.0.1");
    QString secretFile;
    // Make the secret file with a fresh random secret when it does not exist (a service's
    // first start); an existing file is always read as it is.
    bool createSecret = false;
    // The account store: an SQLite file, or a PostgreSQL address (postgresql://...) shared by
    // several servers; empty: accounts live in memory only.
    QString storeFile;
    QString importJson;  // a JSON account file imported into the store once
    // Copy the SQLite store into this new file and exit, while a server may keep running on it.
    QString backupTo;
    std::int64_t idleMs = 60000;
    // Connection limits. A connection that has not logged in within loginMs is closed; beyond
    // the caps a new connection is closed at once (see server/README.md).
    std::int64_t loginMs = 10000;
    int maxConnections = 2000;
    int maxPerAddress = 32;
    // Refused logins and reconnects allowed per minute and address; reconnects that carry a
    // genuine key are also counted per account.
    int refusalsPerMinute = 5;
    // The longest a seat key may still have to live when it is shown; a key for longer than
    // this was made by a lobby that hands out long-lived keys, and is refused.
    std::int64_t keyLifetimeS = 300;
    // The metrics page (GET /metrics, Prometheus' text format); -1: not served.
    int metricsPort = -1;
    QString metricsBind = QStringLiteral("127.0.0.1");
    // Logins and reconnects with a genuine key accepted per minute: per account, per seat of a
    // table (logins only) and per address, each at once and then spread over the minute; a key
    // seats its player at most loginsPerKey times. Every login is news to the whole table.
    int loginsPerMinute = 6;
    int addressLoginsPerMinute = 60;
    int loginsPerKey = 3;
    std::uint64_t startGold = 50000;
    bool seedGiven = false;
    TableSettings table;
    LobbySettings lobby;
    // Operator's errand instead of serving: set ACCOUNT's password from the first line of FILE.
    QString setPasswordAccount;
    QString passwordFile;
};

// Returns an empty string on success, else what is wrong (unknown key, bad number, ...).
QString ParseSettings(const QStringList& arguments, ServerSettings* settings);

QString SettingsUsage();

}  // namespace pellora::server
