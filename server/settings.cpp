/*
 * Turns the command-line arguments and an optional settings file into a ServerSettings.
 * ParseSettings splits the arguments into key and value pairs, reads every file named by --config
 * through ReadFile, and then applies the other flags through the same Apply, so a flag overrides a
 * file line wherever it stands. Apply checks each number against the range for its key and returns
 * a message that names the key. The first error stops parsing, and the settings keep whatever was
 * applied before it. Once every key is in, a zero minimum gold is derived from the base stake.
 */
#include "settings.h"

#include <QFile>
#include <QTextStream>

namespace pellora::server {
namespace {

// Accepts the trimmed text only as a signed 64-bit integer inside [min, max], both ends included.
// *out is written only on success, so a refused value leaves the setting as it was. For example "
// 300 " with 10..86400 gives 300, while "" or "3e2" fail to parse.
bool ToInt64(const QString& text, std::int64_t min, std::int64_t max, std::int64_t* out) {
    bool ok = false;
    const qlonglong v = text.trimmed().toLongLong(&ok);
    if (!ok || v < min || v > max) return false;
    *out = v;
    return true;
}

// Sets one field from one key. An empty result means success; anything else is the message to
// show. Values from flags arrive untrimmed, which is why most branches trim before storing.
QString Apply(const QString& key, const QString& value, ServerSettings* s) {
    std::int64_t v = 0;
    // Every numeric branch parses through this lambda into the shared v, then narrows v to the
    // field's type; the range bounds keep each narrowing in range.
    auto number = [&](std::int64_t min, std::int64_t max) { return ToInt64(value, min, max, &v); };
    const QString bad = QStringLiteral("bad value for %1").arg(key);
    if (key == "port") {
        if (!number(0, 65535)) return bad;
        s->port = static_cast<int>(v);
    } else if (key == "bind") {
        s->bind = value.trimmed();
    } else if (key == "secret-file") {
        s->secretFile = value.trimmed();
    } else if (key == "create-secret") {
        // The comparison is exact, with no trimming and no case folding, so only "yes" or "no"
        // pass.
        if (value != "yes" && value != "no") return bad;
        s->createSecret = value == "yes";
    } else if (key == "metrics-port") {
        if (!number(0, 65535)) return bad;
        s->metricsPort = static_cast<int>(v);
    } else if (key == "metrics-bind") {
        s->metricsBind = value.trimmed();
    } else if (key == "store") {
        s->storeFile = value.trimmed();
    } else if (key == "backup") {
        s->backupTo = value.trimmed();
    } else if (key == "import-json") {
        s->importJson = value.trimmed();
    } else if (key == "base-stake") {
        if (!number(1, 1000000000)) return bad;
        s->table.baseStake = static_cast<std::uint64_t>(v);
    } else if (key == "turn-seconds") {
        if (!number(1, 255)) return bad;
        s->table.turnSeconds = static_cast<int>(v);
    } else if (key == "timeout-limit") {
        if (!number(0, 255)) return bad;
        s->table.timeoutLimit = static_cast<int>(v);
    } else if (key == "bot-wait-ms") {
        if (!number(0, 86400000)) return bad;
        s->table.botWaitMs = v;
    } else if (key == "bot-level") {
        // An empty optional means the name is not a known level.
        const auto level = ParseBotLevel(value.trimmed().toStdString());
        if (!level) return bad;
        s->table.botLevel = *level;
    } else if (key == "bot-play-ms") {
        if (!number(0, 60000)) return bad;
        s->table.botPlayMs = v;
    } else if (key == "deal-pause-ms") {
        if (!number(0, 60000)) return bad;
        s->table.dealPauseMs = v;
    } else if (key == "ready-ms") {
        if (!number(0, 86400000)) return bad;
        s->table.readyMs = v;
    } else if (key == "grace-ms") {
        if (!number(0, 600000)) return bad;
        s->table.graceMs = v;
    } else if (key == "idle-ms") {
        // The lower bound of 1000 keeps the idle limit at one second or more.
        if (!number(1000, 86400000)) return bad;
        s->idleMs = v;
    } else if (key == "login-ms") {
        if (!number(100, 600000)) return bad;
        s->loginMs = v;
    } else if (key == "max-connections") {
        // The connection cap cannot be set below 8.
        if (!number(8, 1000000)) return bad;
        s->maxConnections = static_cast<int>(v);
    } else if (key == "max-per-address") {
        if (!number(1, 1000000)) return bad;
        s->maxPerAddress = static_cast<int>(v);
    } else if (key == "refusals-per-minute") {
        if (!number(1, 100000)) return bad;
        s->refusalsPerMinute = static_cast<int>(v);
    } else if (key == "key-lifetime") {
        // This value is in seconds, not milliseconds: from 10 up to one day.
        if (!number(10, 86400)) return bad;
        s->keyLifetimeS = v;
    } else if (key == "logins-per-minute") {
        if (!number(1, 100000)) return bad;
        s->loginsPerMinute = static_cast<int>(v);
    } else if (key == "address-logins-per-minute") {
        if (!number(1, 1000000)) return bad;
        s->addressLoginsPerMinute = static_cast<int>(v);
    } else if (key == "logins-per-key") {
        if (!number(1, 1000)) return bad;
        s->loginsPerKey = static_cast<int>(v);
    } else if (key == "watchers-per-table") {
        if (!number(0, 10000)) return bad;
        s->table.watchersPerTable = static_cast<int>(v);
    } else if (key == "chat-per-second") {
        if (!number(1, 40)) return bad;
        s->table.chatPerSecond = static_cast<int>(v);
    } else if (key == "seed") {
        // The cap at INT64_MAX keeps the cast to unsigned exact. seedGiven records that a seed was
        // set explicitly, even a seed of 0.
        if (!number(0, INT64_MAX)) return bad;
        s->table.seed = static_cast<std::uint64_t>(v);
        s->seedGiven = true;
    } else if (key == "start-gold") {
        if (!number(0, 1000000000000LL)) return bad;
        s->startGold = static_cast<std::uint64_t>(v);
    } else if (key == "minimum-gold") {
        if (!number(0, 1000000000000LL)) return bad;
        s->table.minimumGold = static_cast<std::uint64_t>(v);
    } else if (key == "page-url") {
        // The length is measured on the untrimmed value, so surrounding spaces count toward the 99
        // limit, but the stored address is trimmed.
        if (value.toLatin1().size() > 99) return QStringLiteral("page-url longer than 99 bytes");
        s->table.pageAddress = value.trimmed().toStdString();
    } else if (key == "lobby-port") {
        if (!number(0, 65535)) return bad;
        s->lobby.port = static_cast<int>(v);
    } else if (key == "tls-cert") {
        s->lobby.tlsCert = value.trimmed();
    } else if (key == "tls-key") {
        s->lobby.tlsKey = value.trimmed();
    } else if (key == "tables") {
        // The value is "FIRST-LAST": exactly two parts, FIRST in 1..1000000, LAST from FIRST to
        // 1000000, and fewer than 10000 apart. "1-8" passes and "5-3" fails. "1-10000" passes (a
        // difference of 9999), while "1-10001" fails (a difference of 10000).
        const QStringList range = value.trimmed().split('-');
        std::int64_t first = 0;
        std::int64_t last = 0;
        if (range.size() != 2 || !ToInt64(range[0], 1, 1000000, &first) ||
            !ToInt64(range[1], first, 1000000, &last) || last - first >= 10000) {
            return bad;
        }
        s->lobby.firstTable = static_cast<int>(first);
        s->lobby.lastTable = static_cast<int>(last);
    } else if (key == "public-host") {
        s->lobby.publicHost = value.trimmed();
    } else if (key == "lobby-max-connections") {
        if (!number(1, 100000)) return bad;
        s->lobby.maxConnections = static_cast<int>(v);
    } else if (key == "lobby-max-per-address") {
        if (!number(1, 100000)) return bad;
        s->lobby.maxPerAddress = static_cast<int>(v);
    } else if (key == "set-password") {
        s->setPasswordAccount = value.trimmed();
    } else if (key == "password-file") {
        s->passwordFile = value.trimmed();
    } else {
        return QStringLiteral("unknown setting %1").arg(key);
    }
    return {};
}

// Reads the file line by line. Blank lines and lines whose trimmed text starts with '#' are
// skipped but still counted, so an error names the real line number. Each line is split at the
// first '=', so a value may itself contain '='.
QString ReadFile(const QString& path, ServerSettings* s) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return QStringLiteral("cannot read settings file %1").arg(path);
    }
    QTextStream in(&file);
    int lineNumber = 0;
    while (!in.atEnd()) {
        ++lineNumber;
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith('#')) continue;
        const qsizetype eq = line.indexOf('=');
        if (eq < 0) return QStringLiteral("%1:%2: expected key = value").arg(path).arg(lineNumber);
        const QString error = Apply(line.left(eq).trimmed(), line.mid(eq + 1).trimmed(), s);
        if (!error.isEmpty())
            return QStringLiteral("%1:%2: %3").arg(path).arg(lineNumber).arg(error);
    }
    return {};
}

}  // namespace

