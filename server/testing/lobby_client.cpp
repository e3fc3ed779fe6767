#include "testing/lobby_client.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

namespace pellora::server::testing {

LobbyClient::LobbyClient(QByteArray fingerprint) : m_fingerprint(std::move(fingerprint)) {
    m_socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    // Queued messages go out in the order SendText received them.
    connect(m_socket, &QWebSocket::connected, this, [this] {
        connected = true;
        for (const QString& text : m_unsent) m_socket->sendTextMessage(text);
        m_unsent.clear();
    });
    connect(m_socket, &QWebSocket::disconnected, this, [this] {
        closed = true;
        closeCode = m_socket->closeCode();
    });
    connect(m_socket, &QWebSocket::textMessageReceived, this, &LobbyClient::OnText);
    // A certificate is accepted only when its DER SHA-256, in lowercase hex from toHex, equals the
    // given fingerprint. An empty fingerprint refuses every certificate.
    connect(m_socket, &QWebSocket::sslErrors, this, [this](const QList<QSslError>& errors) {
        const QByteArray seen =
            QCryptographicHash::hash(m_socket->sslConfiguration().peerCertificate().toDer(),
                                     QCryptographicHash::Sha256)
                .toHex();
        if (!m_fingerprint.isEmpty() && seen == m_fingerprint) {
            m_socket->ignoreSslErrors(errors);
        } else {
            certificateRefused = true;
        }
    });
}

LobbyClient::~LobbyClient() {
    m_socket->abort();
}

void LobbyClient::Open(quint16 port, const QString& host) {
    m_socket->open(QUrl(QStringLiteral("wss://%1:%2/lobby").arg(host).arg(port)));
}

void LobbyClient::Send(const QJsonObject& message) {
    SendText(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
}

void LobbyClient::SendText(const QString& text) {
    // What is sent before the connection is up waits for it.
    if (!connected) {
        m_unsent.push_back(text);
        return;
    }
    m_socket->sendTextMessage(text);
}

void LobbyClient::SendBinary(const QByteArray& data) {
    m_socket->sendBinaryMessage(data);
}

void LobbyClient::SignUp(const QString& account, const QString& password) {
    Send({{"type", "sign_up"}, {"version", 1}, {"account", account}, {"password", password}});
}

void LobbyClient::SignIn(const QString& account, const QString& password) {
    Send({{"type", "sign_in"}, {"version", 1}, {"account", account}, {"password", password}});
}

bool LobbyClient::HasError(const QString& code) const {
    for (const QJsonObject& m : received) {
        if (m.value(QStringLiteral("type")).toString() == QLatin1String("error") &&
            m.value(QStringLiteral("code")).toString() == code)
            return true;
    }
    return false;
}

void LobbyClient::Abort() {
    m_socket->abort();
}

void LobbyClient::OnText(const QString& text) {
    // A set onText takes the message instead of parsing: nothing reaches `received`, `tables`,
    // onMessage or onTable.
    if (onText) {
        onText(text);
        return;
    }
    const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
    // `m_taken` grows in step with `received`, so index i flags the same message in both.
    if (keepMessages) {
        received.push_back(message);
        m_taken.push_back(false);
    }
    if (onMessage) onMessage(message);
    const QString type = message.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("tables")) {
        // Entries are keyed by their "table" number. A full list overwrites the tables it names
        // but leaves any others in place.
        for (const QJsonValue& t : message.value(QStringLiteral("tables")).toArray())
            tables[t.toObject().value(QStringLiteral("table")).toInt()] = t.toObject();
    } else if (type == QLatin1String("table")) {
        tables[message.value(QStringLiteral("table")).toInt()] = message;
        if (onTable) onTable(message);
    }
}

std::optional<QJsonObject> LobbyClient::Take(const QString& type, int ms) {
    QString code;
    return Answer(type, &code, ms);
}

std::optional<QJsonObject> LobbyClient::Answer(const QString& type, QString* code, int ms) {
    QElapsedTimer clock;
    clock.start();
    QTimer wake;
    // The 10 ms timer wakes WaitForMoreEvents even when no traffic arrives, so the deadline is
    // still checked.
    wake.start(10);
    for (;;) {
        // Messages arrive before the close: once closed, this pass is the last.
        const bool wasClosed = closed;
        for (std::size_t i = 0; i < received.size(); ++i) {
            if (m_taken[i]) continue;
            const QString seen = received[i].value(QStringLiteral("type")).toString();
            // Unless the caller asks for errors, any error also ends the wait, and the scan goes
            // oldest first. If an error arrived before "signed_in", Answer("signed_in") returns
            // the error, with its code in *code.
            if (seen == type ||
                (type != QLatin1String("error") && seen == QLatin1String("error"))) {
                m_taken[i] = true;
                *code = seen == QLatin1String("error")
                            ? received[i].value(QStringLiteral("code")).toString()
                            : QString();
                return received[i];
            }
        }
        // After the deadline or a close, nothing unclaimed matched, so the result is nullopt.
        if (wasClosed || clock.elapsed() > ms) return std::nullopt;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

}  // namespace pellora::server::testing
