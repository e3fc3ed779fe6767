#pragma once
// Player accounts kept across restarts, behind one interface so that the embedded SQLite file
// and a shared database server are interchangeable. The game's thread only ever asks for one
// account at a login and hands over changed records; writing them is the store's business
// and never blocks the game's thread. A settled deal is handed over as one unit, and the table
// shows it only once the store says it is durable.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "game/protocol.h"

namespace pellora::server {

// A newcomer's record: the starting gold, the name as nickname, and a face and voice set
// derived from the name.
PlayerRecord NewAccount(const std::string& account, std::uint64_t startGold);

class AccountStore {
  public:
    enum class Lookup {
        Found,
        New,         // not stored yet: *out holds a newcomer's record
        Unreadable,  // stored, but the record cannot be read; it is reported and left alone
    };

    virtual ~AccountStore() = default;

    // What a stopping store could not write, for good.
    struct Leftover {
        std::size_t records = 0;
        // Each unwritten settlement as a log line: its deal and every account's figures, so
        // that an operator can put them in by hand.
        std::vector<std::string> settlements;
    };

    virtual Lookup Get(const std::string& account, PlayerRecord* out) = 0;
    // Queues the record; returns at once. A record that could not be read is never replaced.
    virtual void Put(const PlayerRecord& player) = 0;
    // Queues a change that moves gold between players (a settled deal): its records are
    // committed in one transaction, whole or not at all, after everything queued before it,
    // and recorded with `dealId` so that a retried commit never applies it twice. Returns a
    // ticket for Durable.
    virtual std::uint64_t PutSettlement(std::uint32_t dealId, int table,
                                        const std::vector<PlayerRecord>& players) = 0;
    // Whether the unit with this ticket is committed and durable.
    virtual bool Durable(std::uint64_t ticket) = 0;
    // Called on the store's own thread after each commit (or with nothing to commit); the
    // callee only wakes its own thread. Set before the first Put.
    void OnDurable(std::function<void()> callback) {
        std::lock_guard lock(m_durableMutex);
        m_onDurable = std::move(callback);
    }
    // Waits at most timeoutMs for every queued record to be written; false when some are not.
    virtual bool Flush(int timeoutMs) = 0;
    // Writes what is queued, waiting as long as the store makes progress (the wait ends after
    // `stallMs` without a commit), and stops writing: nothing is written after it returns.
    virtual Leftover Finish(int stallMs) = 0;
    // Records queued and not yet written.
    virtual std::size_t Unwritten() = 0;
    // Failed write attempts so far (each is retried).
    virtual int WriteFailures() { return 0; }
    // What went wrong (or right again) since the last call, for the server's log. Each
    // problem is reported once, not at every retry.
    std::vector<std::string> TakeReports();

  protected:
    void Report(const std::string& line);
    // Under the lock: once OnDurable({}) returns, the old callee is never called again.
    void TellDurable() {
        std::lock_guard lock(m_durableMutex);
        if (m_onDurable) m_onDurable();
    }
    // Reports an unreadable account once, and marks it so that it is never written over.
    void ReportUnreadable(const std::string& account, const std::string& why);
    bool IsUnreadable(const std::string& account);

  private:
    std::mutex m_reportsMutex;
    std::vector<std::string> m_reports;
    std::set<std::string> m_unreadable;
    std::mutex m_durableMutex;
    std::function<void()> m_onDurable;
};

// Accounts in memory only, for a server run without a store file and for tests.
class MemoryAccountStore : public AccountStore {
  public:
    explicit MemoryAccountStore(std::uint64_t startGold) : m_startGold(startGold) {}
    Lookup Get(const std::string& account, PlayerRecord* out) override;
    void Put(const PlayerRecord& player) override;
    std::uint64_t PutSettlement(std::uint32_t, int,
                                const std::vector<PlayerRecord>& players) override;
    bool Durable(std::uint64_t) override { return true; }
    bool Flush(int) override { return true; }
    Leftover Finish(int) override { return {}; }
    std::size_t Unwritten() override { return 0; }

  private:
    std::uint64_t m_startGold;
    std::map<std::string, PlayerRecord> m_players;
};

}  // namespace pellora::server