// arguments[0] is the program name and is skipped.
QString ParseSettings(const QStringList& arguments, ServerSettings* settings) {
    // Flags override the file wherever they stand, so the file is read first.
    QList<QPair<QString, QString>> flags;
    // This first pass only collects pairs. An argument that does not start with "--" is refused,
    // whatever its position.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        if (!arg.startsWith("--")) return QStringLiteral("unexpected argument %1").arg(arg);
        QString key = arg.mid(2);
        QString value;
        const qsizetype eq = key.indexOf('=');
        // "--key=value" splits at the first '='. Otherwise the next argument is taken as the value
        // even if it starts with "--", so "--port --bind" tries the port "--bind" and fails.
        if (eq >= 0) {
            value = key.mid(eq + 1);
            key = key.left(eq);
        } else {
            if (i + 1 >= arguments.size()) return QStringLiteral("missing value for --%1").arg(key);
            value = arguments[++i];
        }
        flags.append({key, value});
    }
    // Config files are read in the order given, so a later file overrides an earlier one.
    for (const auto& [key, value] : flags) {
        if (key == "config") {
            const QString error = ReadFile(value, settings);
            if (!error.isEmpty()) return error;
        }
    }
    // The flags are applied in order, so a repeated flag keeps its last value.
    for (const auto& [key, value] : flags) {
        if (key == "config") continue;
        const QString error = Apply(key, value, settings);
        if (!error.isEmpty()) return error;
    }
    // Zero means "derive it", so an explicit minimum-gold of 0 is replaced as well. With
    // base-stake 100 the minimum becomes 2000. The largest stake, 1e9, gives 2e10, which fits
    // easily.
    if (settings->table.minimumGold == 0)
        settings->table.minimumGold = settings->table.baseStake * 20;
    return {};
}

