/*
 * Keeps account writes queued in memory and drains them on one writer thread of its own. Put and
 * PutSettlement append units under m_mutex and wake the writer. WriterLoop moves up to a batch of
 * units from m_pending to m_inFlight and calls the derived WriteUnits without the lock. On success
 * their m_newest entries are dropped; on failure the units go back in front and the writer pauses
 * for a doubling delay. Get answers from m_newest before calling ReadStored, and a derived store
 * calls StartWriter once its connections are ready and StopWriter before they close.
 */
#include "store/queued_account_store.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <random>

namespace pellora::server {

// The id is two random 32-bit values as 16 hex digits, a dash and the milliseconds since the
// epoch, at most 37 characters and a terminator, so the 40-byte buffer holds it.
QueuedAccountStore::QueuedAccountStore(WriteQueueOptions options) : m_queueOptions(options) {
    // Unique to this process among every server that ever used the store.
    std::random_device device;
    char id[40];
    std::snprintf(id, sizeof id, "%08x%08x-%lld", device(), device(),
                  static_cast<long long>(std::chrono::system_clock::now().time_since_epoch() /
                                         std::chrono::milliseconds(1)));
    m_runId = id;
}

QueuedAccountStore::~QueuedAccountStore() {
    StopWriter();
}

void QueuedAccountStore::StartWriter(std::string where) {
    m_where = std::move(where);
    m_thread = std::thread([this] { WriterLoop(); });
}

// m_stop is set under the lock so the writer's wait predicate cannot miss it; a second call, as
// from this destructor after a derived one, finds the thread no longer joinable.
void QueuedAccountStore::StopWriter() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

// A record not yet durable is answered from m_newest and wins over the older stored row; only
// accounts with nothing queued reach ReadStored, outside the lock, so a slow read does not hold up
// Put or the writer.
AccountStore::Lookup QueuedAccountStore::Get(const std::string& account, PlayerRecord* out) {
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_newest.find(account);
        if (it != m_newest.end()) {
            *out = it->second.first;
            return Lookup::Found;
        }
    }
    if (IsUnreadable(account)) return Lookup::Unreadable;
    return ReadStored(account, out);
}

void QueuedAccountStore::Enqueue(WriteUnit unit) {
    for (const PlayerRecord& p : unit.records) m_newest[p.account] = {p, unit.seq};
    m_pending.push_back(std::move(unit));
}

void QueuedAccountStore::Put(const PlayerRecord& player) {
    if (IsUnreadable(player.account)) return;
    {
        std::lock_guard lock(m_mutex);
        // Plain records in a row share a unit (a few, so that looking for the account in it
        // stays cheap): only settlements need one of their own.
        constexpr std::size_t kPlainRecordsPerUnit = 32;
        // Only the newest pending unit takes a merge, and only while it is plain and under 32
        // records; a unit taken by the writer is in m_inFlight and never changes. A second Put for
        // an account already in that unit replaces its record, so two quick Puts cost one row
        // write.
        if (!m_pending.empty() && m_pending.back().deal == 0 &&
            m_pending.back().records.size() < kPlainRecordsPerUnit) {
            WriteUnit& last = m_pending.back();
            auto same =
                std::find_if(last.records.begin(), last.records.end(),
                             [&](const PlayerRecord& p) { return p.account == player.account; });
            if (same != last.records.end()) {
                *same = player;
            } else {
                last.records.push_back(player);
            }
            m_newest[player.account] = {player, last.seq};
        } else {
            Enqueue({.seq = m_nextSeq++, .deal = 0, .table = 0, .records = {player}});
        }
    }
    m_wake.notify_one();
}

std::uint64_t QueuedAccountStore::PutSettlement(std::uint32_t dealId, int table,
                                                const std::vector<PlayerRecord>& players) {
    std::uint64_t seq = 0;
    {
        std::lock_guard lock(m_mutex);
        seq = m_nextSeq++;
        Enqueue({.seq = seq, .deal = dealId, .table = table, .records = players});
    }
    m_wake.notify_one();
    return seq;
}

// Units commit in seq order and m_durableSeq is the last seq of the latest batch, so after units 5
// to 9 commit, every ticket from 1 to 9 answers true.
bool QueuedAccountStore::Durable(std::uint64_t ticket) {
    std::lock_guard lock(m_mutex);
    return ticket <= m_durableSeq;
}

