#include "seat.h"

#include <QFile>

namespace pellora::lobby {

QString ClientCommandLine(const Seat& seat, const QByteArray& key, const LobbyLook& look) {
    const QString caption =
        seat.tableCaption.isEmpty() ? QStringLiteral("第%1桌").arg(seat.table) : seat.tableCaption;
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
    for (const QString& f : fields) line += f + QLatin1Char('$');
    return line;
}

bool ParseServer(const QString& text, QString* host, quint16* port) {
    const int colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0) return false;
    bool ok = false;
    const uint p = text.mid(colon + 1).toUInt(&ok);
    if (!ok || p == 0 || p > 65535) return false;
    *host = text.left(colon);
    *port = static_cast<quint16>(p);
    return true;
}

QByteArray ReadSecret(const QString& path, QString* error) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the secret file %1").arg(path);
        return {};
    }
    // An editor's final newline is not part of the secret.
    const QByteArray secret = f.readAll().trimmed();
    if (secret.isEmpty()) *error = QStringLiteral("the secret file %1 is empty").arg(path);
    return secret;
}

std::optional<Options> ParseOptions(const QStringList& args, QString* error) {
    Options o;
    auto need = [&](int& i, int count) {
        if (i + count >= args.size()) {
            *error = QStringLiteral("%1 needs %2 value(s)").arg(args[i]).arg(count);
            return false;
        }
        return true;
    };
    auto number = [&](const QString& text, const QString& what, int* out) {
        bool ok = false;
        *out = text.toInt(&ok);
        if (!ok) *error = QStringLiteral("%1 is not a number: %2").arg(what, text);
        return ok;
    };
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--headless")) {
            o.headless = true;
        } else if (a == QLatin1String("--auto-seat")) {
            o.autoSeat = true;
        } else if (a == QLatin1String("--server")) {
            if (!need(i, 1)) return std::nullopt;
            if (!ParseServer(args[++i], &o.seat.host, &o.seat.port)) {
                *error = QStringLiteral("--server needs HOST:PORT, not %1").arg(args[i]);
                return std::nullopt;
            }
        } else if (a == QLatin1String("--account")) {
            if (!need(i, 1)) return std::nullopt;
            o.seat.account = args[++i];
        } else if (a == QLatin1String("--table")) {
            if (!need(i, 1) || !number(args[i + 1], a, &o.seat.table)) return std::nullopt;
            ++i;
        } else if (a == QLatin1String("--seat")) {
            if (!need(i, 1) || !number(args[i + 1], a, &o.seat.seat)) return std::nullopt;
            ++i;
            if (o.seat.seat < 0 || o.seat.seat > 3) {
                *error = QStringLiteral("--seat must be 0 to 3");
                return std::nullopt;
            }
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
        } else if (a == QLatin1String("--client")) {
            if (!need(i, 1)) return std::nullopt;
            o.client = args[++i];
        } else if (a == QLatin1String("--key-lifetime")) {
            int s = 0;
            if (!need(i, 1) || !number(args[i + 1], a, &s)) return std::nullopt;
            ++i;
            o.keyLifetimeSeconds = s;
        } else if (a == QLatin1String("--send-after-ms")) {
            int ms = 0;
            int msg = 0;
            if (!need(i, 2) || !number(args[i + 1], a, &ms) || !number(args[i + 2], a, &msg)) {
                return std::nullopt;
            }
            i += 2;
            o.sends.push_back({ms, static_cast<quint32>(msg)});
        } else {
            *error = QStringLiteral("unknown option %1").arg(a);
            return std::nullopt;
        }
    }
    return o;
}

}  // namespace pellora::lobby
