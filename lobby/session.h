#pragma once
// One connection to a server's lobby endpoint (server/LOBBY.md): TLS with the certificate
// checks the user chose, the sign-in, the live table list and the seat requests. It decides
// nothing for the user: the window and the headless runner say what to do next.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslError>
#include <QString>
#include <QTimer>
#include <QWebSocket>

#include <functional>
#include <memory>

#include "known_servers.h"
#include "seat.h"
#include "table_model.h"

namespace pellora::lobby {

// A seat granted, or a table to watch: then `seat` is -1 and the key only watches.
struct SeatGrant {
    int id = 0;
    int table = 0;
    int seat = 0;
    QString host;
    quint16 port = 0;
    QByteArray key;
    qint64 expires = 0;
    bool watch = false;
    // The watcher's place among the table's watchers as the list showed them, counted from 1.
    int spectatorNumber = 0;
};

// The seat the client is started for, with the grant's key; a spectator for a watch grant.
Seat GrantedSeat(const SeatGrant& grant, const QString& account);

// Why a connection ended or a request failed, as the headless lobby's exit status tells it.
enum class Failure {
    None = 0,
    Credentials = 3,  // wrong account or password, throttled, name taken
    SeatRefused = 4,  // no seat, or a table that cannot be watched
    Certificate = 5,
    Unreachable = 6,
};

// What makes a certificate that chains to no trusted authority acceptable.
struct Trust {
    QString fingerprint;                 // given for this connection, or empty
    QList<QSslCertificate> authorities;  // trusted beside the system's
    // The user's pins; a certificate that is neither given nor chained must be pinned here.
    KnownServers* known = nullptr;
    // A given fingerprint that matched is pinned for later connections.
    bool pinGiven = false;
};

class Session : public QObject {
  public:
    enum class State { Closed, Connecting, Welcomed, SigningIn, SignedIn };

    explicit Session(QObject* parent = nullptr);
    ~Session() override;

    void Open(const QString& host, quint16 port, Trust trust);
    // Closes without calling onClosed.
    void Close();

    // After onWelcome. The password is sent over the TLS link once and not kept.
    void SignIn(const QString& account, QByteArray password, bool signUp);
    // Requests answered by onSeat or onRefused with the id returned here.
    int Sit(int table, int seat);
    int SitQuick();
    // Answered by onSeat with a watch grant, or onRefused.
    int Watch(int table);
    int Leave();

    State state() const { return m_state; }
    QString server() const { return m_server; }
    QString account() const { return m_account; }
    TableModel& tables() { return m_tables; }

    std::function<void()> onWelcome;
    // The certificate chains to no trusted authority and nothing pinned or given vouches for
    // it; the connection is closed. The user may pin `fingerprint` and open again.
    std::function<void(const QString& fingerprint)> onUnknownCertificate;
    // Signed in, and the whole table list has arrived.
    std::function<void()> onSignedIn;
    std::function<void(const TableInfo&)> onTableChanged;
    std::function<void(const SeatGrant&)> onSeat;
    std::function<void(int id)> onLeft;
    // An error answer after which the connection stays open: a refused sign-in or seat.
    // `failure` is what it means for the headless lobby's exit status.
    std::function<void(Failure failure, const QString& code, const QString& text, int id)>
        onRefused;
    // The connection ended; `why` is one line for the user.
    std::function<void(Failure failure, const QString& why)> onClosed;

    // The largest message taken from a server: the whole list of a thousand tables is a few
    // hundred kilobytes.
    static constexpr qint64 kMostIncomingBytes = 16 * 1024 * 1024;
    static constexpr int kAnswerTimeoutMs = 15000;

  private:
    void OnSslErrors(const QList<QSslError>& errors);
    void OnMessage(const QString& text);
    void OnDisconnected();
    void Fail(Failure failure, const QString& why);
    void Send(const QJsonObject& message);
    int NextId() { return ++m_lastId; }

    std::unique_ptr<QWebSocket> m_socket;
    State m_state = State::Closed;
    Trust m_trust;
    QString m_host;
    quint16 m_port = 0;
    QString m_server;  // "host:port" as pinned
    QString m_account;
    bool m_signUp = false;
    int m_lastId = 0;
    quint64 m_generation = 0;  // which connection a deferred close belongs to
    // Set when this side decided to end the connection, so its reason outlives the close.
    Failure m_failure = Failure::None;
    QString m_failureText;
    QString m_unknownFingerprint;
    QTimer m_answerTimer;
    TableModel m_tables;
};

// What an error code of the endpoint means to the user, in one line.
QString DescribeRefusal(const QString& code);

}  // namespace pellora::lobby
