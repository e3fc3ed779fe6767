/*
 * Drives one TLS WebSocket connection to a lobby endpoint through the states Connecting, Welcomed,
 * SigningIn and SignedIn, and turns its JSON text messages into the session's callbacks. Open
 * builds the socket and starts the answer timer. The "welcome" message moves to Welcomed, SignIn
 * to SigningIn, and the table list that follows to SignedIn. Sit, SitQuick, Watch and Leave send
 * requests tagged with ids that the answers carry back. Certificate trouble goes through
 * OnSslErrors, which accepts a given fingerprint or a pin, or fails. Fail keeps the first reason
 * this side decides and reports it through a deferred OnDisconnected, which closes and then calls
 * onUnknownCertificate or onClosed.
 */
#include "session.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslConfiguration>
#include <QUrl>

#include "seat.h"

namespace pellora::lobby {

namespace {

// Sent with sign_in and sign_up, and the welcome must name exactly this version or the connection
// fails.
constexpr int kProtocolVersion = 1;

// Hex text of the SHA-256 digest, compared as a string with Trust::fingerprint and with the known
// servers, so all three must use this same form.
QString Fingerprint(const QSslCertificate& certificate) {
    return QString::fromLatin1(certificate.digest(QCryptographicHash::Sha256).toHex());
}

// Text from the server shown to the user: one line, bounded, nothing that steers a terminal.
QString Printable(const QString& text, qsizetype longest = 200) {
    // Cuts to `longest` characters before cleaning, so the result never grows past it. Control and
    // format characters (a newline, a direction override) become spaces, and simplified() then
    // trims and collapses runs, so "a\n\nb" becomes "a b".
    QString out;
    for (QChar ch : text.left(longest)) {
        const QChar::Category c = ch.category();
        out += (c == QChar::Other_Control || c == QChar::Other_Format) ? QLatin1Char(' ') : ch;
    }
    return out.simplified();
}

// A "seat" answer, or with `watch` a "watch" answer, which names no seat.
std::optional<SeatGrant> ParseGrant(const QJsonObject& m, bool watch) {
    // Every member must be present with the right type and range: a seat of 4 or 2.5 rejects the
    // grant. For a watch grant the "seat" member is not looked at. The expiry is capped at 2^40 so
    // the cast below is exact.
    const QJsonValue id = m.value(QLatin1String("id"));
    const QJsonValue table = m.value(QLatin1String("table"));
    const QJsonValue seat = m.value(QLatin1String("seat"));
    const QJsonValue host = m.value(QLatin1String("host"));
    const QJsonValue port = m.value(QLatin1String("port"));
    const QJsonValue key = m.value(QLatin1String("key"));
    const QJsonValue expires = m.value(QLatin1String("expires"));
    if (!IsWholeNumber(id, 0, 0x7FFFFFFF) || !IsWholeNumber(table, 1, 0x7FFFFFFF) ||
        !(watch || IsWholeNumber(seat, 0, 3)) || !host.isString() ||
        !IsWholeNumber(port, 1, 65535) || !key.isString() ||
        !IsWholeNumber(expires, 0, qint64{1} << 40)) {
        return std::nullopt;
    }
    SeatGrant g;
    g.id = id.toInt();
    g.table = table.toInt();
    // -1 marks a watch grant, as SeatGrant documents.
    g.seat = watch ? -1 : seat.toInt();
    g.watch = watch;
    g.host = host.toString();
    g.port = static_cast<quint16>(port.toInt());
    g.key = key.toString().toLatin1();
    // Read as a double because the value can exceed an int; the range check above keeps the
    // conversion exact.
    g.expires = static_cast<qint64>(expires.toDouble());
    // The key and the host travel in the client's "$"-ended fields; the key must fit the
    // login packet beside the account.
    const auto fieldSafe = [](const QString& s) {
        // Only characters 33 to 126 pass, other than '$': no space, no control character and
        // nothing outside ASCII.
        return std::all_of(s.begin(), s.end(), [](QChar ch) {
            return ch.unicode() > 32 && ch.unicode() < 127 && ch != QLatin1Char('$');
        });
    };
    if (g.host.isEmpty() || g.host.size() > 255 || !fieldSafe(g.host)) return std::nullopt;
    // Checked on the original string, because toLatin1 turns characters it cannot hold into '?',
    // which would pass the test. The 239 limit leaves room in the login packet.
    if (g.key.isEmpty() || g.key.size() > 239 || !fieldSafe(key.toString())) return std::nullopt;
    return g;
}

}  // namespace

// A watch grant starts the client at seat 0 as the spectator numbered by spectatorNumber; a seat
// grant leaves `spectator` at Seat's default.
Seat GrantedSeat(const SeatGrant& grant, const QString& account) {
    Seat seat;
    seat.host = grant.host;
    seat.port = grant.port;
    seat.account = account;
    seat.table = grant.table;
    seat.seat = grant.watch ? 0 : grant.seat;
    if (grant.watch) seat.spectator = grant.spectatorNumber;
    return seat;
}

// Linear lookup of known codes. Any other code is shown inside a generic sentence, cut to 40
// printable characters: "foo" gives 服务器拒绝了请求（foo）.
QString DescribeRefusal(const QString& code) {
    static const struct {
        const char* code;
        const char* text;
    } texts[] = {
        {"bad_credentials", "账号或密码不对"},
        {"throttled", "失败次数太多，请稍后再试"},
        {"account_taken", "这个账号已被注册"},
        {"bad_account", "账号只能由 1 到 16 个字母、数字、_ . - 组成"},
        {"weak_password", "密码至少 8 个字节"},
        {"seat_taken", "这个座位已经有人了"},
        {"no_free_seat", "现在没有空座位"},
        {"already_seated", "你已经坐在另一张桌子上"},
        {"no_such_table", "没有这张桌子"},
        {"watchers_full", "这张桌子的旁观人数已满"},
        {"no_players", "这张桌子没有玩家，无法旁观"},
        {"unsupported", "服务器不提供这项功能"},
        {"unsupported_version", "服务器不支持这个版本的大厅"},
        {"too_fast", "操作太快了"},
        {"server_error", "服务器出错了"},
    };
    for (const auto& t : texts) {
        if (code == QLatin1String(t.code)) return QString::fromUtf8(t.text);
    }
    return QStringLiteral("服务器拒绝了请求（%1）").arg(Printable(code, 40));
}

Session::Session(QObject* parent) : QObject(parent) {
    m_answerTimer.setSingleShot(true);
    // One single-shot timer bounds each wait: from Open to the welcome, and from SignIn to the
    // table list or an error. A timeout fails the session as Unreachable.
    QObject::connect(&m_answerTimer, &QTimer::timeout, this, [this] {
        Fail(Failure::Unreachable,
             QStringLiteral("the lobby endpoint at %1 does not answer").arg(m_server));
    });
}

Session::~Session() {
    // Close drops the socket without calling onClosed, so destroying a session reports nothing.
    Close();
}

void Session::Open(const QString& host, quint16 port, Trust trust) {
    // Any earlier socket is let go first. The bump of m_generation makes deferred closes queued by
    // Fail for that earlier connection do nothing.
    Close();
    m_host = host;
    m_port = port;
    m_server = KnownServers::Key(host, port);
    m_trust = std::move(trust);
    m_failure = Failure::None;
    m_failureText.clear();
    m_unknownFingerprint.clear();
    m_tables.Clear();
    m_state = State::Connecting;
    ++m_generation;

    m_socket = std::make_unique<QWebSocket>();
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // Extra authorities are added beside the system's defaults, not in their place.
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    if (!m_trust.authorities.isEmpty()) tls.addCaCertificates(m_trust.authorities);
    m_socket->setSslConfiguration(tls);
    // Both limits are set so that neither a single frame nor a message assembled from frames can
    // exceed 16 MiB.
    m_socket->setMaxAllowedIncomingMessageSize(kMostIncomingBytes);
    m_socket->setMaxAllowedIncomingFrameSize(kMostIncomingBytes);
    QWebSocket* s = m_socket.get();
    QObject::connect(s, &QWebSocket::sslErrors, this,
                     [this](const QList<QSslError>& errors) { OnSslErrors(errors); });
    QObject::connect(s, &QWebSocket::textMessageReceived, this,
                     [this](const QString& text) { OnMessage(text); });
    // The protocol uses only text, so a binary frame ends the connection.
    QObject::connect(s, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray&) {
        Fail(Failure::Unreachable,
             QStringLiteral("the lobby endpoint at %1 sent a binary frame").arg(m_server));
    });
    QObject::connect(s, &QWebSocket::disconnected, this, [this] { OnDisconnected(); });
    QObject::connect(s, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                     [this](QAbstractSocket::SocketError) {
                         // A socket error while the session is still open ends it like a
                         // disconnection.
                         if (m_state != State::Closed) OnDisconnected();
                     });
    // Started before open(), so a TLS handshake or welcome that never comes fails after 15000 ms.
    m_answerTimer.start(kAnswerTimeoutMs);
    QUrl url;
    url.setScheme(QStringLiteral("wss"));
    url.setHost(host);
    url.setPort(port);
    url.setPath(QStringLiteral("/lobby"));
    s->open(url);
}

