/*
 * Keeps accounts in an SQLite file in WAL mode through two connections, one for the game's thread
 * and one for the writer thread. Open creates the schema, proves the file can be written and
 * prepares the one-account select that ReadStored reuses, then starts the writer. WriteUnits
 * applies a batch in one IMMEDIATE transaction: it skips units at or below the seq stored under
 * "applied " plus RunId() in meta, adds a deals row for each settlement and upserts every record.
 * ImportJsonOnce loads a JSON account file into the store inside a transaction and marks meta so
 * it never runs again.
 */
#include "store/sqlite_account_store.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include "store/json_accounts.h"

namespace pellora::server {
namespace {

using account_columns::kCount;
constexpr const char* kColumns = account_columns::kList;
constexpr std::size_t kMostProblemsReported = 50;

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS accounts ("
    " account TEXT PRIMARY KEY NOT NULL, nickname TEXT NOT NULL, avatar TEXT NOT NULL,"
    " gender INTEGER NOT NULL, location TEXT NOT NULL, title TEXT NOT NULL, grp TEXT NOT NULL,"
    " voice1 TEXT NOT NULL, voice2 TEXT NOT NULL, gold INTEGER NOT NULL,"
    " points INTEGER NOT NULL, credit INTEGER NOT NULL, logins INTEGER NOT NULL,"
    " disconnects INTEGER NOT NULL, wins INTEGER NOT NULL, losses INTEGER NOT NULL)"
    " WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL);"
    // Every settled deal, written in the transaction of its accounts' records.
    "CREATE TABLE IF NOT EXISTS deals (run TEXT NOT NULL, deal INTEGER NOT NULL,"
    " tbl INTEGER NOT NULL, at TEXT NOT NULL, PRIMARY KEY (run, deal)) WITHOUT ROWID;";

// A null handle, as a failed open can leave, is reported as out of memory.
std::string Message(sqlite3* db) {
    return db ? sqlite3_errmsg(db) : "out of memory";
}

// error may be null, as for ROLLBACK after a failure; SQLite's own message is freed once copied,
// and sqlite3_free of null does nothing.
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
    // A failed prepare leaves m_stmt null, which callers test through operator bool; finalizing
    // null does nothing.
    Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr); }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* get() const { return m_stmt; }
    explicit operator bool() const { return m_stmt != nullptr; }

  private:
    sqlite3_stmt* m_stmt = nullptr;
};

// SQLITE_TRANSIENT makes SQLite copy the bytes, so the string may go away before the step; the
// explicit length keeps the whole string.
void BindText(sqlite3_stmt* s, int at, const std::string& text) {
    sqlite3_bind_text(s, at, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// Parameter numbers follow kList, matching both the import insert and UpsertSql.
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
    std::string text[kCount];
    std::int64_t number[kCount] = {};
    for (int i = 0; i < kCount; ++i) {
        const bool isNumber = account_columns::IsNumber(i);
        const int type = sqlite3_column_type(s, i);
        // The storage type must match exactly: a NULL, a real or a blob fails, so gold stored as
        // 1.5 gives "gold is not an integer".
        if (type != (isNumber ? SQLITE_INTEGER : SQLITE_TEXT)) {
            return std::string(account_columns::kNames[i]) +
                   (isNumber ? " is not an integer" : " is not a text");
        }
        if (isNumber) {
            number[i] = sqlite3_column_int64(s, i);
            if (std::string why = account_columns::CheckNumber(i, number[i]); !why.empty())
                return why;
        } else {
            text[i].assign(reinterpret_cast<const char*>(sqlite3_column_text(s, i)),
                           static_cast<std::size_t>(sqlite3_column_bytes(s, i)));
        }
    }
    account_columns::FillRecord(text, number, p);
    return {};
}

// On failure *db may still hold an open handle; the Connection that owns it closes it.
bool OpenConnection(const std::string& path, int busyTimeoutMs, sqlite3** db, std::string* error) {
    // Each connection is used by one thread only.
    const int rc =
        sqlite3_open_v2(path.c_str(), db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        *error = Message(*db);
        return false;
    }
    sqlite3_busy_timeout(*db, busyTimeoutMs);
    sqlite3_extended_result_codes(*db, 1);
    // WAL: readers never wait for the writer. FULL: the log is synced at every commit, so a
    // settlement a player was shown survives a power cut too; group commit keeps that to one
    // sync for every deal waiting.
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
    return Exec(*db, "PRAGMA synchronous=FULL", error);
}

}  // namespace

