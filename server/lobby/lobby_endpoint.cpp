/*
 * Runs the lobby over secure WebSockets: it admits connections within total and per-address
 * limits, rations each one's requests, takes sign-ins, then answers sit, leave and watch with seat
 * grants and signed keys. Each connection is a Session in m_sessions under an integer id, which
 * handlers capture and look up again, since a session may be forgotten between events. Grants sit
 * in the shared GrantBook and, with a shared store, are decided through SharedDirectory, whose
 * answers are posted back to this thread. Publish sends a table only when its shown view changed;
 * a one-second timer expires grants, pings and closes late connections.
 */
#include "lobby/lobby_endpoint.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSslConfiguration>
#include <QWebSocket>
#include <QWebSocketServer>
#include <algorithm>

#include "lobby/passwords.h"
#include "lobby/shared_directory.h"
#include "lobby/worker_pool.h"
#include "net/server.h"
#include "seat_key.h"

namespace pellora::server {
namespace {

// Caps both a single frame and a whole message, so one request is held to 4 KiB.
constexpr quint64 kMaxFrameBytes = 4096;
// Token bucket per connection: it refills at 10 requests a second and saves up to 20; see
// TakeCredit.
constexpr double kRequestsPerSecond = 10;
constexpr double kRequestBurst = 20;
// A connection that has not signed in within 30 s is closed by OnHousekeeping.
constexpr qint64 kSignInMs = 30000;
// A ping goes out every 30 s; 60 s without a pong, two ping intervals, closes the connection.
constexpr qint64 kPingEveryMs = 30000;
constexpr qint64 kPongWithinMs = 60000;
constexpr int kTlsHandshakeMs = 10000;
// Limits handed to the counters built in the constructor: 5 failed sign-ins per account and 20 per
// address within 15 minutes (900000 ms), and 5 sign-ups per address per hour; housekeeping prunes
// them each minute.
constexpr int kFailuresPerAccount = 5;
constexpr int kFailuresPerAddress = 20;
constexpr qint64 kFailureWindowMs = 15 * 60 * 1000;
constexpr int kSignUpsPerAddress = 5;
constexpr qint64 kSignUpWindowMs = 60 * 60 * 1000;
// A lobby that stopped reading: its list changes would pile up in memory without end.
constexpr qint64 kMaxUnsentBytes = 1 << 20;
// Password checks waiting for a thread; beyond this a sign-in is told to come back later.
constexpr std::size_t kMaxQueuedChecks = 256;
constexpr int kCheckThreads = 2;
// Password checks are meant to be slow; they yield the cores to the tables and the lobby.
constexpr int kCheckNice = 10;
// How long a closing peer has to answer the close handshake before its socket is aborted.
constexpr int kCloseGraceMs = 2000;

QString PlainAddress(const QHostAddress& address) {
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : address.toString();
}

// An "id" member as the protocol allows it: absent (Undefined), or a whole number 0..2^31-1.
bool ReadId(const QJsonObject& request, QJsonValue* id) {
    const QJsonValue v = request.value(QStringLiteral("id"));
    if (v.isUndefined()) {
        *id = QJsonValue::Undefined;
        return true;
    }
    if (!v.isDouble()) return false;
    const double d = v.toDouble();
    // JSON numbers arrive as doubles. The range test runs before the cast, so no out-of-range
    // value reaches it, and the round trip through qint64 rejects fractions: 7 is accepted, 7.5
    // and -1 are not.
    if (d < 0 || d > 2147483647.0 || d != static_cast<double>(static_cast<qint64>(d))) return false;
    *id = static_cast<qint64>(d);
    return true;
}

// Same rules as ReadId for a required member in [min, max]; an absent, non-numeric or fractional
// value returns false and leaves *out unchanged.
bool ReadInt(const QJsonObject& request, const char* name, int min, int max, int* out) {
    const QJsonValue v = request.value(QLatin1String(name));
    if (!v.isDouble()) return false;
    const double d = v.toDouble();
    if (d < min || d > max || d != static_cast<double>(static_cast<qint64>(d))) return false;
    *out = static_cast<int>(d);
    return true;
}

}  // namespace

LobbyEndpoint::LobbyEndpoint(LobbyConfig config, CredentialStore& credentials, GrantBook& grants,
                             AccountBridge bridge)
    : m_config(std::move(config)),
      m_credentials(credentials),
      m_grants(grants),
      m_bridge(std::move(bridge)),
      m_failedByAccount(kFailuresPerAccount, kFailureWindowMs),
      m_failedByAddress(kFailuresPerAddress, kFailureWindowMs),
      m_signUpsByAddress(kSignUpsPerAddress, kSignUpWindowMs) {
    // Every table this server runs is listed from the start as an empty view at this server's
    // address, before the table reports anything.
    for (int t = m_config.settings.firstTable; t <= m_config.settings.lastTable; ++t) {
        TableView view;
        view.table = t;
        view.server = m_config.server;
        m_tables[t] = view;
    }
}

LobbyEndpoint::~LobbyEndpoint() {
    // The pool's threads post back to this object: they end before it does.
    m_pool.reset();
    m_shared.reset();
}

qint64 LobbyEndpoint::NowMs() const {
    return QDateTime::currentMSecsSinceEpoch();
}

bool LobbyEndpoint::Start(QString* error) {
    // libpq-free setup of libsodium must succeed before the hash below can be made.
    if (!InitPasswords()) {
        *error = QStringLiteral("libsodium cannot be initialised");
        return false;
    }
    m_dummyHash = HashPassword("not a password of anyone");
    m_pool = std::make_unique<WorkerPool>(kCheckThreads, kMaxQueuedChecks, kCheckNice);
    if (!m_config.sharedStore.empty()) {
        m_shared = std::make_unique<SharedDirectory>(m_config.sharedStore);
        std::vector<TableView> tables;
        std::vector<Grant> grants;
        std::string sharedError;
        // Open loads what the other servers have published: their tables and the grants in force.
        if (!m_shared->Open(QDateTime::currentSecsSinceEpoch(), &tables, &grants, &sharedError)) {
            *error = QString::fromStdString(sharedError);
            return false;
        }
        for (const TableView& view : tables) {
            // Only other servers' tables are taken; this server's own keep the empty views from
            // the constructor, and numbers below 1 are ignored.
            if (!Own(view.table) && view.table > 0) m_tables[view.table] = view;
        }
        for (const Grant& grant : grants) m_grants.Put(grant);
        // Notices go to HandleNotice, which updates the same tables and grants that were loaded
        // above.
        m_shared->onNotice = [this](const QJsonObject& notice) { HandleNotice(notice); };
        m_shared->onFailure = [](const std::string& why) {
            LogInfo("lobby: the shared directory stopped following the other servers: " + why);
        };
        // A server starting afresh has nobody at its tables, whatever an earlier run left.
        for (int t = m_config.settings.firstTable; t <= m_config.settings.lastTable; ++t)
            m_shared->Publish(m_tables[t]);
    }
    m_server = new QWebSocketServer(QStringLiteral("pellora"), QWebSocketServer::SecureMode, this);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(m_config.tls.certificate);
    tls.setPrivateKey(m_config.tls.key);
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    // Clients are not asked for certificates; they identify themselves by signing in.
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    m_server->setSslConfiguration(tls);
    m_server->setHandshakeTimeout(kTlsHandshakeMs);
    const QHostAddress address(m_config.bind);
    // An empty or unparsable bind address gives a null QHostAddress, and the server then listens
    // on all interfaces.
    if (!m_server->listen(address.isNull() ? QHostAddress::Any : address,
                          static_cast<quint16>(m_config.settings.port))) {
        *error = QStringLiteral("lobby: cannot listen: %1").arg(m_server->errorString());
        return false;
    }
    // Read back from the server, so a configured port of 0 yields the port the system chose.
    m_port = m_server->serverPort();
    connect(m_server, &QWebSocketServer::newConnection, this, &LobbyEndpoint::OnNewConnection);
    m_housekeeping = new QTimer(this);
    connect(m_housekeeping, &QTimer::timeout, this, &LobbyEndpoint::OnHousekeeping);
    // Its period matters: the once-a-minute pruning test in OnHousekeeping assumes one tick per
    // second.
    m_housekeeping->start(1000);
    return true;
}

void LobbyEndpoint::Stop() {
    // Everything is taken down here, on this thread: a socket that goes on the way out hands
    // its own pieces to deleteLater, and only this thread's loop would ever carry that out.
    delete m_housekeeping;
    m_housekeeping = nullptr;
    // Each socket is disconnected from this object before abort, so its disconnected signal no
    // longer reaches Forget while the sessions are torn down.
    for (auto& [id, s] : m_sessions) {
        s.socket->disconnect(this);
        s.socket->abort();
        delete s.socket;
    }
    m_sessions.clear();
    m_perAddress.clear();
    if (m_server != nullptr) m_server->close();
    delete m_server;
    m_server = nullptr;
    m_pool.reset();
    m_shared.reset();
    // Carries out the deleteLater calls already posted, such as those from Forget, before Stop
    // returns.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void LobbyEndpoint::OnNewConnection() {
    while (m_server->hasPendingConnections()) {
        QWebSocket* socket = m_server->nextPendingConnection();
        const QString address = PlainAddress(socket->peerAddress());
        // Refused when the total or this address's count is at its limit; m_perAddress rises only
        // for accepted connections and falls in Forget.
        if (static_cast<int>(m_sessions.size()) >= m_config.settings.maxConnections ||
            m_perAddress.value(address) >= m_config.settings.maxPerAddress) {
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated,
                          QStringLiteral("too many connections"));
            // The refused socket is not made a child of this object; it is aborted after the grace
            // period and deletes itself once disconnected.
            QTimer::singleShot(kCloseGraceMs, socket, &QWebSocket::abort);
            connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
            continue;
        }
        // Accepted sockets become children of this object, so they go with it.
        socket->setParent(this);
        socket->setMaxAllowedIncomingFrameSize(kMaxFrameBytes);
        socket->setMaxAllowedIncomingMessageSize(kMaxFrameBytes);
        const int id = m_nextSession++;
        Session& s = m_sessions[id];
        s.id = id;
        s.socket = socket;
        s.address = address;
        // All of the session's clocks start at the moment of connection, and its bucket starts
        // full at 20 credits.
        s.openedAt = s.lastPong = s.lastPing = s.creditAt = NowMs();
        s.credit = kRequestBurst;
        ++m_perAddress[address];
        // Handlers capture the id rather than the Session and look it up each time, because the
        // entry may have been erased.
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, id](const QString& text) { OnText(id, text); });
        // Any binary frame is answered with an error and the connection is closed.
        connect(socket, &QWebSocket::binaryMessageReceived, this, [this, id](const QByteArray&) {
            auto it = m_sessions.find(id);
            if (it == m_sessions.end()) return;
            SendError(it->second, QStringLiteral("bad_request"),
                      QStringLiteral("binary frames are not part of the protocol"));
            Close(it->second, QWebSocketProtocol::CloseCodePolicyViolated,
                  QStringLiteral("bad request"));
        });
        connect(socket, &QWebSocket::pong, this, [this, id](quint64, const QByteArray&) {
            auto it = m_sessions.find(id);
            if (it != m_sessions.end()) it->second.lastPong = NowMs();
        });
        connect(socket, &QWebSocket::disconnected, this, [this, id] { Forget(id); });
        Send(s,
             QJsonObject{{"type", "welcome"}, {"version", kVersion}, {"server", m_config.server}});
    }
}

