/*
 * Keeps player accounts in an SQLite file through two connections. The reader serves Get and the
 * one-time JSON import on the calling thread, and the writer belongs to a background thread. Put
 * only queues a record in m_pending under m_mutex. WriterLoop moves up to a batch of records into
 * m_inFlight, writes them in one transaction without holding the lock, and on failure queues them
 * again and retries with a doubling delay. Get looks in both queues before the file, so a caller
 * sees its own unwritten updates. Open must succeed before any other call, and the destructor
 * stops and joins the writer, which first drains the queue unless a write fails.
 */
#include "sqlite_account_store.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include "json_accounts.h"

namespace pellora::server {
namespace {

// Column order of every statement below.
constexpr const char* kColumns =
    "account, nickname, avatar, gender, location, title, grp, voice1, voice2, gold, points, "
    "credit, logins, disconnects, wins, losses";
// This count must match the names in kColumns, the 16 placeholders, BindRecord's positions and
// ReadRow's names.
constexpr int kColumnCount = 16;
// Caps how many unreadable JSON records are reported one by one after an import; the rest are
// reported only as a count.
constexpr std::size_t kMostProblemsReported = 50;

// Run by Open on every start, which IF NOT EXISTS allows. Accounts are keyed by name without a
// rowid. meta holds the 'opened' stamp and the 'imported' marker.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS accounts ("
    " account TEXT PRIMARY KEY NOT NULL, nickname TEXT NOT NULL, avatar TEXT NOT NULL,"
    " gender INTEGER NOT NULL, location TEXT NOT NULL, title TEXT NOT NULL, grp TEXT NOT NULL,"
    " voice1 TEXT NOT NULL, voice2 TEXT NOT NULL, gold INTEGER NOT NULL,"
    " points INTEGER NOT NULL, credit INTEGER NOT NULL, logins INTEGER NOT NULL,"
    " disconnects INTEGER NOT NULL, wins INTEGER NOT NULL, losses INTEGER NOT NULL)"
    " WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL);";

// A null handle here comes from an open that could not even allocate a connection.
std::string Message(sqlite3* db) {
    return db ? sqlite3_errmsg(db) : "out of memory";
}

// The message from sqlite3_exec is preferred over the connection's. error may be null, as it is
// for ROLLBACK. sqlite3_free accepts a null message.
bool Exec(sqlite3* db, const std::string& sql, std::string* error) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return true;
    if (error) *error = message ? message : Message(db);
    sqlite3_free(message);
    return false;
}

// A prepared statement that finalizes itself.
class Statement {
  public:
    // A failed prepare leaves m_stmt null, which callers test through operator bool. Finalizing a
    // null statement does nothing.
    Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr); }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* get() const { return m_stmt; }
    explicit operator bool() const { return m_stmt != nullptr; }

  private:
    sqlite3_stmt* m_stmt = nullptr;
};