// Lists the three ways to run the program: serving, copying a store, and setting a password.
QString SettingsUsage() {
    return QStringLiteral(
        "usage: pellora-server --secret-file FILE [--create-secret yes] [--config FILE] [--port N]\n"
        "  [--bind ADDR]\n"
        "  [--store FILE.db | --store postgresql://USER@HOST:PORT/DB] [--import-json FILE.json] "
        "[--base-stake N] [--turn-seconds N] [--timeout-limit N]\n"
        "  [--grace-ms N] [--idle-ms N] [--bot-wait-ms N] [--bot-play-ms N] [--deal-pause-ms N]\n"
        "  [--bot-level 新手|普通|高手 (novice|normal|expert)]\n"
        "  [--ready-ms N] [--login-ms N] [--max-connections N] [--max-per-address N]\n"
        "  [--refusals-per-minute N] [--key-lifetime SECONDS] [--chat-per-second N]\n"
        "  [--watchers-per-table N]\n"
        "  [--logins-per-minute N] [--address-logins-per-minute N] [--logins-per-key N]\n"
        "  [--seed N] [--start-gold N] [--minimum-gold N] [--page-url URL]\n"
        "  [--metrics-port N] [--metrics-bind ADDR]\n"
        "  [--lobby-port N [--tls-cert FILE --tls-key FILE] [--tables FIRST-LAST]\n"
        "   [--public-host HOST] [--lobby-max-connections N] [--lobby-max-per-address N]]\n"
        "or: pellora-server --store FILE.db --backup NEW_FILE.db   (copies a store in use)\n"
        "or: pellora-server --store STORE --set-password ACCOUNT --password-file FILE\n");
}

}  // namespace pellora::server