void LobbyEndpoint::Forget(int id) {
    auto it = m_sessions.find(id);
    if (it == m_sessions.end()) return;
    // A socket can close in the middle of a send (a write that fails, an abort), with the
    // session still in use up the stack: it is marked now and forgotten on the next turn.
    it->second.closing = true;
    QMetaObject::invokeMethod(
        this,
        [this, id] {
            auto gone = m_sessions.find(id);
            if (gone == m_sessions.end()) return;
            auto count = m_perAddress.find(gone->second.address);
            // The address count drops by one and its entry is removed at zero, which frees that
            // address's slot.
            if (count != m_perAddress.end() && --count.value() <= 0) m_perAddress.erase(count);
            // The socket is deleted on a later turn of the event loop, after its session entry is
            // gone.
            gone->second.socket->deleteLater();
            m_sessions.erase(gone);
        },
        Qt::QueuedConnection);
}

void LobbyEndpoint::Close(Session& s, int code, const QString& why) {
    // Only the first close of a session sends a close frame and arms the abort timer; later calls
    // return here.
    if (s.closing) return;
    s.closing = true;
    s.socket->close(static_cast<QWebSocketProtocol::CloseCode>(code), why);
    // A peer that never answers the close is not waited for.
    QTimer::singleShot(kCloseGraceMs, s.socket, &QWebSocket::abort);
}

