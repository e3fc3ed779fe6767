/*
 * Makes a checked copy of an SQLite store. The target file is first created exclusively, then both
 * databases are opened through owning handles. Pages are copied with SQLite's online backup, and
 * the copy passes the integrity check before success is reported. Any failure after the file is
 * created removes it.
 */
#include "store/backup.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <memory>

namespace pellora::server {
namespace {

constexpr int kPagesPerStep = 256;
constexpr int kBusyMs = 5000;

struct Closer {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using Database = std::unique_ptr<sqlite3, Closer>;

Database OpenDatabase(const std::string& path, int flags, std::string* error) {
    sqlite3* db = nullptr;
    // The handle is owned even when opening fails, since SQLite may still return one that needs
    // closing. NOFOLLOW refuses a path that is a symbolic link.
    const int rc = sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_NOFOLLOW, nullptr);
    Database owned(db);
    if (rc != SQLITE_OK) {
        *error = path + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        return nullptr;
    }
    sqlite3_busy_timeout(db, kBusyMs);
    return owned;
}

bool Copy(sqlite3* source, sqlite3* target, std::string* error) {
    sqlite3_backup* backup = sqlite3_backup_init(target, "main", source, "main");
    if (!backup) {
        *error = sqlite3_errmsg(target);
        return false;
    }
    int rc = SQLITE_OK;
    // Copies 256 pages per step. A step that meets a lock sleeps 20 ms and tries again; the loop
    // ends on DONE or on any other error code.
    do {
        rc = sqlite3_backup_step(backup, kPagesPerStep);
        // The server holds the write lock for the length of one transaction: wait it out.
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) sqlite3_sleep(20);
    } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
    // Called on every path, so the backup object is released even when a step failed.
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) {
        *error = std::string("backup stopped: ") + sqlite3_errstr(rc);
        return false;
    }
    return true;
}

bool Intact(sqlite3* db, std::string* error) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) != SQLITE_OK) {
        *error = sqlite3_errmsg(db);
        return false;
    }
    std::string verdict;
    // The check yields one row "ok" when sound, otherwise one row per problem; the rows are
    // joined, so only a lone "ok" passes.
    while (sqlite3_step(statement) == SQLITE_ROW) {
        const auto* text = sqlite3_column_text(statement, 0);
        if (text) verdict += reinterpret_cast<const char*>(text);
    }
    sqlite3_finalize(statement);
    if (verdict == "ok") return true;
    *error = "the copy fails its integrity check: " + verdict;
    return false;
}

}  // namespace

bool BackUpSqliteStore(const std::string& from, const std::string& to, std::string* error) {
    // The copy is made by this user alone and never replaces a file that is there already.
    const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = to + ": cannot be made (it exists, or its folder cannot be written)";
        return false;
    }
    ::close(fd);
    bool ok = false;
    {
        Database source = OpenDatabase(from, SQLITE_OPEN_READONLY, error);
        // The target is opened only after the source opened, so *error holds the first failure.
        Database target =
            source ? OpenDatabase(to, SQLITE_OPEN_READWRITE, error) : Database(nullptr);
        ok = source && target && Copy(source.get(), target.get(), error) &&
             Intact(target.get(), error);
    }
    // Also covers a failed open, where the empty file is left from the exclusive create.
    if (!ok) ::unlink(to.c_str());
    return ok;
}

}  // namespace pellora::server
