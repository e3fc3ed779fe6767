#pragma once
// The lobby endpoint (server/LOBBY.md): WebSocket over TLS, sign-up and sign-in, the live
// table list and seat grants. It lives on a thread of its own with its own event loop, so
// that TLS handshakes, JSON and a crowd of lobbies never take time from the tables; password
// hashes and database round trips go further out, to the worker pool.

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QTimer>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "lobby/directory.h"
#include "lobby/tls_identity.h"
#include "metrics/metrics.h"
#include "settings.h"

class QWebSocket;
class QWebSocketServer;

namespace pellora::server {

class CredentialStore;
class SharedDirectory;
class WorkerPool;

// Failures or sign-ups counted per key (an account, an address) within a sliding window.
class WindowCount {
  public:
    WindowCount(int limit, qint64 windowMs) : m_limit(limit), m_windowMs(windowMs) {}
    bool Full(const QString& key, qint64 nowMs);
    void Add(const QString& key, qint64 nowMs);
    void Prune(qint64 nowMs);

  private:
    int m_limit;
    qint64 m_windowMs;
    QHash<QString, std::deque<qint64>> m_times;
};

// What the endpoint asks of the tables' thread: the account records live there.
struct AccountBridge {
    // Calls back (on any thread) with whether the account store holds the account.
    std::function<void(const std::string& account, std::function<void(bool exists)> done)> exists;
    // Makes the account's record with the starting gold when it has none.
    std::function<void(const std::string& account)> create;
};

struct LobbyConfig {
    LobbySettings settings;
    QString bind;  // the address the endpoint listens on
    QByteArray secret;
    quint16 tablePort = 0;
    QString server;  // host:port of this server's tables, as the list shows it
    qint64 keyLifetimeS = 300;
    int watchersPerTable = 20;  // as the tables take them
    TlsIdentity tls;
    // A postgresql:// address shared with other servers; empty: this server alone.
    std::string sharedStore;
    // Where sign-ins are counted for the operator's page; not owned, may be null.
    Metrics* metrics = nullptr;
};

class LobbyEndpoint : public QObject {
  public:
    LobbyEndpoint(LobbyConfig config, CredentialStore& credentials, GrantBook& grants,
                  AccountBridge bridge);
    ~LobbyEndpoint() override;

    // Both on the endpoint's own thread.
    bool Start(QString* error);
    void Stop();
    quint16 Port() const { return m_port; }

    // A table of this server changed (posted from the tables' thread).
    void TableUpdated(const TableView& view);

  private:
    static constexpr int kVersion = 1;

    struct Session {
        int id = 0;
        QWebSocket* socket = nullptr;
        QString address;
        QString account;        // empty until signed in
        bool checking = false;  // a password check is running
        qint64 openedAt = 0;
        qint64 lastPong = 0;
        qint64 lastPing = 0;
        double credit = 0;
        qint64 creditAt = 0;
        bool warnedTooFast = false;
        bool closing = false;
    };

    void OnNewConnection();
    void OnText(int id, const QString& text);
    void Close(Session& s, int code, const QString& why);
    void Forget(int id);
    void SendError(Session& s, const QString& code, const QString& message,
                   const QJsonValue& id = QJsonValue::Undefined);
    void Send(Session& s, const QJsonObject& message);
    bool TakeCredit(Session& s, qint64 now);
    void HandleSignIn(Session& s, const QJsonObject& request, bool signUp);
    void FinishSignIn(int id, const QString& account, bool ok, bool signUp, const QString& code);
    void HandleSit(Session& s, const QJsonObject& request);
    void FinishSit(int id, const QJsonValue& requestId, const Grant& grant,
                   GrantBook::Result result);
    void HandleLeave(Session& s, const QJsonObject& request);
    void HandleWatch(Session& s, const QJsonObject& request, const QJsonValue& requestId);
    // Where the client goes for `table`: this server's tables as this connection reached it
    // (or the public host), another server's as that server published it.
    void TableAddressFor(const Session& s, int table, QString* host, int* port);
    void HandleNotice(const QJsonObject& notice);
    bool Own(int table) const {
        return table >= m_config.settings.firstTable && table <= m_config.settings.lastTable;
    }
    void SendTables(Session& s);
    // Sends a table's entry to every signed-in lobby when what it shows has changed.
    void Publish(int table);
    void OnHousekeeping();
    qint64 NowMs() const;

    LobbyConfig m_config;
    CredentialStore& m_credentials;
    GrantBook& m_grants;
    AccountBridge m_bridge;
    std::unique_ptr<WorkerPool> m_pool;
    std::unique_ptr<SharedDirectory> m_shared;
    QWebSocketServer* m_server = nullptr;
    QTimer* m_housekeeping = nullptr;
    quint16 m_port = 0;
    std::map<int, Session> m_sessions;
    QHash<QString, int> m_perAddress;
    int m_nextSession = 1;
    std::map<int, TableView> m_tables;  // as the tables report them
    std::map<int, TableView> m_shown;   // as last sent, grants laid over
    WindowCount m_failedByAccount;
    WindowCount m_failedByAddress;
    WindowCount m_signUpsByAddress;
    std::string m_dummyHash;  // checked against when there is no hash, to take as long
};

}  // namespace pellora::server