void LobbyEndpoint::Send(Session& s, const QJsonObject& message) {
    if (s.closing) return;
    // More than 1 MiB (1048576 bytes) still waiting to go out means the peer stopped reading; the
    // connection is cut at once instead of closed with a handshake.
    if (s.socket->bytesToWrite() > kMaxUnsentBytes) {
        LogInfo("lobby: connection from " + s.address.toStdString() +
                " dropped: it does not read what it is sent");
        s.closing = true;
        s.socket->abort();
        return;
    }
    s.socket->sendTextMessage(
        QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
}

void LobbyEndpoint::SendError(Session& s, const QString& code, const QString& message,
                              const QJsonValue& id) {
    QJsonObject error{{"type", "error"}, {"code", code}, {"message", message}};
    // The request's id is echoed only when the request had one, so the client can match the reply.
    if (!id.isUndefined()) error.insert(QStringLiteral("id"), id);
    Send(s, error);
}

bool LobbyEndpoint::TakeCredit(Session& s, qint64 now) {
    // Refill is proportional to elapsed time, 10 credits per 1000 ms, capped at 20. Example: 0.5
    // credits left and 150 ms later gives 2.0; one is taken, leaving 1.0.
    s.credit = std::min(kRequestBurst, s.credit + static_cast<double>(now - s.creditAt) *
                                                      kRequestsPerSecond / 1000.0);
    s.creditAt = now;
    if (s.credit < 1) return false;
    s.credit -= 1;
    return true;
}

void LobbyEndpoint::OnText(int id, const QString& text) {
    auto it = m_sessions.find(id);
    if (it == m_sessions.end() || it->second.closing) return;
    Session& s = it->second;
    const auto badRequest = [&](const QString& why) {
        SendError(s, QStringLiteral("bad_request"), why);
        Close(s, QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("bad request"));
    };
    // Credit is taken before the text is parsed, so malformed floods count against the same
    // budget. The first refusal only warns; since the warning flag is never cleared, any later
    // refusal closes the connection.
    if (!TakeCredit(s, NowMs())) {
        SendError(s, QStringLiteral("too_fast"), QStringLiteral("too many requests"));
        if (s.warnedTooFast) {
            Close(s, QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("too fast"));
        }
        s.warnedTooFast = true;
        return;
    }
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        badRequest(QStringLiteral("not a JSON object"));
        return;
    }
    const QJsonObject request = doc.object();
    const QJsonValue type = request.value(QStringLiteral("type"));
    QJsonValue requestId;
    if (!type.isString() || !ReadId(request, &requestId)) {
        badRequest(QStringLiteral("a message needs a string \"type\" and a whole-number \"id\""));
        return;
    }
    const QString kind = type.toString();
    if (kind == QLatin1String("sign_in") || kind == QLatin1String("sign_up")) {
        // A second sign-in is refused while the session is signed in or its password check is
        // still running.
        if (!s.account.isEmpty() || s.checking) {
            badRequest(QStringLiteral("already signed in, or signing in"));
            return;
        }
        HandleSignIn(s, request, kind == QLatin1String("sign_up"));
        return;
    }
    // Every other request needs a signed-in account.
    if (s.account.isEmpty()) {
        badRequest(QStringLiteral("sign in first"));
        return;
    }
    if (kind == QLatin1String("sit")) {
        HandleSit(s, request);
    } else if (kind == QLatin1String("leave")) {
        HandleLeave(s, request);
    } else if (kind == QLatin1String("watch")) {
        HandleWatch(s, request, requestId);
    } else {
        SendError(s, QStringLiteral("unsupported"), QStringLiteral("unknown request type"),
                  requestId);
    }
}