bool QueuedAccountStore::Flush(int timeoutMs) {
    std::unique_lock lock(m_mutex);
    m_hurry = true;
    m_wake.notify_all();
    const bool done = m_written.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                         [&] { return m_pending.empty() && m_inFlight.empty(); });
    m_hurry = false;
    return done;
}

AccountStore::Leftover QueuedAccountStore::Finish(int stallMs) {
    {
        std::unique_lock lock(m_mutex);
        // The writer may be sleeping out a pause after a failure: a stopping server tries now.
        m_hurry = true;
        m_wake.notify_all();
        // Waiting goes on as long as each stallMs window sees a commit: with stallMs 1000 and a
        // batch committed every 300 ms it runs until the queue is empty, while a window without a
        // commit ends it.
        while (!m_pending.empty() || !m_inFlight.empty()) {
            const std::uint64_t commits = m_commits;
            const bool moved = m_written.wait_for(lock, std::chrono::milliseconds(stallMs), [&] {
                return (m_pending.empty() && m_inFlight.empty()) || m_commits != commits;
            });
            if (!moved) break;
        }
    }
    // One last attempt; after it nothing is written, so what is left is left for good.
    StopWriter();
    std::lock_guard lock(m_mutex);
    Leftover left;
    // The writer returns a failed batch to m_pending before it stops, so m_inFlight is empty here.
    // A settlement becomes a line such as "deal 7 table 2: alice gold 100 points 3 wins 1 losses
    // 0;".
    for (const WriteUnit& unit : m_pending) {
        left.records += unit.records.size();
        if (unit.deal == 0) continue;
        std::string line =
            "deal " + std::to_string(unit.deal) + " table " + std::to_string(unit.table) + ":";
        for (const PlayerRecord& p : unit.records) {
            line += " " + p.account + " gold " + std::to_string(p.gold) + " points " +
                    std::to_string(p.points) + " wins " + std::to_string(p.wins) + " losses " +
                    std::to_string(p.losses) + ";";
        }
        left.settlements.push_back(line);
    }
    return left;
}

std::size_t QueuedAccountStore::Unwritten() {
    std::lock_guard lock(m_mutex);
    std::size_t n = 0;
    for (const auto* queue : {&m_pending, &m_inFlight}) {
        for (const WriteUnit& unit : *queue) n += unit.records.size();
    }
    return n;
}

int QueuedAccountStore::WriteFailures() {
    std::lock_guard lock(m_mutex);
    return m_failures;
}

