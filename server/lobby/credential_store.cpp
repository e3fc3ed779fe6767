/*
 * Stores one password hash per account name behind the CredentialStore interface, in a backend
 * that OpenCredentialStore picks from the store string: a map in memory, an SQLite file, or a
 * PostgreSQL database. Each backend guards its calls with its own mutex. The database backends
 * create the credentials table on opening and are handed out only if that worked. Add leaves an
 * existing hash alone and reports Taken, while Set inserts or overwrites. Account and hash always
 * travel as bound parameters, never inside the SQL text.
 */
#include "lobby/credential_store.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <map>
#include <mutex>

#include "store/postgres_account_store.h"

namespace pellora::server {
namespace {

class MemoryCredentials : public CredentialStore {
  public:
    Found Find(const std::string& account, std::string* hash) override {
        std::lock_guard lock(m_mutex);
        auto it = m_hashes.find(account);
        if (it == m_hashes.end()) return Found::No;
        *hash = it->second;
        return Found::Yes;
    }
    Added Add(const std::string& account, const std::string& hash) override {
        std::lock_guard lock(m_mutex);
        // emplace keeps an existing entry and reports false, so a second Add for the same account
        // returns Taken and the first hash stays.
        return m_hashes.emplace(account, hash).second ? Added::Yes : Added::Taken;
    }
    bool Set(const std::string& account, const std::string& hash) override {
        std::lock_guard lock(m_mutex);
        m_hashes[account] = hash;
        return true;
    }

  private:
    std::mutex m_mutex;
    std::map<std::string, std::string> m_hashes;
};

class SqliteCredentials : public CredentialStore {
  public:
    ~SqliteCredentials() override { sqlite3_close(m_db); }

    bool Open(const std::string& path, std::string* error) {
        // On failure SQLite normally still hands back a handle, which is what lets sqlite3_errmsg
        // describe the error; the destructor closes it.
        if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            nullptr) != SQLITE_OK) {
            *error = "cannot open " + path + " for passwords: " + sqlite3_errmsg(m_db);
            return false;
        }
        // Waits up to 5 seconds for another connection's lock instead of failing at once with
        // SQLITE_BUSY.
        sqlite3_busy_timeout(m_db, 5000);
        char* message = nullptr;
        if (sqlite3_exec(m_db,
                         "CREATE TABLE IF NOT EXISTS credentials (account TEXT PRIMARY KEY, "
                         "hash TEXT NOT NULL)",
                         nullptr, nullptr, &message) != SQLITE_OK) {
            *error = std::string("cannot make the credentials table: ") +
                     (message != nullptr ? message : "?");
            sqlite3_free(message);
            return false;
        }
        return true;
    }

    Found Find(const std::string& account, std::string* hash) override {
        std::lock_guard lock(m_mutex);
        sqlite3_stmt* st = Prepare("SELECT hash FROM credentials WHERE account = ?", account);
        if (st == nullptr) return Found::Failed;
        // A primary-key lookup yields at most one row: SQLITE_ROW is Yes, SQLITE_DONE is No, and
        // any other code, such as busy past the timeout, is Failed.
        const int rc = sqlite3_step(st);
        Found result = Found::Failed;
        if (rc == SQLITE_ROW) {
            const auto* text = sqlite3_column_text(st, 0);
            *hash = text != nullptr ? reinterpret_cast<const char*>(text) : "";
            result = Found::Yes;
        } else if (rc == SQLITE_DONE) {
            result = Found::No;
        }
        sqlite3_finalize(st);
        return result;
    }

    Added Add(const std::string& account, const std::string& hash) override {
        std::lock_guard lock(m_mutex);
        sqlite3_stmt* st =
            Prepare("INSERT INTO credentials (account, hash) VALUES (?, ?)", account, &hash);
        if (st == nullptr) return Added::Failed;
        const int rc = sqlite3_step(st);
        sqlite3_finalize(st);
        if (rc == SQLITE_DONE) return Added::Yes;
        // With sqlite3_prepare_v2, sqlite3_step returns the specific error code, so a duplicate
        // primary key shows up as SQLITE_CONSTRAINT and becomes Taken; any other failure is
        // Failed.
        return rc == SQLITE_CONSTRAINT ? Added::Taken : Added::Failed;
    }

    bool Set(const std::string& account, const std::string& hash) override {
        std::lock_guard lock(m_mutex);
        sqlite3_stmt* st = Prepare(
            "INSERT INTO credentials (account, hash) VALUES (?, ?) "
            "ON CONFLICT (account) DO UPDATE SET hash = excluded.hash",
            account, &hash);
        if (st == nullptr) return false;
        const int rc = sqlite3_step(st);
        sqlite3_finalize(st);
        return rc == SQLITE_DONE;
    }