void LobbyEndpoint::SendTables(Session& s) {
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QJsonArray list;
    // Each table is sent with its live grants laid over it; grant times are Unix seconds, unlike
    // the sessions' millisecond clocks.
    for (const auto& [number, view] : m_tables) list.append(TableJson(m_grants.Shown(view, now)));
    Send(s, QJsonObject{{"type", "tables"}, {"tables", list}});
}

void LobbyEndpoint::HandleSit(Session& s, const QJsonObject& request) {
    QJsonValue requestId;
    ReadId(request, &requestId);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const bool quick = request.value(QStringLiteral("quick")).toBool(false);
    const auto refuse = [&](const char* code, const QString& text) {
        SendError(s, QLatin1String(code), text, requestId);
    };
    // Where the account is already: sitting as a human, or holding a grant.
    std::optional<std::pair<int, int>> sitting;
    // A human seat reported by the tables takes precedence; the grant book is asked only when the
    // tables show the account nowhere.
    for (const auto& [number, view] : m_tables) {
        for (int seat = 0; seat < 4; ++seat) {
            if (view.HumanAt(seat) && view.seats[static_cast<std::size_t>(seat)] == s.account)
                sitting = std::make_pair(number, seat);
        }
    }
    if (!sitting) {
        if (const auto held = m_grants.Of(s.account, now))
            sitting = std::make_pair(held->table, held->seat);
    }
    // A seat is free unless a human sits there or another account holds a live grant on it; a
    // bot's seat counts as free, and a seat held by this account is free to it.
    const auto freeSeat = [&](const TableView& view, int seat) {
        if (view.HumanAt(seat)) return false;
        const QString holder = m_grants.Holder(view.table, seat, now);
        return holder.isEmpty() || holder == s.account;
    };
    int table = -1;
    int seat = -1;
    if (quick) {
        if (sitting) {
            refuse("already_seated", QStringLiteral("you hold a seat already; leave it first"));
            return;
        }
        // Pass 0 looks only at tables where someone sits or holds a grant, so quick play fills
        // tables people are waiting at; pass 1 takes any table. Within a table the lowest free
        // seat wins.
        for (int pass = 0; pass < 2 && table < 0; ++pass) {
            for (const auto& [number, view] : m_tables) {
                // Seats held by grants count as people waiting: they are on their way.
                const TableView shown = m_grants.Shown(view, now);
                bool peopleWait = false;
                for (int i = 0; i < 4; ++i) peopleWait = peopleWait || shown.HumanAt(i);
                if (pass == 0 && !peopleWait) continue;
                for (int i = 0; i < 4 && table < 0; ++i) {
                    if (freeSeat(view, i)) {
                        table = number;
                        seat = i;
                    }
                }
                if (table >= 0) break;
            }
        }
        if (table < 0) {
            refuse("no_free_seat", QStringLiteral("no free seat at any table"));
            return;
        }
    } else {
        // A malformed table or seat closes the connection, while a well-formed request for an
        // unknown table or a taken seat is only refused.
        if (!ReadInt(request, "table", 0, 1 << 30, &table) ||
            !ReadInt(request, "seat", 0, 3, &seat)) {
            SendError(s, QStringLiteral("bad_request"),
                      QStringLiteral("sit needs a table and a seat 0..3, or quick"), requestId);
            Close(s, QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("bad request"));
            return;
        }
        auto found = m_tables.find(table);
        if (found == m_tables.end()) {
            refuse("no_such_table", QStringLiteral("there is no table %1").arg(table));
            return;
        }
        // Asking again for the seat the account already holds is allowed and renews its grant.
        if (sitting && *sitting != std::make_pair(table, seat)) {
            refuse("already_seated", QStringLiteral("you hold a seat already; leave it first"));
            return;
        }
        if (!freeSeat(found->second, seat)) {
            refuse("seat_taken", QStringLiteral("that seat is taken"));
            return;
        }
    }
    // The grant, and with it the key, lasts keyLifetimeS seconds from now.
    const Grant grant{s.account, table, seat, now + m_config.keyLifetimeS};
    if (!m_shared) {
        // Without a shared store the local GrantBook decides at once.
        FinishSit(s.id, requestId, grant,
                  m_grants.Reserve(s.account, table, seat, grant.expires, now));
        return;
    }
    // The database decides between servers; the answer comes back on this thread.
    const int id = s.id;
    // The callback only posts the result back to this object, capturing the ids and the grant by
    // value.
    m_shared->Reserve(grant, now, [this, id, requestId, grant](GrantBook::Result result) {
        QMetaObject::invokeMethod(
            this, [this, id, requestId, grant, result] { FinishSit(id, requestId, grant, result); },
            Qt::QueuedConnection);
    });
}

