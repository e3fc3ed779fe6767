#include "store/queued_account_store.h"

#include <algorithm>
#include <climits>

namespace pellora::server {

QueuedAccountStore::~QueuedAccountStore() {
    StopWriter();
}

void QueuedAccountStore::StartWriter(std::string where) {
    m_where = std::move(where);
    m_thread = std::thread([this] { WriterLoop(); });
}

void QueuedAccountStore::StopWriter() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

AccountStore::Lookup QueuedAccountStore::Get(const std::string& account, PlayerRecord* out) {
    {
        std::lock_guard lock(m_mutex);
        for (const auto* queue : {&m_pending, &m_inFlight}) {
            const auto it = queue->find(account);
            if (it != queue->end()) {
                *out = it->second;
                return Lookup::Found;
            }
        }
    }
    if (IsUnreadable(account)) return Lookup::Unreadable;
    return ReadStored(account, out);
}

void QueuedAccountStore::Put(const PlayerRecord& player) {
    if (IsUnreadable(player.account)) return;
    {
        std::lock_guard lock(m_mutex);
        m_pending[player.account] = player;
    }
    m_wake.notify_one();
}

bool QueuedAccountStore::Flush(int timeoutMs) {
    std::unique_lock lock(m_mutex);
    return m_written.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_pending.empty() && m_inFlight.empty(); });
}

std::size_t QueuedAccountStore::Unwritten() {
    std::lock_guard lock(m_mutex);
    return m_pending.size() + m_inFlight.size();
}

int QueuedAccountStore::WriteFailures() {
    std::lock_guard lock(m_mutex);
    return m_failures;
}

void QueuedAccountStore::WriterLoop() {
    using Clock = std::chrono::steady_clock;
    std::unique_lock lock(m_mutex);
    Clock::time_point retryAt{};
    int retryMs = m_queueOptions.firstRetryMs;
    while (true) {
        if (m_pending.empty()) {
            if (m_stop) break;
            m_wake.wait(lock, [&] { return m_stop || !m_pending.empty(); });
            continue;
        }
        if (!m_stop && Clock::now() < retryAt) {
            m_wake.wait_until(lock, retryAt, [&] { return m_stop; });
            continue;
        }
        std::map<std::string, PlayerRecord> batch;
        for (auto it = m_pending.begin();
             it != m_pending.end() && static_cast<int>(batch.size()) < m_queueOptions.batch;) {
            batch.insert(m_pending.extract(it++));
        }
        m_inFlight = batch;
        lock.unlock();
        std::string error;
        const bool ok = WriteBatch(batch, &error);
        lock.lock();
        m_inFlight.clear();
        if (ok) {
            if (m_failing) {
                m_failing = false;
                Report("accounts are written to " + m_where + " again");
            }
            retryMs = m_queueOptions.firstRetryMs;
            retryAt = {};
        } else {
            ++m_failures;
            // A record Put again meanwhile is newer than the one that failed.
            for (auto& [account, player] : batch) m_pending.try_emplace(account, player);
            if (!m_failing) {
                m_failing = true;
                Report("cannot write accounts to " + m_where + ": " + error + "; " +
                       std::to_string(m_pending.size()) + " waiting, retried until written");
            }
            retryAt = Clock::now() + std::chrono::milliseconds(retryMs);
            retryMs = std::min(retryMs * 2, m_queueOptions.lastRetryMs);
            if (m_stop) break;
        }
        m_written.notify_all();
    }
    m_written.notify_all();
}

namespace account_columns {

std::string CheckNumber(int column, std::int64_t value) {
    const std::int64_t max = column == 3 ? 1 : column <= 11 ? INT64_MAX : 0xFFFFFFFFll;
    if (value < 0 || value > max) return std::string(kNames[column]) + " is out of range";
    return {};
}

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
