/*
 * Builds the client's "$"-separated command line from a Seat and a LobbyLook, and turns the
 * lobby's arguments into Options. ParseOptions walks the arguments once, using
 * ParseServerList/ParseServer, NormalizeFingerprint and range-checked numbers. It then rejects
 * option combinations that do not fit together and checks every server host and text field with
 * FieldProblem, so that ClientCommandLine can later join them without a stray separator. Finally
 * it picks the table's server with ServerForTable. ReadSecret and ReadPasswordFile load the files
 * the options name and report failure through an error string and an empty result.
 */
#include "seat.h"

#include <QFile>

#include <algorithm>
#include <cstdint>

namespace pellora::lobby {

QString ClientCommandLine(const Seat& seat, const QByteArray& key, const LobbyLook& look) {
    // With no caption given, the table number fills the template, so table 7 puts 7 in place of
    // %1.
    const QString caption =
        seat.tableCaption.isEmpty() ? QStringLiteral("第%1桌").arg(seat.table) : seat.tableCaption;
    // Custom when the title differs from the standard one or a caption is set; then the last three
    // fields are 1, the title, and the caption falling back to the title, e.g. title "Foo" with no
    // caption ends in "1$Foo$Foo$".
    const bool custom = look.Custom();
    const QStringList fields = {
        seat.account,
        QString::fromLatin1(key),
        seat.host,
        QString::number(seat.port),
        caption,
        QStringLiteral("0"),  // direct connection: no proxy host, port, user or password
        QString(),
        QStringLiteral("0"),
        QString(),
        QString(),
        custom ? QStringLiteral("1") : QStringLiteral("0"),
        custom ? look.title : QString(),
        custom ? (look.caption.isEmpty() ? look.title : look.caption) : QString(),
    };
    QString line;
    // Every field, the last included, is followed by "$", so 13 fields give 13 separators and an
    // empty field still leaves its "$"; a "$" inside a field would shift every later field, which
    // FieldProblem rules out beforehand.
    for (const QString& f : fields) line += f + QLatin1Char('$');
    // The spectator number follows the final "$" with no separator of its own, e.g. spectator 2
    // ends the line in "$2".
    if (seat.spectator) line += QString::number(*seat.spectator);
    return line;
}

namespace {

// True for any "$" or any character of Unicode category Other_Control, such as a tab or a newline.
bool BreaksTheLine(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar ch) {
        return ch == QLatin1Char('$') || ch.category() == QChar::Other_Control;
    });
}

}  // namespace

QString FieldProblem(const Seat& seat, const LobbyLook& look) {
    // Entries hold references into seat and look, so the array is only valid during this call; the
    // option name serves only the error message.
    const struct {
        const char* option;
        const QString& value;
    } fields[] = {
        {"--account", seat.account},
        {"--server", seat.host},
        {"--table-caption", seat.tableCaption},
        {"--title", look.title},
        {"--caption", look.caption},
    };
    // Fields are checked in array order and only the first offender is reported; the port is a
    // number and needs no check.
    for (const auto& f : fields) {
        if (BreaksTheLine(f.value)) {
            return QStringLiteral(
                       "%1 must not contain \"$\" or control characters: the client's "
                       "command line ends a field at every \"$\"")
                .arg(QLatin1String(f.option));
        }
    }
    return {};
}

bool ParseServer(const QString& text, QString* host, quint16* port) {
    // The last colon splits, so the host may itself contain colons: "::1:4600" gives host "::1"
    // and port 4600. colon <= 0 rejects both a missing colon (-1) and an empty host (":4600" gives
    // 0).
    const int colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0) return false;
    bool ok = false;
    // An empty or non-numeric port such as "host:" fails toUInt; port 0 is refused as well.
    const uint p = text.mid(colon + 1).toUInt(&ok);
    if (!ok || p == 0 || p > 65535) return false;
    *host = text.left(colon);
    *port = static_cast<quint16>(p);
    return true;
}

