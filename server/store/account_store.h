#pragma once
// Player accounts kept across restarts, behind one interface so that the embedded SQLite file
// and a shared database server are interchangeable. The game's thread only ever asks for one
// account at a login and hands over changed records; writing them is the store's business
// and never makes a table wait for the disk.

#include <cstdint>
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

    virtual Lookup Get(const std::string& account, PlayerRecord* out) = 0;
    // Queues the record; returns at once. A record that could not be read is never replaced.
    virtual void Put(const PlayerRecord& player) = 0;
    // Waits at most timeoutMs for every queued record to be written; false when some are not.
    virtual bool Flush(int timeoutMs) = 0;
    // Records queued and not yet written.
    virtual std::size_t Unwritten() = 0;
    // What went wrong (or right again) since the last call, for the server's log. Each
    // problem is reported once, not at every retry.
    std::vector<std::string> TakeReports();

  protected:
    void Report(const std::string& line);
    // Reports an unreadable account once, and marks it so that it is never written over.
    void ReportUnreadable(const std::string& account, const std::string& why);
    bool IsUnreadable(const std::string& account);

  private:
    std::mutex m_reportsMutex;
    std::vector<std::string> m_reports;
    std::set<std::string> m_unreadable;
};

// Accounts in memory only, for a server run without a store file and for tests.
class MemoryAccountStore : public AccountStore {
  public:
    explicit MemoryAccountStore(std::uint64_t startGold) : m_startGold(startGold) {}
    Lookup Get(const std::string& account, PlayerRecord* out) override;
    void Put(const PlayerRecord& player) override;
    bool Flush(int) override { return true; }
    std::size_t Unwritten() override { return 0; }

  private:
    std::uint64_t m_startGold;
    std::map<std::string, PlayerRecord> m_players;
};

}  // namespace pellora::server