// SQLITE_TRANSIENT makes SQLite copy the bytes, so the string need not outlive the bind. Passing
// the size keeps any embedded NUL bytes.
void BindText(sqlite3_stmt* s, int at, const std::string& text) {
    sqlite3_bind_text(s, at, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// Parameter positions follow kColumns, and the same binding serves both the upsert and the import
// insert.
void BindRecord(sqlite3_stmt* s, const PlayerRecord& p) {
    BindText(s, 1, p.account);
    BindText(s, 2, p.nickname);
    BindText(s, 3, p.avatar);
    sqlite3_bind_int64(s, 4, p.gender);
    BindText(s, 5, p.location);
    BindText(s, 6, p.title);
    BindText(s, 7, p.group);
    BindText(s, 8, p.voiceCode1);
    BindText(s, 9, p.voiceCode2);
    sqlite3_bind_int64(s, 10, static_cast<sqlite3_int64>(p.gold));
    sqlite3_bind_int64(s, 11, static_cast<sqlite3_int64>(p.points));
    sqlite3_bind_int64(s, 12, static_cast<sqlite3_int64>(p.credit));
    sqlite3_bind_int64(s, 13, p.logins);
    sqlite3_bind_int64(s, 14, p.disconnects);
    sqlite3_bind_int64(s, 15, p.wins);
    sqlite3_bind_int64(s, 16, p.losses);
}

// Reads the row the statement stands on; an empty result when every value has its type and
// range, else which column does not.
std::string ReadRow(sqlite3_stmt* s, PlayerRecord* p) {
    static constexpr const char* kNames[kColumnCount] = {
        "account", "nickname", "avatar", "gender",      "location", "title", "grp",   "voice1",
        "voice2",  "gold",     "points", "credit",      "logins",   "disconnects", "wins", "losses"};
    // Every column is checked before any field is written, so on error *p is left untouched.
    // Gender (column 3) and columns 9 onward must be integers; the rest must be text.
    for (int i = 0; i < kColumnCount; ++i) {
        const bool isNumber = i == 3 || i >= 9;
        const int type = sqlite3_column_type(s, i);
        if (type != (isNumber ? SQLITE_INTEGER : SQLITE_TEXT)) {
            return std::string(kNames[i]) + (isNumber ? " is not an integer" : " is not a text");
        }
        if (isNumber) {
            const sqlite3_int64 v = sqlite3_column_int64(s, i);
            // Gender may be 0 or 1, gold, points and credit any non-negative int64, and the four
            // counters must fit in uint32. For example, wins of -1 yields "wins is out of range".
            const sqlite3_int64 max = i == 3 ? 1 : i <= 11 ? INT64_MAX : 0xFFFFFFFFll;
            if (v < 0 || v > max) return std::string(kNames[i]) + " is out of range";
        }
    }
    // Text is copied by byte count rather than up to a NUL.
    const auto text = [s](int i) {
        return std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, i)),
                           static_cast<std::size_t>(sqlite3_column_bytes(s, i)));
    };
    const auto u32 = [s](int i) { return static_cast<std::uint32_t>(sqlite3_column_int64(s, i)); };
    const auto u64 = [s](int i) { return static_cast<std::uint64_t>(sqlite3_column_int64(s, i)); };
    p->account = text(0);
    p->nickname = text(1);
    p->avatar = text(2);
    p->gender = static_cast<std::uint8_t>(sqlite3_column_int64(s, 3));
    p->location = text(4);
    p->title = text(5);
    p->group = text(6);
    p->voiceCode1 = text(7);
    p->voiceCode2 = text(8);
    p->gold = u64(9);
    p->points = u64(10);
    p->credit = u64(11);
    p->logins = u32(12);
    p->disconnects = u32(13);
    p->wins = u32(14);
    p->losses = u32(15);
    return {};
}

// On an existing account, every column but the key is replaced, so a Put writes the whole record.
std::string UpsertSql() {
    return std::string("INSERT INTO accounts (") + kColumns +
           ") VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?) ON CONFLICT(account) DO UPDATE SET "
           "nickname=excluded.nickname, avatar=excluded.avatar, gender=excluded.gender, "
           "location=excluded.location, title=excluded.title, grp=excluded.grp, "
           "voice1=excluded.voice1, voice2=excluded.voice2, gold=excluded.gold, "
           "points=excluded.points, credit=excluded.credit, logins=excluded.logins, "
           "disconnects=excluded.disconnects, wins=excluded.wins, losses=excluded.losses";
}

// NOMUTEX drops SQLite's own locking, so each handle must stay on one thread. On a failed open *db
// may still be set; the Connection destructor closes it.
bool OpenConnection(const std::string& path, int busyTimeoutMs, sqlite3** db,
                    std::string* error) {
    // Each connection is used by one thread only.
    const int rc = sqlite3_open_v2(path.c_str(), db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                   nullptr);
    if (rc != SQLITE_OK) {
        *error = Message(*db);
        return false;
    }
    // A locked database is waited on for up to this many milliseconds before a busy error: 200 for
    // the reader, and the configured value for the writer.
    sqlite3_busy_timeout(*db, busyTimeoutMs);
    sqlite3_extended_result_codes(*db, 1);
    // WAL: readers never wait for the writer. NORMAL: a commit is durable once the log is
    // checkpointed; a power cut may lose the last few, never corrupt the file.
    Statement wal(*db, "PRAGMA journal_mode=WAL");
    if (!wal || sqlite3_step(wal.get()) != SQLITE_ROW) {
        *error = Message(*db);
        return false;
    }
    const std::string mode = reinterpret_cast<const char*>(sqlite3_column_text(wal.get(), 0));
    if (mode != "wal") {
        *error = "the write-ahead log cannot be used (journal mode " + mode + ")";
        return false;
    }
    return Exec(*db, "PRAGMA synchronous=NORMAL", error);
}

}  // namespace