SqliteAccountStore::Connection::~Connection() {
    sqlite3_close_v2(db);
}

// The writer stops before the connections it uses are closed by the member destructors, and the
// select is finalized before the reader's connection closes.
SqliteAccountStore::~SqliteAccountStore() {
    StopWriter();
    sqlite3_finalize(m_select);
}

bool SqliteAccountStore::Open(const std::string& path, std::string* error) {
    m_path = path;
    const QFileInfo info(QString::fromStdString(path));
    if (info.exists() && !info.isFile()) {
        *error = "the account store " + path + " is not a file";
        return false;
    }
    std::string problem;
    // Each step runs only if the one before succeeded, so problem holds the first failure's
    // message. The reader waits at most 200 ms on a lock because it holds the game's thread.
    // Writing the 'opened' row proves the file can be written.
    const bool ok = OpenConnection(path, 200, &m_reader.db, &problem) &&
                    OpenConnection(path, m_options.busyTimeoutMs, &m_writer.db, &problem) &&
                    Exec(m_writer.db, kSchema, &problem) &&
                    Exec(m_writer.db,
                         "INSERT INTO meta (key, value) VALUES ('opened', datetime('now')) "
                         "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                         &problem);
    if (!ok) {
        *error = "cannot use the account store " + path + ": " + problem;
        if (problem.find("not a database") != std::string::npos)
            *error += " (a JSON account file is imported with --import-json)";
        return false;
    }
    const std::string select =
        std::string("SELECT ") + kColumns + " FROM accounts WHERE account = ?";
    // Prepared once with SQLITE_PREPARE_PERSISTENT and reused by every ReadStored.
    if (sqlite3_prepare_v3(m_reader.db, select.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &m_select,
                           nullptr) != SQLITE_OK) {
        *error = "cannot use the account store " + path + ": " + Message(m_reader.db);
        return false;
    }
    // The writer starts only once both connections, the schema and the select are ready.
    StartWriter(m_path);
    return true;
}

bool SqliteAccountStore::ImportJsonOnce(const std::string& jsonPath, std::string* summary,
                                        std::string* error) {
    sqlite3* db = m_reader.db;
    {
        // The 'imported' row is written in the same transaction as the accounts, so its presence
        // means an earlier import committed whole.
        Statement done(db, "SELECT value FROM meta WHERE key = 'imported'");
        if (done && sqlite3_step(done.get()) == SQLITE_ROW) {
            *summary = std::string("accounts were imported before (") +
                       reinterpret_cast<const char*>(sqlite3_column_text(done.get(), 0)) + "); " +
                       jsonPath + " is not read again";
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
    bool ok = Exec(db, "BEGIN IMMEDIATE", &problem);
    if (ok) {
        // DO NOTHING keeps an account already in the store; sqlite3_changes then gives 0, so added
        // counts only new rows.
        Statement insert(db, (std::string("INSERT INTO accounts (") + kColumns +
                              ") VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?) "
                              "ON CONFLICT(account) DO NOTHING")
                                 .c_str());
        for (const PlayerRecord& p : read.players) {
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
        // A failed prepare breaks the loop at once, or never enters it for an empty file, so it is
        // checked here as well.
        ok = ok && static_cast<bool>(insert);
        if (!ok && problem.empty()) problem = Message(db);
        const std::string note =
            jsonPath + " on " +
            QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString() + ", " +
            std::to_string(added) + " accounts";
        // The mark commits or rolls back with the accounts, so a failed import can be run again.
        Statement mark(db, "INSERT INTO meta (key, value) VALUES ('imported', ?)");
        if (ok && mark) {
            BindText(mark.get(), 1, note);
            ok = sqlite3_step(mark.get()) == SQLITE_DONE;
            if (!ok) problem = Message(db);
        }
        ok = ok && Exec(db, "COMMIT", &problem);
        if (!ok) Exec(db, "ROLLBACK", nullptr);
    }
    if (!ok) {
        *error = "cannot import " + jsonPath + " into " + m_path + ": " + problem;
        return false;
    }
    // Example: 100 accounts read and 60 added leaves 40 kept.
    const std::size_t kept = read.players.size() - static_cast<std::size_t>(added);
    *summary = "imported " + std::to_string(added) + " accounts from " + jsonPath;
    if (kept > 0) *summary += ", " + std::to_string(kept) + " were in the store already and kept";
    if (!read.problems.empty()) {
        *summary += "; " + std::to_string(read.problems.size()) +
                    " records could not be read and are left in the file";
        // At most 50 problems are reported one by one: 120 problems give 50 lines and "and 70
        // more".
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

AccountStore::Lookup SqliteAccountStore::ReadStored(const std::string& account, PlayerRecord* out) {
    // A previous call may have left the statement on a row or after its end, so it is reset before
    // binding.
    sqlite3_reset(m_select);
    BindText(m_select, 1, account);
    const int rc = sqlite3_step(m_select);
    // No row: a new account with the starting gold, which is stored only once it is Put.
    if (rc == SQLITE_DONE) {
        *out = NewAccount(account, m_options.startGold);
        return Lookup::New;
    }
    if (rc != SQLITE_ROW) {
        Report("cannot read account " + account + ": " + Message(m_reader.db));
        return Lookup::Unreadable;
    }
    const std::string why = ReadRow(m_select, out);
    // Resetting ends the statement's read snapshot, so the next read sees later commits.
    sqlite3_reset(m_select);
    if (!why.empty()) {
        ReportUnreadable(account, why);
        return Lookup::Unreadable;
    }
    return Lookup::Found;
}

bool SqliteAccountStore::WriteUnits(const std::deque<WriteUnit>& units, std::string* error) {
    sqlite3* db = m_writer.db;
    // IMMEDIATE takes the write lock at the start, waiting up to busyTimeoutMs, instead of failing
    // halfway through.
    if (!Exec(db, "BEGIN IMMEDIATE", error)) return false;
    // If a commit went through but its answer was lost, the retry finds its last seq here: with
    // "applied" at 40 and units 38 to 45 queued, 38 to 40 are skipped and 41 to 45 written.
    const std::string marker = "applied " + RunId();
    bool ok = true;
    std::uint64_t applied = 0;
    {
        Statement read(db, "SELECT value FROM meta WHERE key = ?");
        ok = static_cast<bool>(read);
        if (ok) {
            BindText(read.get(), 1, marker);
            const int rc = sqlite3_step(read.get());
            ok = rc == SQLITE_ROW || rc == SQLITE_DONE;
            if (rc == SQLITE_ROW)
                applied = static_cast<std::uint64_t>(sqlite3_column_int64(read.get(), 0));
        }
    }
    Statement upsert(db, account_columns::UpsertSql(false).c_str());
    // The primary key (run, deal) and DO NOTHING make a deal row already present harmless.
    Statement deal(db,
                   "INSERT INTO deals (run, deal, tbl, at) VALUES (?, ?, ?, datetime('now')) "
                   "ON CONFLICT DO NOTHING");
    ok = ok && upsert && deal;
    for (const WriteUnit& unit : units) {
        if (!ok) break;
        if (unit.seq <= applied) continue;  // in already: the outcome of a commit was lost
        if (unit.deal != 0) {
            BindText(deal.get(), 1, RunId());
            sqlite3_bind_int64(deal.get(), 2, unit.deal);
            sqlite3_bind_int64(deal.get(), 3, unit.table);
            ok = sqlite3_step(deal.get()) == SQLITE_DONE;
            sqlite3_reset(deal.get());
        }
        for (const PlayerRecord& player : unit.records) {
            if (!ok) break;
            BindRecord(upsert.get(), player);
            ok = sqlite3_step(upsert.get()) == SQLITE_DONE;
            sqlite3_reset(upsert.get());
        }
    }
    if (ok) {
        Statement mark(db,
                       "INSERT INTO meta (key, value) VALUES (?, ?) "
                       "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
        ok = static_cast<bool>(mark);
        if (ok) {
            BindText(mark.get(), 1, marker);
            // The seq is stored as text; sqlite3_column_int64 converts it back when the next batch
            // reads it.
            BindText(mark.get(), 2, std::to_string(units.back().seq));
            ok = sqlite3_step(mark.get()) == SQLITE_DONE;
        }
    }
    if (ok && Exec(db, "COMMIT", error)) return true;
    // A failed step fills no error of its own, so SQLite's message is taken before the rollback.
    if (error->empty()) *error = Message(db);
    Exec(db, "ROLLBACK", nullptr);
    return false;
}

}  // namespace pellora::server
