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
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <unordered_map>

#include "game/table.h"
#include "log.h"
#include "metrics/metrics.h"
#include "net/guards.h"
#include "settings.h"
#include "store/account_store.h"

class QTcpSocket;

namespace pellora::server {

class TableServer : public QObject, private TableEnv {
  public:
    TableServer(ServerSettings settings, QByteArray secret, AccountStore& store);
    ~TableServer() override;

    // Listens; false with *error when the address or port cannot be used.
    bool Start(QString* error);
    quint16 Port() const;
    // Tells every table it is closed, writes the accounts (waiting as long as the store makes
    // progress) and stops listening. False when settled records are left unwritten.
    bool Shutdown(const QString& text);
    Metrics& GetMetrics() { return metrics_; }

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
        bool watcher = false;       // came with a watch key: table set, no seat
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
    // Spends a login's share of the allowances of its account, address and seat (logins only,
    // seat >= 0); false, spending nothing, when one of them or the key's logins are used up.
    bool TakeLoginAllowance(const std::string& account, const std::string& address,
                            const std::string& keyId, int table, int seat, std::int64_t now);
    void MarkLoggedIn(Connection& c);
    void LogRefusalSummary(std::int64_t now);
    void OnReadyRead(int id);
    void OnSocketGone(int id);
    void OnTick();
    void HandlePacket(Connection& c, const Packet& packet);
    void HandleLogin(Connection& c, const Packet& packet, bool reconnect);
    void Drop(int id, const char* reason);
    Table& TableFor(int id);
    std::size_t SeatsHeldBy(SeatKind kind) const;
    std::int64_t Now() const { return clock_.elapsed(); }

    // TableEnv
    void Deliver(int connection, const Packet& packet) override;
    void Release(int connection, bool close) override;
    void Log(const std::string& line) override;
    void SavePlayer(const PlayerRecord& player) override;
    std::uint64_t SaveSettlement(int table, std::uint32_t dealId,
                                 const std::vector<PlayerRecord>& players) override;
    bool SettlementDurable(std::uint64_t ticket) override;
    // The store committed: tables whose settlement waited show it at once, not at the tick.
    void ShowDurableSettlements();
    std::uint32_t NextDealId() override;
    std::uint16_t NewToken() override;
    bool AllowChat(const std::string& account, std::int64_t now) override;
    void WatcherRefused() override;
    void HandleWatchLogin(Connection& c, const LoginRequest& request, int table, qint64 expiry,
                          std::int64_t now);
    // The table, told that a connection has gone, whether it sat or watched.
    void LeaveTable(int table, int seat, bool watcher, int connection);

    ServerSettings settings_;
    QByteArray secret_;
    Metrics metrics_;
    AccountStore& store_;
    GuardedListener listener_;
    QTimer tick_;
    QElapsedTimer clock_;
    std::mt19937_64 rng_;
    std::map<int, Connection> connections_;
    std::map<int, std::unique_ptr<Table>> tables_;
    std::set<int> awaitingStore_;  // tables whose settlement waits for the store
    std::atomic<bool> durableWakePosted_{false};
    int nextConnection_ = 1;
    std::uint32_t nextDealId_ = 1;
    int maxConnections_ = 0;  // the setting, lowered to fit the descriptor limit
    std::unordered_map<QString, int> perAddress_;
    std::set<int> withoutLogin_;  // ids of connections that never logged in, oldest first
    AttemptBudget refusalsByAddress_;
    AttemptBudget refusalsByAccount_;
    // What a genuine key may do, whatever the connections: every login seats a player and
    // tells the table, so a loop of them is what the other clients would have to read.
    AttemptBudget loginsByAccount_;
    AttemptBudget loginsByAddress_;
    AttemptBudget loginsBySeat_;
    struct KeyUse {
        int logins = 0;
        qint64 expiry = 0;
    };
    std::unordered_map<std::string, KeyUse> keyUses_;  // by account and key text
    // Belongs to the account, not the seat: a leave and a new login find it as it was left,
    // and an account holding several seats shares one.
    AttemptBudget chatByAccount_;
    // Counted rather than logged one by one; reported once a minute when not zero.
    std::int64_t summaryAt_ = 0;
    long refusedConnections_ = 0;
    long evictedConnections_ = 0;
    long lateLogins_ = 0;
    long limitedAttempts_ = 0;
    long silentDrops_ = 0;
    long limitedLogins_ = 0;
    long refusedWatcherRequests_ = 0;
    TableObserver* observer_ = nullptr;
};

}  // namespace pellora::server