void LobbyEndpoint::FinishSit(int id, const QJsonValue& requestId, const Grant& grant,
                              GrantBook::Result result) {
    // With a shared store the local book learns of the grant only here; without one, Reserve
    // already recorded it. This runs even when the session is gone, so the seat stays held until
    // it expires.
    if (m_shared && result == GrantBook::Result::Granted) {
        m_grants.Put(grant);
        Publish(grant.table);
    }
    auto it = m_sessions.find(id);
    if (it == m_sessions.end()) return;
    Session& s = it->second;
    switch (result) {
        case GrantBook::Result::Granted:
            break;
        case GrantBook::Result::SeatTaken:
            SendError(s, QStringLiteral("seat_taken"), QStringLiteral("that seat is taken"),
                      requestId);
            return;
        case GrantBook::Result::AlreadySeated:
            SendError(s, QStringLiteral("already_seated"),
                      QStringLiteral("you hold a seat already; leave it first"), requestId);
            return;
    }
    const QByteArray key =
        MakeSeatKey(m_config.secret, s.account, grant.table, grant.seat, grant.expires);
    QString host;
    int port = 0;
    TableAddressFor(s, grant.table, &host, &port);
    QJsonObject answer{{"type", "seat"},
                       {"table", grant.table},
                       {"seat", grant.seat},
                       {"host", host},
                       {"port", port},
                       {"key", QString::fromLatin1(key)},
                       {"expires", grant.expires}};
    if (!requestId.isUndefined()) answer.insert(QStringLiteral("id"), requestId);
    LogInfo("lobby: " + s.account.toStdString() + " granted table " + std::to_string(grant.table) +
            " seat " + std::to_string(grant.seat));
    Send(s, answer);
    // After the Publish above in the shared case, this finds the shown view unchanged and sends
    // nothing.
    Publish(grant.table);
}