bool ParseServerList(const QString& text, std::vector<ServerAddress>* servers, QString* error) {
    // Each comma-separated entry is trimmed; an empty entry, e.g. after a trailing comma, has no
    // colon and fails. Entries parsed before a failing one stay appended to *servers.
    for (const QString& entry : text.split(QLatin1Char(','))) {
        ServerAddress a;
        if (!ParseServer(entry.trimmed(), &a.host, &a.port)) {
            *error = QStringLiteral("--server needs HOST:PORT, not %1").arg(entry);
            return false;
        }
        // Counted before the push and including entries already in *servers, so the 257th server
        // in total fails.
        if (static_cast<int>(servers->size()) >= kMostServers) {
            *error = QStringLiteral("--server: at most %1 servers").arg(kMostServers);
            return false;
        }
        servers->push_back(a);
    }
    return true;
}

const ServerAddress& ServerForTable(const std::vector<ServerAddress>& servers, int table) {
    const auto n = static_cast<std::int64_t>(servers.size());
    // The arithmetic is 64-bit so table - 1 cannot overflow, and the double modulo keeps the index
    // in range for any table: with 3 servers, table 1 → 0, table 4 → 0, table 0 → (-1 % 3 + 3) % 3
    // = 2.
    return servers[static_cast<std::size_t>(((std::int64_t{table} - 1) % n + n) % n)];
}

QByteArray ReadSecret(const QString& path, QString* error) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the secret file %1").arg(path);
        return {};
    }
    // An editor's final newline is not part of the secret.
    const QByteArray secret = f.readAll().trimmed();
    // An empty secret sets the error but still returns the empty array, so callers see an empty
    // result on both failures.
    if (secret.isEmpty()) *error = QStringLiteral("the secret file %1 is empty").arg(path);
    return secret;
}

QByteArray ReadPasswordFile(const QString& path, QString* error) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the password file %1").arg(path);
        return {};
    }
    // Passwords are at most 128 bytes; a longer first line is no password of ours, and a
    // device or a huge file must not be read whole.
    QByteArray line = f.readLine(1024);
    while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
    if (line.isEmpty()) {
        *error =
            QStringLiteral("the password file %1 holds no password on its first line").arg(path);
        return {};
    }
    // The limit counts bytes of the file, not characters; a line cut off by the read bound still
    // exceeds 128 and is refused here.
    if (line.size() > 128) {
        *error = QStringLiteral("the password in %1 is longer than 128 bytes").arg(path);
        return {};
    }
    return line;
}

bool IsAccountName(const QString& account) {
    // Because only ASCII characters pass below, the UTF-16 size equals the character count.
    if (account.isEmpty() || account.size() > 16) return false;
    return std::all_of(account.begin(), account.end(), [](QChar ch) {
        const char16_t c = ch.unicode();
        // Only ASCII letters, digits, "_", "." and "-" pass; any other character, non-ASCII
        // letters included, fails the name.
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
               c == u'_' || c == u'.' || c == u'-';
    });
}

QString NormalizeFingerprint(const QString& text) {
    // Case and colons are dropped, so "AB:CD:…" and "abcd…" agree: 32 pairs with 31 colons give 95
    // characters, then 64. Spaces or other separators remain and fail the checks below.
    QString hex = text.trimmed().toLower();
    hex.remove(QLatin1Char(':'));
    if (hex.size() != 64) return {};
    const bool allHex = std::all_of(hex.begin(), hex.end(), [](QChar ch) {
        return (ch >= QLatin1Char('0') && ch <= QLatin1Char('9')) ||
               (ch >= QLatin1Char('a') && ch <= QLatin1Char('f'));
    });
    return allHex ? hex : QString();
}

