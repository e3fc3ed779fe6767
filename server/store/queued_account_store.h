#pragma once
// What both database stores share: records handed to Put and settlements handed to
// PutSettlement wait in memory in the order they came, each a unit, and a thread of the
// store's own writes every unit waiting in one transaction with one sync (group commit), then
// says which are durable. A failed write is retried with a growing pause; until a record is
// written, Get answers from it, so a player who leaves and sits down again sees the newest
// figures. A store only says how to read one row and how to write the units.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <string>
#include <thread>

#include "store/account_store.h"

namespace pellora::server {

struct WriteQueueOptions {
    // After a failed write: the first wait before the next attempt, doubling up to the last.
    // Short: while the store cannot write, the tables whose settlement waits stand still.
    int firstRetryMs = 200;
    int lastRetryMs = 2000;
    // Units per transaction at most: a unit is never split, so a transaction may hold a few
    // more records than that.
    int batch = 4096;
};

// One unit of the write queue, committed whole or not at all.
struct WriteUnit {
    std::uint64_t seq = 0;   // order of arrival; also the ticket
    std::uint32_t deal = 0;  // 0: not a settlement
    int table = 0;
    std::vector<PlayerRecord> records;
};

class QueuedAccountStore : public AccountStore {
  public:
    Lookup Get(const std::string& account, PlayerRecord* out) final;
    void Put(const PlayerRecord& player) final;
    std::uint64_t PutSettlement(std::uint32_t dealId, int table,
                                const std::vector<PlayerRecord>& players) final;
    bool Durable(std::uint64_t ticket) final;
    bool Flush(int timeoutMs) final;
    Leftover Finish(int stallMs) final;
    std::size_t Unwritten() final;

    // Only the first failure of a run is reported; all are counted.
    int WriteFailures() final;

  protected:
    explicit QueuedAccountStore(WriteQueueOptions options);
    ~QueuedAccountStore() override;

    // `where` names the store in reports (a file, or a database address without password).
    void StartWriter(std::string where);
    // Ends the writer thread after it has tried what is queued once; a derived store calls it
    // first in its destructor, before the connections the writer uses go away.
    void StopWriter();

    // This process's name in the store: with the last unit applied kept under it, a commit
    // that is retried because its outcome was not known skips what is in already.
    const std::string& RunId() const { return m_runId; }

    // The stored row of one account, read on the game's thread.
    virtual Lookup ReadStored(const std::string& account, PlayerRecord* out) = 0;
    // Writes the units in one transaction, on the writer's thread, skipping those at or below
    // the sequence number stored for RunId(), and stores the last one's.
    virtual bool WriteUnits(const std::deque<WriteUnit>& units, std::string* error) = 0;

  private:
    void Enqueue(WriteUnit unit);
    void WriterLoop();

    WriteQueueOptions m_queueOptions;
    std::string m_where;
    std::string m_runId;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_written;
    std::deque<WriteUnit> m_pending;
    std::deque<WriteUnit> m_inFlight;  // taken by the writer, not committed yet
    // The newest record of each account not yet durable, and the unit that holds it.
    std::map<std::string, std::pair<PlayerRecord, std::uint64_t>> m_newest;
    std::uint64_t m_nextSeq = 1;
    std::uint64_t m_durableSeq = 0;
    std::uint64_t m_commits = 0;
    bool m_stop = false;
    bool m_hurry = false;  // a final flush: no pause between attempts
    bool m_failing = false;
    int m_failures = 0;
    std::thread m_thread;
};

// The columns both database stores keep, in the order of every statement that names them.
namespace account_columns {

inline constexpr const char* kList =
    "account, nickname, avatar, gender, location, title, grp, voice1, voice2, gold, points, "
    "credit, logins, disconnects, wins, losses";
inline constexpr int kCount = 16;
inline constexpr const char* kNames[kCount] = {
    "account", "nickname", "avatar", "gender", "location", "title",       "grp",  "voice1",
    "voice2",  "gold",     "points", "credit", "logins",   "disconnects", "wins", "losses"};

inline bool IsNumber(int column) {
    return column == 3 || column >= 9;
}
// Why a stored number cannot be taken for its column; empty when it can.
std::string CheckNumber(int column, std::int64_t value);
// The insert-or-update of one record, with parameters written as `?` (SQLite) or `$n`
// (PostgreSQL). ON CONFLICT ... DO UPDATE is the same in both.
std::string UpsertSql(bool numbered);
// Fills *p from the values in column order, numbers already checked.
void FillRecord(const std::string (&text)[kCount], const std::int64_t (&number)[kCount],
                PlayerRecord* p);

}  // namespace account_columns

}  // namespace pellora::server