void LobbyEndpoint::TableAddressFor(const Session& s, int table, QString* host, int* port) {
    // Another server's table: its host:port is split at the last colon and brackets are stripped,
    // so [2001:db8::1]:7000 gives host 2001:db8::1 and port 7000.
    if (!Own(table)) {
        const QString server = m_tables[table].server;
        const qsizetype colon = server.lastIndexOf(':');
        *host = server.left(colon);
        if (host->startsWith('[') && host->endsWith(']')) *host = host->mid(1, host->size() - 2);
        *port = server.mid(colon + 1).toInt();
        return;
    }
    *host = m_config.settings.publicHost;
    // Without a configured public host, the client is given the local address it reached this
    // server on.
    if (host->isEmpty()) *host = PlainAddress(s.socket->localAddress());
    *port = static_cast<int>(m_config.tablePort);
}

void LobbyEndpoint::HandleWatch(Session& s, const QJsonObject& request,
                                const QJsonValue& requestId) {
    int table = -1;
    if (!ReadInt(request, "table", 0, 1 << 30, &table)) {
        SendError(s, QStringLiteral("bad_request"), QStringLiteral("watch needs a table"),
                  requestId);
        Close(s, QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("bad request"));
        return;
    }
    const auto found = m_tables.find(table);
    if (found == m_tables.end()) {
        SendError(s, QStringLiteral("no_such_table"),
                  QStringLiteral("there is no table %1").arg(table), requestId);
        return;
    }
    const TableView& view = found->second;
    bool players = false;
    // Watching is offered only while at least one human plays and the table's reported watcher
    // count is below the cap.
    for (int seat = 0; seat < 4; ++seat) players = players || view.HumanAt(seat);
    if (!players) {
        SendError(s, QStringLiteral("no_players"),
                  QStringLiteral("nobody plays at table %1").arg(table), requestId);
        return;
    }
    if (view.watchers >= m_config.watchersPerTable) {
        SendError(s, QStringLiteral("watchers_full"),
                  QStringLiteral("table %1 has all the watchers it takes").arg(table), requestId);
        return;
    }
    // A watch key records nothing in the grant book; it carries only the account, table and
    // expiry.
    const qint64 expires = QDateTime::currentSecsSinceEpoch() + m_config.keyLifetimeS;
    QString host;
    int port = 0;
    TableAddressFor(s, table, &host, &port);
    QJsonObject answer{
        {"type", "watch"},
        {"table", table},
        {"host", host},
        {"port", port},
        {"key", QString::fromLatin1(MakeWatchKey(m_config.secret, s.account, table, expires))},
        {"expires", expires}};
    if (!requestId.isUndefined()) answer.insert(QStringLiteral("id"), requestId);
    LogInfo("lobby: " + s.account.toStdString() + " may watch table " + std::to_string(table));
    Send(s, answer);
}