void Session::Close() {
    m_answerTimer.stop();
    // The state is set to Closed before abort, and every connection from the socket to this
    // session is dropped, so any signal abort raises reaches none of the handlers.
    m_state = State::Closed;
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        // Close may be called from one of the socket's own signals.
        m_socket.release()->deleteLater();
    }
}

void Session::OnSslErrors(const QList<QSslError>& errors) {
    // The certificate the server showed is the one a host-name error names; otherwise the
    // one the first error names (a self-signed certificate names itself).
    QSslCertificate shown = m_socket->sslConfiguration().peerCertificate();
    for (const QSslError& e : errors) {
        if (shown.isNull() && e.error() == QSslError::HostNameMismatch) shown = e.certificate();
    }
    for (const QSslError& e : errors) {
        if (shown.isNull()) shown = e.certificate();
    }
    if (shown.isNull()) {
        Fail(Failure::Certificate,
             QStringLiteral("the lobby endpoint at %1 showed no certificate").arg(m_server));
        return;
    }
    const QString fingerprint = Fingerprint(shown);
    // A given fingerprint must match exactly. On a match it is pinned only when pinGiven is set
    // and the server is still unknown, so an existing different pin is left alone. ignoreSslErrors
    // lets the handshake continue.
    if (!m_trust.fingerprint.isEmpty()) {
        if (fingerprint != m_trust.fingerprint) {
            Fail(Failure::Certificate,
                 QStringLiteral("the certificate of %1 has the fingerprint %2, not the one given")
                     .arg(m_server, fingerprint));
            return;
        }
        if (m_trust.pinGiven && m_trust.known &&
            m_trust.known->Check(m_server, fingerprint) == KnownServers::Verdict::Unknown) {
            m_trust.known->Add(m_server, fingerprint);  // a failure to pin leaves this link be
        }
        m_socket->ignoreSslErrors();
        return;
    }
    // Without readable known servers no pin can vouch for the certificate, so the connection
    // fails.
    if (!m_trust.known || !m_trust.known->error().isEmpty()) {
        Fail(Failure::Certificate,
             QStringLiteral("the certificate of %1 is not signed by a trusted authority and "
                            "the known servers cannot be read: %2")
                 .arg(m_server, m_trust.known ? m_trust.known->error() : QString()));
        return;
    }
    switch (m_trust.known->Check(m_server, fingerprint)) {
        case KnownServers::Verdict::Pinned:
            m_socket->ignoreSslErrors();
            return;
        case KnownServers::Verdict::Changed:
            Fail(Failure::Certificate,
                 QStringLiteral(
                     "WARNING: the certificate of %1 has CHANGED since it was trusted (now "
                     "sha256 %2). Someone may be intercepting the connection. If its operator "
                     "replaced the certificate, remove the line of %1 from %3")
                     .arg(m_server, fingerprint, m_trust.known->path()));
            return;
        case KnownServers::Verdict::Unknown:
            // Remembered so that OnDisconnected offers the fingerprint through
            // onUnknownCertificate instead of calling onClosed.
            m_unknownFingerprint = fingerprint;
            Fail(Failure::Certificate,
                 QStringLiteral("the certificate of %1 is not signed by a trusted authority "
                                "(sha256 %2); check the fingerprint with the server's operator")
                     .arg(m_server, fingerprint));
            return;
    }
}

