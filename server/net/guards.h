#pragma once
// What stands at the server's door: the listening socket that refuses a connection before any
// socket object exists for it, and the buckets that limit attempts per address, account or
// seat.

#include <QHostAddress>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

namespace pellora::server {

// Attempts allowed per key (an address, an account, a seat): a bucket that holds `burst`
// (`perMinute` unless given) and refills at `perMinute`. The refusal budgets are spent only
// by failures, so a player who gets in is never counted there; the login and chat allowances
// are spent by what gets through.
class AttemptBudget {
  public:
    explicit AttemptBudget(double perMinute, double burst = 0)
        : m_perMinute(perMinute), m_burst(burst > 0 ? burst : perMinute) {}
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

    double m_perMinute;
    double m_burst;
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

}  // namespace pellora::server