void LobbyEndpoint::HandleNotice(const QJsonObject& notice) {
    const QString kind = notice.value(QStringLiteral("kind")).toString();
    // A missing or non-numeric table reads as 0, and the notice is ignored.
    const int table = notice.value(QStringLiteral("table")).toInt();
    if (table <= 0) return;
    if (kind == QLatin1String("table")) {
        // Our own tables we know first-hand.
        if (Own(table)) return;
        m_tables[table] = TableFromJson(notice);
    } else if (kind == QLatin1String("grant")) {
        // Expires is read as a JSON double and truncated to whole seconds.
        m_grants.Put(
            Grant{notice.value(QStringLiteral("account")).toString(), table,
                  notice.value(QStringLiteral("seat")).toInt(),
                  static_cast<qint64>(notice.value(QStringLiteral("expires")).toDouble())});
    } else if (kind == QLatin1String("release")) {
        m_grants.ReleaseSeat(notice.value(QStringLiteral("account")).toString(), table,
                             notice.value(QStringLiteral("seat")).toInt());
    } else {
        return;
    }
    // Every handled notice republishes the table; Publish sends nothing if the shown view did not
    // change.
    Publish(table);
}

void LobbyEndpoint::HandleLeave(Session& s, const QJsonObject& request) {
    QJsonValue requestId;
    ReadId(request, &requestId);
    // The reply is the same whether or not a grant was held; only a released grant triggers a
    // table update.
    const std::optional<int> table = m_grants.Release(s.account);
    if (m_shared) m_shared->Release(s.account, -1, -1);
    QJsonObject answer{{"type", "left"}};
    if (!requestId.isUndefined()) answer.insert(QStringLiteral("id"), requestId);
    Send(s, answer);
    if (table) Publish(*table);
}