void Session::Send(const QJsonObject& message) {
    // Dropped when there is no socket; otherwise one compact JSON text message.
    if (!m_socket) return;
    m_socket->sendTextMessage(
        QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
}

void Session::SignIn(const QString& account, QByteArray password, bool signUp) {
    // Ignored outside Welcomed, that is before the welcome or while another sign-in is pending.
    if (m_state != State::Welcomed) return;
    m_account = account;
    m_signUp = signUp;
    m_state = State::SigningIn;
    QJsonObject m{
        {QStringLiteral("type"), signUp ? QStringLiteral("sign_up") : QStringLiteral("sign_in")},
        {QStringLiteral("version"), kProtocolVersion},
        {QStringLiteral("account"), account},
        {QStringLiteral("password"), QString::fromUtf8(password)}};
    Send(m);
    // The local byte copy of the password is overwritten with zeros once it has been sent.
    password.fill('\0');
    // Restarted so a sign-in that gets no answer fails as Unreachable.
    m_answerTimer.start(kAnswerTimeoutMs);
}

int Session::Sit(int table, int seat) {
    // Ids count up from 1 for the life of the session and are not reset by Open. The caller
    // matches onSeat, onRefused and onLeft by them. Requests are sent whatever the state.
    const int id = NextId();
    Send({{QStringLiteral("type"), QStringLiteral("sit")},
          {QStringLiteral("id"), id},
          {QStringLiteral("table"), table},
          {QStringLiteral("seat"), seat}});
    return id;
}

// Names no table or seat, so the server chooses one.
int Session::SitQuick() {
    const int id = NextId();
    Send({{QStringLiteral("type"), QStringLiteral("sit")},
          {QStringLiteral("id"), id},
          {QStringLiteral("quick"), true}});
    return id;
}

int Session::Watch(int table) {
    const int id = NextId();
    Send({{QStringLiteral("type"), QStringLiteral("watch")},
          {QStringLiteral("id"), id},
          {QStringLiteral("table"), table}});
    return id;
}

int Session::Leave() {
    const int id = NextId();
    Send({{QStringLiteral("type"), QStringLiteral("leave")}, {QStringLiteral("id"), id}});
    return id;
}

void Session::OnMessage(const QString& text) {
    // Nothing more is taken from an endpoint once this side has given up on it.
    if (m_failure != Failure::None) return;
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (!doc.isObject()) {
        Fail(Failure::Unreachable,
             QStringLiteral("the lobby endpoint at %1 sent something other than a JSON object")
                 .arg(m_server));
        return;
    }
    const QJsonObject m = doc.object();
    const QString type = m.value(QLatin1String("type")).toString();
    const QJsonValue idValue = m.value(QLatin1String("id"));
    // -1 when the id is absent or not a whole number in range.
    const int id = IsWholeNumber(idValue, 0, 0x7FFFFFFF) ? idValue.toInt() : -1;
    if (type == QLatin1String("welcome")) {
        if (m_state != State::Connecting) return;
        const QJsonValue version = m.value(QLatin1String("version"));
        // A version of 2, for example, fails with "speaks protocol version 2, this lobby version
        // 1".
        if (!IsWholeNumber(version, 1, 0x7FFFFFFF) || version.toInt() != kProtocolVersion) {
            Fail(Failure::Unreachable,
                 QStringLiteral("the lobby endpoint at %1 speaks protocol version %2, this "
                                "lobby version %3")
                     .arg(m_server, Printable(version.toVariant().toString(), 12))
                     .arg(kProtocolVersion));
            return;
        }
        m_answerTimer.stop();
        m_state = State::Welcomed;
        if (onWelcome) onWelcome();
    } else if (type == QLatin1String("signed_in")) {
        // The list follows at once; the sign-in is complete with it.
    } else if (type == QLatin1String("tables")) {
        // Accepted only while signing in. Invalid entries are dropped one by one rather than
        // failing the list, and Reset sorts the rest and removes duplicates.
        if (m_state != State::SigningIn) return;
        std::vector<TableInfo> tables;
        for (const QJsonValue& v : m.value(QLatin1String("tables")).toArray()) {
            if (auto t = ParseTable(v.toObject())) tables.push_back(std::move(*t));
        }
        m_tables.Reset(std::move(tables));
        m_answerTimer.stop();
        m_state = State::SignedIn;
        if (onSignedIn) onSignedIn();
    } else if (type == QLatin1String("table")) {
        // Updates before the full list has arrived are ignored.
        if (m_state != State::SignedIn) return;
        if (auto t = ParseTable(m)) {
            m_tables.Update(*t);
            if (onTableChanged) onTableChanged(*t);
        }
    } else if (type == QLatin1String("seat") || type == QLatin1String("watch")) {
        auto grant = ParseGrant(m, type == QLatin1String("watch"));
        if (grant && grant->watch) {
            const TableInfo* t = m_tables.Find(grant->table);
            // The table's watcher count as last listed, plus one: 3 watchers gives 4, and an
            // unlisted table gives 1.
            grant->spectatorNumber = (t != nullptr ? t->watchers : 0) + 1;
        }
        if (!grant) {
            // An unusable grant is reported as a refusal with code "bad_grant", and the connection
            // stays open.
            if (onRefused)
                onRefused(Failure::Unreachable, QStringLiteral("bad_grant"),
                          QStringLiteral("服务器给出的座位无法使用"), id);
            return;
        }
        if (onSeat) onSeat(*grant);
    } else if (type == QLatin1String("left")) {
        if (onLeft) onLeft(id);
    } else if (type == QLatin1String("error")) {
        // The code is cleaned and cut to 40 characters before matching. "seat_taken" maps to
        // SeatRefused, "bad_credentials" to Credentials, and anything else, such as "too_fast", to
        // Unreachable.
        const QString code = Printable(m.value(QLatin1String("code")).toString(), 40);
        Failure failure = Failure::Unreachable;
        static const char* const credentials[] = {"bad_credentials", "throttled", "account_taken",
                                                  "bad_account", "weak_password"};
        static const char* const seats[] = {"seat_taken",    "no_free_seat", "already_seated",
                                            "no_such_table", "no_players",   "watchers_full"};
        for (const char* c : credentials) {
            if (code == QLatin1String(c)) failure = Failure::Credentials;
        }
        for (const char* c : seats) {
            if (code == QLatin1String(c)) failure = Failure::SeatRefused;
        }
        if (m_state == State::SigningIn) {
            // The connection stays open for another try within the server's limits.
            m_answerTimer.stop();
            // Back to Welcomed so that SignIn is accepted again.
            m_state = State::Welcomed;
        }
        if (onRefused) onRefused(failure, code, DescribeRefusal(code), id);
    }
    // Types this lobby does not know come from a newer server of the same version.
}

void Session::Fail(Failure failure, const QString& why) {
    // Only the first reason is kept; a later Fail still queues a close, which finds the session
    // Closed and returns.
    if (m_state == State::Closed) return;
    if (m_failure == Failure::None) {
        m_failure = failure;
        m_failureText = why;
    }
    // Ended from outside the socket's own signal, so the socket outlives the call.
    QTimer::singleShot(0, this, [this, generation = m_generation] {
        // The generation is captured, so if Open runs before this fires, the stale call does
        // nothing to the new connection.
        if (generation == m_generation) OnDisconnected();
    });
}

void Session::OnDisconnected() {
    if (m_state == State::Closed) return;
    Failure failure = m_failure;
    QString why = m_failureText;
    // With no reason of its own, the socket's error text is used while connecting, and its close
    // reason afterwards.
    if (failure == Failure::None && m_socket) {
        failure = Failure::Unreachable;
        const QString reason = Printable(m_socket->closeReason());
        if (m_state == State::Connecting) {
            why = QStringLiteral("cannot reach the lobby endpoint at %1: %2")
                      .arg(m_server, Printable(m_socket->errorString()));
        } else {
            why = QStringLiteral("the lobby endpoint at %1 closed the connection%2")
                      .arg(m_server, reason.isEmpty() ? QString() : QStringLiteral(": ") + reason);
        }
    }
    const QString unknown = m_unknownFingerprint;
    // Close runs before either callback, so they see a Closed session and may open again.
    // onUnknownCertificate takes the place of onClosed.
    Close();
    if (!unknown.isEmpty() && onUnknownCertificate) {
        onUnknownCertificate(unknown);
        return;
    }
    if (onClosed) onClosed(failure, why);
}

}  // namespace pellora::lobby