  private:
    // Binds the account to the first placeholder and, when given, the hash to the second.
    // SQLITE_TRANSIENT makes SQLite copy the text, so the strings need not outlive the statement.
    // Null when preparation fails; the caller then reports Failed or false.
    sqlite3_stmt* Prepare(const char* sql, const std::string& account,
                          const std::string* hash = nullptr) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &st, nullptr) != SQLITE_OK) return nullptr;
        sqlite3_bind_text(st, 1, account.data(), static_cast<int>(account.size()),
                          SQLITE_TRANSIENT);
        if (hash != nullptr) {
            sqlite3_bind_text(st, 2, hash->data(), static_cast<int>(hash->size()),
                              SQLITE_TRANSIENT);
        }
        return st;
    }

    std::mutex m_mutex;
    sqlite3* m_db = nullptr;
};

class PostgresCredentials : public CredentialStore {
  public:
    ~PostgresCredentials() override {
        if (m_conn != nullptr) PQfinish(m_conn);
    }

    // Runs once from OpenCredentialStore before the store is returned, so it takes no lock.
    bool Open(const std::string& address, std::string* error) {
        m_address = address;
        if (!Connect(error)) return false;
        // Two servers starting together may both try to make the table; the loser's error
        // is harmless when the table is there afterwards.
        for (int attempt = 0; attempt < 2; ++attempt) {
            PGresult* r = PQexec(m_conn,
                                 "CREATE TABLE IF NOT EXISTS credentials (account TEXT PRIMARY "
                                 "KEY, hash TEXT NOT NULL)");
            const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
            if (!ok)
                *error =
                    std::string("cannot make the credentials table: ") + PQerrorMessage(m_conn);
            PQclear(r);
            if (ok) return true;
        }
        return false;
    }

    Found Find(const std::string& account, std::string* hash) override {
        std::lock_guard lock(m_mutex);
        PGresult* r = Run("SELECT hash FROM credentials WHERE account = $1", account, nullptr);
        Found result = Found::Failed;
        if (PQresultStatus(r) == PGRES_TUPLES_OK) {
            // The account is the primary key, so the row count is 0 or 1: 1 is Yes, 0 is No, and a
            // failed query stays Failed.
            if (PQntuples(r) == 1) {
                *hash = PQgetvalue(r, 0, 0);
                result = Found::Yes;
            } else {
                result = Found::No;
            }
        }
        PQclear(r);
        return result;
    }

    Added Add(const std::string& account, const std::string& hash) override {
        std::lock_guard lock(m_mutex);
        PGresult* r =
            Run("INSERT INTO credentials (account, hash) VALUES ($1, $2) ON CONFLICT DO NOTHING",
                account, &hash);
        Added result = Added::Failed;
        if (PQresultStatus(r) == PGRES_COMMAND_OK)
            result = std::string(PQcmdTuples(r)) == "1" ? Added::Yes : Added::Taken;
        PQclear(r);
        return result;
    }

    bool Set(const std::string& account, const std::string& hash) override {
        std::lock_guard lock(m_mutex);
        PGresult* r =
            Run("INSERT INTO credentials (account, hash) VALUES ($1, $2) "
                "ON CONFLICT (account) DO UPDATE SET hash = excluded.hash",
                account, &hash);
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        return ok;
    }

  private:
    // expand_dbname is 1, so the address passed as dbname may be a full connection string or URI
    // that libpq unpacks; connect_timeout caps each attempt at 10 seconds.
    bool Connect(std::string* error) {
        const char* keys[] = {"connect_timeout", "application_name", "dbname", nullptr};
        const char* values[] = {"10", "pellora-server", m_address.c_str(), nullptr};
        // PQconnectdbParams returns an object even when the connection fails; it stays in m_conn
        // and the destructor frees it.
        m_conn = PQconnectdbParams(keys, values, 1);
        if (PQstatus(m_conn) != CONNECTION_OK) {
            *error = "cannot reach " + AddressForLog(m_address) + " for passwords";
            return false;
        }
        return true;
    }

    // One statement; a broken connection is made again once before giving up.
    PGresult* Run(const char* sql, const std::string& account, const std::string* hash) {
        const char* params[2] = {account.c_str(), hash != nullptr ? hash->c_str() : nullptr};
        const int count = hash != nullptr ? 2 : 1;
        PGresult* r = PQexecParams(m_conn, sql, count, nullptr, params, nullptr, nullptr, 0);
        // PQreset reopens the connection with the original parameters before the single retry; the
        // retry's result, good or bad, is what the caller sees.
        if (PQstatus(m_conn) == CONNECTION_BAD) {
            PQclear(r);
            PQreset(m_conn);
            r = PQexecParams(m_conn, sql, count, nullptr, params, nullptr, nullptr, 0);
        }
        return r;
    }

    std::mutex m_mutex;
    std::string m_address;
    PGconn* m_conn = nullptr;
};

}  // namespace

// Chooses the backend by the form of `store`; a database backend that cannot be opened yields
// null, with *error already filled by its Open.
std::unique_ptr<CredentialStore> OpenCredentialStore(const std::string& store, std::string* error) {
    if (store.empty()) return std::make_unique<MemoryCredentials>();
    if (IsPostgresAddress(store)) {
        auto postgres = std::make_unique<PostgresCredentials>();
        if (!postgres->Open(store, error)) return nullptr;
        return postgres;
    }
    auto sqlite = std::make_unique<SqliteCredentials>();
    if (!sqlite->Open(store, error)) return nullptr;
    return sqlite;
}

}  // namespace pellora::server