// sqlite3_close_v2 accepts a null handle, so a connection that never opened can be destroyed.
SqliteAccountStore::Connection::~Connection() {
    sqlite3_close_v2(db);
}

// m_stop is set under the lock so the writer cannot miss it between its check and its wait.
// m_select is finalized here, before the member connections close.
SqliteAccountStore::~SqliteAccountStore() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
    sqlite3_finalize(m_select);
}

// A path that exists but is not a regular file is refused; a missing file is created. The reader
// uses a fixed 200 ms busy timeout. The writer creates the schema and stamps 'opened'.
bool SqliteAccountStore::Open(const std::string& path, std::string* error) {
    m_path = path;
    const QFileInfo info(QString::fromStdString(path));
    if (info.exists() && !info.isFile()) {
        *error = "the account store " + path + " is not a file";
        return false;
    }
    std::string problem;
    const bool ok = OpenConnection(path, 200, &m_reader.db, &problem) &&
                    OpenConnection(path, m_options.busyTimeoutMs, &m_writer.db, &problem) &&
                    Exec(m_writer.db, kSchema, &problem) &&
                    Exec(m_writer.db,
                         "INSERT INTO meta (key, value) VALUES ('opened', datetime('now')) "
                         "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                         &problem);
    if (!ok) {
        *error = "cannot use the account store " + path + ": " + problem;
        // Points the operator to the JSON import when the path holds something that is not an
        // SQLite database, such as an account file.
        if (problem.find("not a database") != std::string::npos)
            *error += " (a JSON account file is imported with --import-json)";
        return false;
    }
    const std::string select = std::string("SELECT ") + kColumns + " FROM accounts WHERE account = ?";
    // Prepared once as persistent and reused by every Get.
    if (sqlite3_prepare_v3(m_reader.db, select.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &m_select,
                           nullptr) != SQLITE_OK) {
        *error = "cannot use the account store " + path + ": " + Message(m_reader.db);
        return false;
    }
    // The writer thread starts only after every step has succeeded, so a failed Open leaves no
    // thread behind.
    m_thread = std::thread([this] { WriterLoop(); });
    return true;
}

// The 'imported' marker in meta makes this a one-time import: once set, later calls succeed
// without reading the file. On success *summary describes what happened.
bool SqliteAccountStore::ImportJsonOnce(const std::string& jsonPath, std::string* summary,
                                        std::string* error) {
    sqlite3* db = m_reader.db;
    {
        Statement done(db, "SELECT value FROM meta WHERE key = 'imported'");
        if (done && sqlite3_step(done.get()) == SQLITE_ROW) {
            *summary = std::string("accounts were imported before (") +
                       reinterpret_cast<const char*>(sqlite3_column_text(done.get(), 0)) +
                       "); " + jsonPath + " is not read again";
            return true;
        }
    }
    QFile file(QString::fromStdString(jsonPath));
    if (!file.open(QIODevice::ReadOnly)) {
        *error = "cannot read the JSON account file " + jsonPath;
        return false;
    }
    const JsonAccounts read = ReadJsonAccounts(file.readAll());
    if (!read.error.empty()) {
        *error = "cannot import " + jsonPath + ": " + read.error;
        return false;
    }
    std::string problem;
    int added = 0;
    // BEGIN IMMEDIATE takes the write lock up front, so the inserts and the marker commit together
    // or not at all. A failed import leaves no marker and can run again.
    bool ok = Exec(db, "BEGIN IMMEDIATE", &problem);
    if (ok) {
        // DO NOTHING keeps any account already stored, and sqlite3_changes counts 0 for it. With
        // 100 records of which 30 already exist, added is 70 and kept is 30.
        Statement insert(db, (std::string("INSERT INTO accounts (") + kColumns +
                              ") VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?) "
                              "ON CONFLICT(account) DO NOTHING")
                                 .c_str());
        for (const PlayerRecord& p : read.players) {
            // If the insert could not be prepared, the loop stops and ok turns false below.
            if (!insert) break;
            BindRecord(insert.get(), p);
            if (sqlite3_step(insert.get()) != SQLITE_DONE) {
                ok = false;
                problem = Message(db);
                break;
            }
            added += sqlite3_changes(db);
            sqlite3_reset(insert.get());
        }
        ok = ok && static_cast<bool>(insert);
        if (!ok && problem.empty()) problem = Message(db);
        const std::string note =
            jsonPath + " on " +
            QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString() + ", " +
            std::to_string(added) + " accounts";
        // A plain insert is enough because this point is only reached when no marker exists.
        Statement mark(db, "INSERT INTO meta (key, value) VALUES ('imported', ?)");
        if (ok && mark) {
            BindText(mark.get(), 1, note);
            ok = sqlite3_step(mark.get()) == SQLITE_DONE;
            if (!ok) problem = Message(db);
        }
        ok = ok && Exec(db, "COMMIT", &problem);
        // Any failure rolls back the inserts together with the marker.
        if (!ok) Exec(db, "ROLLBACK", nullptr);
    }
    if (!ok) {
        *error = "cannot import " + jsonPath + " into " + m_path + ": " + problem;
        return false;
    }
    const std::size_t kept = read.players.size() - static_cast<std::size_t>(added);
    *summary = "imported " + std::to_string(added) + " accounts from " + jsonPath;
    if (kept > 0) *summary += ", " + std::to_string(kept) + " were in the store already and kept";
    if (!read.problems.empty()) {
        *summary += "; " + std::to_string(read.problems.size()) +
                    " records could not be read and are left in the file";
        // Only the first 50 problems are reported one by one; the rest are summed up in a single
        // line.
        for (std::size_t i = 0; i < read.problems.size() && i < kMostProblemsReported; ++i) {
            Report(jsonPath + ": " + read.problems[i]);
        }
        if (read.problems.size() > kMostProblemsReported) {
            Report(jsonPath + ": and " +
                   std::to_string(read.problems.size() - kMostProblemsReported) + " more");
        }
    }
    return true;
}

// The queues come first, pending before in-flight, because a record Put during a write is newer
// than the one being written. A missing row returns a fresh account with the starting gold; it is
// not stored until it is Put.
AccountStore::Lookup SqliteAccountStore::Get(const std::string& account, PlayerRecord* out) {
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
    // Put refuses the same accounts, so no queued record exists for them.
    if (IsUnreadable(account)) return Lookup::Unreadable;
    // The reset here covers the error path below, which returns without resetting.
    sqlite3_reset(m_select);
    BindText(m_select, 1, account);
    const int rc = sqlite3_step(m_select);
    if (rc == SQLITE_DONE) {
        *out = NewAccount(account, m_options.startGold);
        return Lookup::New;
    }
    if (rc != SQLITE_ROW) {
        Report("cannot read account " + account + ": " + Message(m_reader.db));
        return Lookup::Unreadable;
    }
    const std::string why = ReadRow(m_select, out);
    // Resetting after the row is read ends the statement's read transaction, so the reader does
    // not hold an old snapshot.
    sqlite3_reset(m_select);
    if (!why.empty()) {
        ReportUnreadable(account, why);
        return Lookup::Unreadable;
    }
    return Lookup::Found;
}

// Only the latest record per account stays queued. The call returns at once; the write happens
// later on the writer thread.
void SqliteAccountStore::Put(const PlayerRecord& player) {
    if (IsUnreadable(player.account)) return;
    {
        std::lock_guard lock(m_mutex);
        m_pending[player.account] = player;
    }
    m_wake.notify_one();
}

// Returns false if records are still queued or in flight after timeoutMs; m_written is signalled
// after each batch.
bool SqliteAccountStore::Flush(int timeoutMs) {
    std::unique_lock lock(m_mutex);
    return m_written.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_pending.empty() && m_inFlight.empty(); });
}