std::optional<Options> ParseOptions(const QStringList& args, QString* error) {
    Options o;
    bool tableGiven = false;
    bool seatGiven = false;
    bool list = false;
    bool quick = false;
    bool watch = false;
    // Checks that count values follow index i without moving i: with 3 arguments and --table at i
    // = 2, 2 + 1 >= 3 fails.
    auto need = [&](int& i, int count) {
        if (i + count >= args.size()) {
            *error = QStringLiteral("%1 needs %2 value(s)").arg(args[i]).arg(count);
            return false;
        }
        return true;
    };
    // Decimal, inclusive range; *out is written even when the text is refused.
    auto number = [&](const QString& text, const QString& what, qint64 min, qint64 max,
                      qint64* out) {
        bool ok = false;
        *out = text.toLongLong(&ok);
        if (!ok || *out < min || *out > max) {
            *error = QStringLiteral("%1 takes a whole number from %2 to %3, not %4")
                         .arg(what)
                         .arg(min)
                         .arg(max)
                         .arg(text);
            return false;
        }
        return true;
    };
    // A repeated option overrides its earlier value, except --server and --send-after-ms, which
    // accumulate.
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        qint64 v = 0;
        if (a == QLatin1String("--headless")) {
            o.headless = true;
        } else if (a == QLatin1String("--auto-seat")) {
            o.autoSeat = true;
        } else if (a == QLatin1String("--server")) {
            if (!need(i, 1) || !ParseServerList(args[++i], &o.servers, error)) return std::nullopt;
        } else if (a == QLatin1String("--account")) {
            if (!need(i, 1)) return std::nullopt;
            o.seat.account = args[++i];
        } else if (a == QLatin1String("--table")) {
            // The seat key names the table in decimal digits.
            if (!need(i, 1) || !number(args[i + 1], a, 1, 0x7FFFFFFF, &v)) return std::nullopt;
            ++i;
            o.seat.table = static_cast<int>(v);
            tableGiven = true;
        } else if (a == QLatin1String("--watch")) {
            // --watch and --table both write seat.table and the later one wins; only the watch
            // flag tells them apart in the checks below.
            if (!need(i, 1) || !number(args[i + 1], a, 1, 0x7FFFFFFF, &v)) return std::nullopt;
            ++i;
            o.seat.table = static_cast<int>(v);
            watch = true;
        } else if (a == QLatin1String("--seat")) {
            if (!need(i, 1) || !number(args[i + 1], a, 0, 3, &v)) return std::nullopt;
            ++i;
            o.seat.seat = static_cast<int>(v);
            seatGiven = true;
        } else if (a == QLatin1String("--table-caption")) {
            if (!need(i, 1)) return std::nullopt;
            o.seat.tableCaption = args[++i];
        } else if (a == QLatin1String("--title")) {
            if (!need(i, 1)) return std::nullopt;
            o.look.title = args[++i];
        } else if (a == QLatin1String("--caption")) {
            if (!need(i, 1)) return std::nullopt;
            o.look.caption = args[++i];
        } else if (a == QLatin1String("--secret-file")) {
            if (!need(i, 1)) return std::nullopt;
            o.secretFile = args[++i];
        } else if (a == QLatin1String("--password-file")) {
            if (!need(i, 1)) return std::nullopt;
            o.passwordFile = args[++i];
        } else if (a == QLatin1String("--password")) {
            // Every user can read every process's arguments.
            *error = QStringLiteral(
                "--password is not accepted: a command line is visible to every user; put the "
                "password on the first line of a file and give --password-file");
            return std::nullopt;
        } else if (a == QLatin1String("--sign-up")) {
            o.signUp = true;
        } else if (a == QLatin1String("--trust-fingerprint")) {
            if (!need(i, 1)) return std::nullopt;
            o.trustFingerprint = NormalizeFingerprint(args[++i]);
            if (o.trustFingerprint.isEmpty()) {
                *error = QStringLiteral("--trust-fingerprint takes the 64 hex digits of a SHA-256");
                return std::nullopt;
            }
        } else if (a == QLatin1String("--ca-file")) {
            if (!need(i, 1)) return std::nullopt;
            o.caFile = args[++i];
        } else if (a == QLatin1String("--list")) {
            list = true;
        } else if (a == QLatin1String("--quick")) {
            quick = true;
        } else if (a == QLatin1String("--client")) {
            if (!need(i, 1)) return std::nullopt;
            o.client = args[++i];
        } else if (a == QLatin1String("--key-lifetime")) {
            if (!need(i, 1) || !number(args[i + 1], a, 10, 3600, &v)) return std::nullopt;
            ++i;
            o.keyLifetimeSeconds = v;
        } else if (a == QLatin1String("--send-after-ms")) {
            qint64 ms = 0;
            qint64 msg = 0;
            // The delay runs from 0 to 86400000 ms, one day, which fits in int; the message runs
            // up to 0xFFFFFFFF, which fits in quint32.
            if (!need(i, 2) || !number(args[i + 1], a, 0, 86400000, &ms) ||
                !number(args[i + 2], a, 0, 0xFFFFFFFFll, &msg)) {
                return std::nullopt;
            }
            i += 2;
            o.sends.push_back({static_cast<int>(ms), static_cast<quint32>(msg)});
        } else {
            *error = QStringLiteral("unknown option %1").arg(a);
            return std::nullopt;
        }
    }
    // These options only make sense when signing in at an endpoint, so any of them together with a
    // secret file is refused.
    const bool signsIn = !o.passwordFile.isEmpty() || o.signUp || !o.trustFingerprint.isEmpty() ||
                         !o.caFile.isEmpty() || list || quick || watch;
    if (!o.secretFile.isEmpty() && signsIn) {
        *error = QStringLiteral(
            "--secret-file signs seat keys for operators' tools; it does not go with "
            "--password-file, --sign-up, --trust-fingerprint, --ca-file, --list, --quick or "
            "--watch");
        return std::nullopt;
    }
    if (!o.trustFingerprint.isEmpty() && !o.caFile.isEmpty()) {
        *error = QStringLiteral("give --trust-fingerprint or --ca-file, not both");
        return std::nullopt;
    }
    // At most one action; --table and --seat count together as one, so "--table 3 --seat 1" passes
    // but "--table 3 --list" fails.
    if (int(list) + int(quick) + int(watch) + int(tableGiven || seatGiven) > 1) {
        *error = QStringLiteral("choose one of --list, --table T --seat S, --quick and --watch T");
        return std::nullopt;
    }
    if (UsesEndpoint(o)) {
        // Left as None when a secret file is given; since at most one flag is set, the order of
        // the tests picks nothing by precedence.
        o.action = list                      ? EndpointAction::List
                   : quick                   ? EndpointAction::Quick
                   : watch                   ? EndpointAction::Watch
                   : tableGiven || seatGiven ? EndpointAction::Sit
                                             : EndpointAction::None;
    }
    // A headless sign-in needs exactly one server, a valid account, a password file and an action,
    // checked in that order with only the first gap reported; a Sit needs both --table and --seat,
    // so "--table 5" alone fails.
    if (o.headless && UsesEndpoint(o)) {
        QString missing;
        if (o.servers.size() != 1) {
            missing = QStringLiteral("--server HOST:PORT, the one lobby endpoint to sign in at");
        } else if (!IsAccountName(o.seat.account)) {
            missing = QStringLiteral("--account NAME, 1 to 16 of A-Z a-z 0-9 _ . -");
        } else if (o.passwordFile.isEmpty()) {
            missing = QStringLiteral("--password-file FILE (or --secret-file, for operators)");
        } else if (o.action == EndpointAction::None ||
                   (o.action == EndpointAction::Sit && !(tableGiven && seatGiven))) {
            missing = QStringLiteral("one of --list, --table T --seat S, --quick and --watch T");
        }
        if (!missing.isEmpty()) {
            *error = QStringLiteral("--headless needs %1").arg(missing);
            return std::nullopt;
        }
    }
    // Every server of the list may be the one a table is played at.
    for (std::size_t i = 0; i == 0 || i < o.servers.size(); ++i) {
        if (i < o.servers.size()) o.seat.host = o.servers[i].host;
        if (const QString problem = FieldProblem(o.seat, o.look); !problem.isEmpty()) {
            *error = problem;
            return std::nullopt;
        }
    }
    // Replaces the last host the loop left behind with the table's server: with 2 servers, table 5
    // gives (5 - 1) mod 2 = 0, the first server. Without servers the host keeps its default and
    // the port stays 0.
    if (!o.servers.empty()) {
        const ServerAddress& server = ServerForTable(o.servers, o.seat.table);
        o.seat.host = server.host;
        o.seat.port = server.port;
    }
    return o;
}

}  // namespace pellora::lobby
