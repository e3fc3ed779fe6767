#pragma once
// What both database stores share: records handed to Put wait in memory (newest per account)
// and a thread of the store's own writes them a few at a time in short transactions, retrying
// after a failure with a growing pause; until a record is written, Get answers from it, so a
// player who leaves and sits down again sees the newest figures. A store only says how to read
// one row and how to write one batch.

#include <chrono>
#include <condition_variable>
#include <map>
#include <string>
#include <thread>

#include "store/account_store.h"

namespace pellora::server {

struct WriteQueueOptions {
    // After a failed write: the first wait before the next attempt, doubling up to the last.
    int firstRetryMs = 1000;
    int lastRetryMs = 30000;
    // Records per transaction: small, so that a reader never waits long behind a writer.
    int batch = 64;
};

class QueuedAccountStore : public AccountStore {
  public:
    Lookup Get(const std::string& account, PlayerRecord* out) final;
    void Put(const PlayerRecord& player) final;
    bool Flush(int timeoutMs) final;
    std::size_t Unwritten() final;

    // Failed write attempts so far (each is retried; only the first of a run is reported).
    int WriteFailures();

  protected:
    explicit QueuedAccountStore(WriteQueueOptions options) : m_queueOptions(options) {}
    ~QueuedAccountStore() override;

    // `where` names the store in reports (a file, or a database address without password).
    void StartWriter(std::string where);
    // Ends the writer thread after it has tried what is queued once; a derived store calls it
    // first in its destructor, before the connections the writer uses go away.
    void StopWriter();

    // The stored row of one account, read on the game's thread.
    virtual Lookup ReadStored(const std::string& account, PlayerRecord* out) = 0;
    // Writes the records in one transaction, on the writer's thread.
    virtual bool WriteBatch(const std::map<std::string, PlayerRecord>& batch,
                            std::string* error) = 0;

  private:
    void WriterLoop();

    WriteQueueOptions m_queueOptions;
    std::string m_where;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_written;
    std::map<std::string, PlayerRecord> m_pending;
    std::map<std::string, PlayerRecord> m_inFlight;  // taken by the writer, not committed yet
    bool m_stop = false;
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