std::size_t SqliteAccountStore::Unwritten() {
    std::lock_guard lock(m_mutex);
    return m_pending.size() + m_inFlight.size();
}

int SqliteAccountStore::WriteFailures() {
    std::lock_guard lock(m_mutex);
    return m_failures;
}

// Writes the batch in one transaction, so a failed step rolls back the whole batch.
bool SqliteAccountStore::WriteBatch(const std::map<std::string, PlayerRecord>& batch,
                                    std::string* error) {
    sqlite3* db = m_writer.db;
    if (!Exec(db, "BEGIN IMMEDIATE", error)) return false;
    Statement upsert(db, UpsertSql().c_str());
    bool ok = static_cast<bool>(upsert);
    for (const auto& [account, player] : batch) {
        if (!ok) break;
        BindRecord(upsert.get(), player);
        ok = sqlite3_step(upsert.get()) == SQLITE_DONE;
        sqlite3_reset(upsert.get());
    }
    if (ok && Exec(db, "COMMIT", error)) return true;
    // A failed step sets no error text, so the connection's message is used.
    if (error->empty()) *error = Message(db);
    Exec(db, "ROLLBACK", nullptr);
    return false;
}

// The loop holds m_mutex at all times except while a batch is being written.
void SqliteAccountStore::WriterLoop() {
    using Clock = std::chrono::steady_clock;
    std::unique_lock lock(m_mutex);
    Clock::time_point retryAt{};
    int retryMs = m_options.firstRetryMs;
    while (true) {
        // With nothing queued, the loop exits on stop; otherwise it sleeps until a Put or a stop.
        if (m_pending.empty()) {
            if (m_stop) break;
            m_wake.wait(lock, [&] { return m_stop || !m_pending.empty(); });
            continue;
        }
        // During backoff only a stop ends the wait early, and it forces an immediate final
        // attempt. A Put wakes the loop, but the loop keeps waiting.
        if (!m_stop && Clock::now() < retryAt) {
            m_wake.wait_until(lock, retryAt, [&] { return m_stop; });
            continue;
        }
        std::map<std::string, PlayerRecord> batch;
        // Up to m_options.batch records are taken, in account order.
        for (auto it = m_pending.begin();
             it != m_pending.end() && static_cast<int>(batch.size()) < m_options.batch;) {
            batch.insert(m_pending.extract(it++));
        }
        // The copy keeps the records visible to Get and counted by Flush while the lock is
        // released.
        m_inFlight = batch;
        lock.unlock();
        std::string error;
        const bool ok = WriteBatch(batch, &error);
        lock.lock();
        m_inFlight.clear();
        if (ok) {
            if (m_failing) {
                m_failing = false;
                Report("accounts are written to " + m_path + " again");
            }
            retryMs = m_options.firstRetryMs;
            retryAt = {};
        } else {
            ++m_failures;
            // A record Put again meanwhile is newer than the one that failed.
            for (auto& [account, player] : batch) m_pending.try_emplace(account, player);
            if (!m_failing) {
                m_failing = true;
                Report("cannot write accounts to " + m_path + ": " + error + "; " +
                       std::to_string(m_pending.size()) + " waiting, retried until written");
            }
            // The delay starts at firstRetryMs and doubles up to lastRetryMs. With 100 and 1000
            // the waits are 100, 200, 400, 800, 1000, 1000. A success resets it.
            retryAt = Clock::now() + std::chrono::milliseconds(retryMs);
            retryMs = std::min(retryMs * 2, m_options.lastRetryMs);
            // A failure after stop ends the loop and leaves the records in m_pending.
            if (m_stop) break;
        }
        m_written.notify_all();
    }
    // Wakes any Flush still waiting once the loop has ended.
    m_written.notify_all();
}

}  // namespace pellora::server