void LobbyEndpoint::TableUpdated(const TableView& update) {
    auto it = m_tables.find(update.table);
    if (it == m_tables.end()) return;  // outside the range this server lists
    TableView view = update;
    // Updates arrive without this server's address; it is filled in so the comparison below and
    // the published view match the listed entry.
    view.server = m_config.server;
    // A player who leaves gives up the seat held for them.
    for (int seat = 0; seat < 4; ++seat) {
        const auto i = static_cast<std::size_t>(seat);
        // A human who left or was replaced loses their grant for that seat, locally and in the
        // shared store. Example: seat 2 showed alice and is now empty, so alice's grant on (table,
        // 2) is released.
        if (it->second.HumanAt(seat) && view.seats[i] != it->second.seats[i]) {
            m_grants.ReleaseSeat(it->second.seats[i], update.table, seat);
            if (m_shared) m_shared->Release(it->second.seats[i], update.table, seat);
        }
    }
    // Nothing is sent when the table's report is identical to the stored view.
    if (it->second == view) return;
    it->second = view;
    if (m_shared) m_shared->Publish(view);
    Publish(update.table);
}

void LobbyEndpoint::Publish(int table) {
    auto it = m_tables.find(table);
    if (it == m_tables.end()) return;
    const TableView shown = m_grants.Shown(it->second, QDateTime::currentSecsSinceEpoch());
    auto last = m_shown.find(table);
    // Each table's last published view is kept in m_shown; an unchanged view is not sent again.
    if (last != m_shown.end() && last->second == shown) return;
    m_shown[table] = shown;
    QJsonObject message = TableJson(shown);
    message.insert(QStringLiteral("type"), QStringLiteral("table"));
    // Serialised once and sent as the same text to every signed-in session.
    const QString text = QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact));
    for (auto& [id, s] : m_sessions) {
        if (s.account.isEmpty() || s.closing) continue;
        if (s.socket->bytesToWrite() > kMaxUnsentBytes) {
            Send(s, message);  // drops it
            continue;
        }
        s.socket->sendTextMessage(text);
    }
}

void LobbyEndpoint::OnHousekeeping() {
    const qint64 now = NowMs();
    // Grants expire in whole seconds; each table that lost a grant is republished.
    for (int table : m_grants.Expire(now / 1000)) Publish(table);
    std::vector<int> late;
    for (auto& [id, s] : m_sessions) {
        if (s.closing) continue;
        // Tests in order: a session still unsigned after 30 s with no check running is late; then
        // one without a pong for 60 s; otherwise a ping is sent if 30 s passed since the last one.
        if (s.account.isEmpty() && !s.checking && now - s.openedAt > kSignInMs) {
            late.push_back(id);
        } else if (now - s.lastPong > kPongWithinMs) {
            late.push_back(id);
        } else if (now - s.lastPing >= kPingEveryMs) {
            s.lastPing = now;
            s.socket->ping();
        }
    }
    // Closing waits until the walk over m_sessions is done, so nothing a close sets off runs
    // during that loop.
    for (int id : late) {
        auto it = m_sessions.find(id);
        if (it != m_sessions.end())
            Close(it->second, QWebSocketProtocol::CloseCodePolicyViolated,
                  QStringLiteral("timed out"));
    }
    // True only on the tick that crosses a minute boundary: at now=120500, 120500/60000 is 2 and
    // 119500/60000 is 1, so the counters are pruned once a minute.
    if (now / 60000 != (now - 1000) / 60000) {
        m_failedByAccount.Prune(now);
        m_failedByAddress.Prune(now);
        m_signUpsByAddress.Prune(now);
    }
}

}  // namespace pellora::server