// After a failure pauseMs takes retryMs and retryMs doubles up to lastRetryMs: with the defaults
// the pauses are 200, 400, 800, 1600, 2000, 2000 ms; a success resets both.
void QueuedAccountStore::WriterLoop() {
    using Clock = std::chrono::steady_clock;
    // While a final flush waits, a failed attempt is repeated after this pause only.
    constexpr auto kHurriedRetry = std::chrono::milliseconds(50);
    std::unique_lock lock(m_mutex);
    Clock::time_point failedAt{};
    int pauseMs = 0;
    int retryMs = m_queueOptions.firstRetryMs;
    while (true) {
        if (m_pending.empty()) {
            if (m_stop) break;
            m_wake.wait(lock, [&] { return m_stop || !m_pending.empty(); });
            continue;
        }
        // m_stop skips the pause; m_hurry cuts it to at most 50 ms, so a 1600 ms pause becomes 50
        // ms once a flush starts.
        if (!m_stop && pauseMs > 0) {
            const auto retryAt =
                failedAt + (m_hurry ? std::min<std::chrono::milliseconds>(
                                          kHurriedRetry, std::chrono::milliseconds(pauseMs))
                                    : std::chrono::milliseconds(pauseMs));
            if (Clock::now() < retryAt) {
                // Woken early by a flush (m_hurry) or the end: the deadline is worked out anew.
                const bool hurried = m_hurry;
                // A wake by a new Put changes neither flag and keeps waiting; a change of m_stop
                // or m_hurry loops back to work out the deadline again.
                m_wake.wait_until(lock, retryAt, [&] { return m_stop || m_hurry != hurried; });
                continue;
            }
        }
        // Every unit waiting goes into one transaction: one sync answers all of them.
        for (int n = 0; n < m_queueOptions.batch && !m_pending.empty(); ++n) {
            m_inFlight.push_back(std::move(m_pending.front()));
            m_pending.pop_front();
        }
        lock.unlock();
        std::string error;
        // m_inFlight is changed only by this thread; the game's thread only counts it.
        const bool ok = WriteUnits(m_inFlight, &error);
        lock.lock();
        if (ok) {
            m_durableSeq = m_inFlight.back().seq;
            // Only the accounts just written can have become durable.
            for (const WriteUnit& unit : m_inFlight) {
                for (const PlayerRecord& p : unit.records) {
                    const auto it = m_newest.find(p.account);
                    // An entry holding a newer seq belongs to a later Put still queued and stays
                    // for Get.
                    if (it != m_newest.end() && it->second.second <= m_durableSeq)
                        m_newest.erase(it);
                }
            }
            m_inFlight.clear();
            ++m_commits;
            if (m_failing) {
                m_failing = false;
                Report("accounts are written to " + m_where + " again");
            }
            pauseMs = 0;
            retryMs = m_queueOptions.firstRetryMs;
        } else {
            ++m_failures;
            // Back in front, in their order: a unit queued meanwhile is newer.
            while (!m_inFlight.empty()) {
                m_pending.push_front(std::move(m_inFlight.back()));
                m_inFlight.pop_back();
            }
            if (!m_failing) {
                m_failing = true;
                Report("cannot write accounts to " + m_where + ": " + error + "; " +
                       std::to_string(m_pending.size()) +
                       " changes wait, and so do the tables whose deal they settle; retried "
                       "until written");
            }
            failedAt = Clock::now();
            pauseMs = retryMs;
            retryMs = std::min(retryMs * 2, m_queueOptions.lastRetryMs);
            // Stopping after a failed attempt leaves the units in m_pending for Finish to count.
            if (m_stop) break;
        }
        m_written.notify_all();
        if (ok) {
            lock.unlock();
            // m_mutex is released here, so code that TellDurable reaches can take it without
            // deadlock.
            TellDurable();
            lock.lock();
        }
    }
    m_written.notify_all();
}

namespace account_columns {

// Column 3 (gender) takes 0 or 1, columns up to 11 any non-negative 64-bit value, the later
// counters up to 0xFFFFFFFF; logins of 5000000000 gives "logins is out of range". This keeps
// FillRecord's narrowing casts exact.
std::string CheckNumber(int column, std::int64_t value) {
    const std::int64_t max = column == 3 ? 1 : column <= 11 ? INT64_MAX : 0xFFFFFFFFll;
    if (value < 0 || value > max) return std::string(kNames[column]) + " is out of range";
    return {};
}

// Parameters run 1 to 16 in kList order, as "$1,...,$16" when numbered and sixteen "?" otherwise;
// the update sets every column but account from excluded.
std::string UpsertSql(bool numbered) {
    std::string sql = std::string("INSERT INTO accounts (") + kList + ") VALUES (";
    for (int i = 1; i <= kCount; ++i) {
        if (i > 1) sql += ',';
        sql += numbered ? "$" + std::to_string(i) : std::string("?");
    }
    sql += ") ON CONFLICT(account) DO UPDATE SET ";
    for (int i = 1; i < kCount; ++i) {
        if (i > 1) sql += ", ";
        sql += std::string(kNames[i]) + "=excluded." + kNames[i];
    }
    return sql;
}

void FillRecord(const std::string (&text)[kCount], const std::int64_t (&number)[kCount],
                PlayerRecord* p) {
    const auto u32 = [&](int i) { return static_cast<std::uint32_t>(number[i]); };
    const auto u64 = [&](int i) { return static_cast<std::uint64_t>(number[i]); };
    p->account = text[0];
    p->nickname = text[1];
    p->avatar = text[2];
    p->gender = static_cast<std::uint8_t>(number[3]);
    p->location = text[4];
    p->title = text[5];
    p->group = text[6];
    p->voiceCode1 = text[7];
    p->voiceCode2 = text[8];
    p->gold = u64(9);
    p->points = u64(10);
    p->credit = u64(11);
    p->logins = u32(12);
    p->disconnects = u32(13);
    p->wins = u32(14);
    p->losses = u32(15);
}

}  // namespace account_columns

}  // namespace pellora::server
