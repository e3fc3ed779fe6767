#pragma once
// A lobby protocol client (server/LOBBY.md) for tests and the lobby benchmark: WebSocket over
// TLS, the server's certificate pinned by its SHA-256 fingerprint. It keeps every message it
// received and the newest entry of every table.

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <vector>

class QWebSocket;

namespace pellora::server::testing {

class LobbyClient : public QObject {
  public:
    // `fingerprint`: the hex SHA-256 the server printed; any other certificate is refused.
    explicit LobbyClient(QByteArray fingerprint);
    ~LobbyClient() override;

    void Open(quint16 port, const QString& host = QStringLiteral("127.0.0.1"));
    void Send(const QJsonObject& message);
    void SendText(const QString& text);
    void SendBinary(const QByteArray& data);
    void SignUp(const QString& account, const QString& password);
    void SignIn(const QString& account, const QString& password);
    void Abort();

    // The first message of `type` not yet taken; waits at most `ms` for it.
    std::optional<QJsonObject> Take(const QString& type, int ms = 10000);
    // Whether an error with `code` has arrived.
    bool HasError(const QString& code) const;
    // An error or the answer of `type`, whichever comes first; the error's code in *code.
    std::optional<QJsonObject> Answer(const QString& type, QString* code, int ms = 10000);

    bool connected = false;
    bool closed = false;
    int closeCode = -1;
    bool certificateRefused = false;
    std::vector<QJsonObject> received;
    std::map<int, QJsonObject> tables;
    // Called for every "table" message, after `tables` is updated, and for every message.
    std::function<void(const QJsonObject&)> onTable;
    std::function<void(const QJsonObject&)> onMessage;
    // Keeps no message in `received` (a load tool's lobbies would grow without end).
    bool keepMessages = true;
    // When set, every message goes here as text and nothing else is done with it: a load
    // tool's thousands of lobbies need not parse what they only scan.
    std::function<void(const QString&)> onText;

  private:
    void OnText(const QString& text);

    QByteArray m_fingerprint;
    QWebSocket* m_socket = nullptr;
    std::vector<bool> m_taken;
    std::vector<QString> m_unsent;
};

}  // namespace pellora::server::testing
