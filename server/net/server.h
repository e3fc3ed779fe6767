#pragma once
// The table server: accepts connections, cuts their byte streams into packets, checks logins
// and reconnects against the seat keys, and hands each seated connection's packets to its
// table. One thread, Qt's event loop; every table is advanced by one periodic tick.

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <unordered_map>

#include "store/account_store.h"
#include "settings.h"
#include "game/table.h"

class QTcpSocket;

namespace pellora::server {

// Failed attempts allowed per key (an address, an account): a bucket that holds `perMinute`
// and refills at that rate. Only failures spend it, so a player who gets in is never counted.
class AttemptBudget {
  public:
    explicit AttemptBudget(int perMinute) : m_perMinute(perMinute) {}
    bool Exhausted(const std::string& key, std::int64_t nowMs);
    void Spend(const std::string& key, std::int64_t nowMs);
    // Forgets keys whose bucket is full again, so the table does not grow with every address
    // that ever failed once.
    void Prune(std::int64_t nowMs);
    std::size_t Size() const { return m_buckets.size(); }

  private:
    struct Bucket {
        double credit = 0;
        std::int64_t at = 0;
    };
    double Refilled(const Bucket& b, std::int64_t nowMs) const;

    int m_perMinute;
    std::unordered_map<std::string, Bucket> m_buckets;
};

// The listening socket, accepted from by hand: a connection over the limits is closed on its
// bare descriptor before any socket object exists for it, and at most a batch of connections
// is taken per turn of the event loop, so that a flood never keeps the tables from their tick.
class GuardedListener : public QObject {
  public:
    ~GuardedListener() override;
    // False with *error when the address or port cannot be used.
    bool Listen(const QHostAddress& address, quint16 port, QString* error);
    quint16 Port() const { return m_port; }
    void Close();

    // Given the peer's address; false closes the connection at once.
    std::function<bool(const QString& address)> admit;
    std::function<void(qintptr descriptor, const QString& address)> accepted;

  private:
    void OnReadable();

    int m_fd = -1;
    quint16 m_port = 0;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

class TableServer : public QObject, private TableEnv {
  public:
    TableServer(ServerSettings settings, QByteArray secret, AccountStore& store);
    ~TableServer() override;

    // Listens; false with *error when the address or port cannot be used.
    bool Start(QString* error);
    quint16 Port() const;
    // Tells every table it is closed, writes the accounts and stops listening.
    void Shutdown(const QString& text);

    // The lobby endpoint's part: it follows every table, and a seat it holds for one account
    // is refused to every other at login.
    void SetTableObserver(TableObserver* observer) { observer_ = observer; }
    std::function<bool(int table, int seat, const std::string& account)> seatAllowed;

  private:
    struct Connection {
        int id = 0;
        QTcpSocket* socket = nullptr;
        QString address;
        std::int64_t acceptedAt = 0;
        bool everLoggedIn = false;
        QByteArray pending;  // at most one partial packet
        std::int64_t lastReceived = 0;
        double credit = 0;  // packets the connection may still send (refills with time)
        std::int64_t creditAt = 0;
        bool loggedIn = false;
        int table = -1;
        int seat = -1;
        bool closing = false;
        std::int64_t closingSince = 0;
        std::int64_t seatedAt = 0;  // when the login or reconnect reply went out
        bool keptAlive = false;     // the first keep-alive has been logged
    };

    bool Admit(const QString& address);
    void OnAccepted(qintptr descriptor, const QString& address);
    // Closes a connection that never logged in, without a word in the log, and forgets it.
    void Discard(int id);
    // Closes it the same way but leaves it to the tick to forget (its caller still holds it).
    void CloseWithReset(Connection& c);
    bool EvictOldestWithoutLogin();
    void Forget(std::map<int, Connection>::iterator it);
    void RefuseLogin(Connection& c, bool reconnect);
    void MarkLoggedIn(Connection& c);
    void LogRefusalSummary(std::int64_t now);
    void OnReadyRead(int id);
    void OnSocketGone(int id);
    void OnTick();
    void HandlePacket(Connection& c, const Packet& packet);
    void HandleLogin(Connection& c, const Packet& packet, bool reconnect);
    void Drop(int id, const char* reason);
    Table& TableFor(int id);
    std::int64_t Now() const { return clock_.elapsed(); }

    // TableEnv
    void Deliver(int connection, const Packet& packet) override;
    void Release(int connection, bool close) override;
    void Log(const std::string& line) override;
    void SavePlayer(const PlayerRecord& player) override;
    std::uint32_t NextDealId() override;
    std::uint16_t NewToken() override;

    ServerSettings settings_;
    QByteArray secret_;
    AccountStore& store_;
    GuardedListener listener_;
    QTimer tick_;
    QElapsedTimer clock_;
    std::mt19937_64 rng_;
    std::map<int, Connection> connections_;
    std::map<int, std::unique_ptr<Table>> tables_;
    int nextConnection_ = 1;
    std::uint32_t nextDealId_ = 1;
    int maxConnections_ = 0;  // the setting, lowered to fit the descriptor limit
    std::unordered_map<QString, int> perAddress_;
    std::set<int> withoutLogin_;  // ids of connections that never logged in, oldest first
    AttemptBudget refusalsByAddress_;
    AttemptBudget refusalsByAccount_;
    // Counted rather than logged one by one; reported once a minute when not zero.
    std::int64_t summaryAt_ = 0;
    long refusedConnections_ = 0;
    long evictedConnections_ = 0;
    long lateLogins_ = 0;
    long limitedAttempts_ = 0;
    long silentDrops_ = 0;
    TableObserver* observer_ = nullptr;
};

void LogInfo(const std::string& line);

}  // namespace pellora::server
