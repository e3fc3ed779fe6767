#pragma once
// The accounts in one SQLite file (write-ahead log, synced at every commit), one row per
// account, and one row per settled deal. Records handed to Put and PutSettlement are written
// by a thread of the store's own (see QueuedAccountStore); until they are written, Get answers
// from them, so a player who leaves and sits down again sees the newest figures. A login reads its
// one row on the game's thread: a lookup by primary key that the write-ahead log never blocks.

#include <sqlite3.h>

#include <map>
#include <string>

#include "store/queued_account_store.h"

namespace pellora::server {

struct SqliteStoreOptions {
    std::uint64_t startGold = 50000;
    // How long the writer waits for a lock another process holds before the attempt fails.
    int busyTimeoutMs = 1000;
    WriteQueueOptions queue;
};

class SqliteAccountStore : public QueuedAccountStore {
  public:
    explicit SqliteAccountStore(SqliteStoreOptions options)
        : QueuedAccountStore(options.queue), m_options(options) {}
    ~SqliteAccountStore() override;

    // Opens (or creates) the file and proves that it can be written; false with *error
    // saying what is wrong with which file.
    bool Open(const std::string& path, std::string* error);

    // Imports a JSON account file once per store: records already in the store stay as they
    // are, records the file holds in a form that cannot be read are reported and left in the
    // file, which is never changed. A later call for any file does nothing and says so in
    // *summary. False with *error when the file or the store cannot be used.
    bool ImportJsonOnce(const std::string& jsonPath, std::string* summary, std::string* error);

  protected:
    bool WriteUnits(const std::deque<WriteUnit>& units, std::string* error) override;

  private:
    struct Connection {
        sqlite3* db = nullptr;
        ~Connection();
    };

    Lookup ReadStored(const std::string& account, PlayerRecord* out) override;

    SqliteStoreOptions m_options;
    std::string m_path;
    Connection m_reader;  // the game's thread
    Connection m_writer;  // the writer thread, once it runs
    sqlite3_stmt* m_select = nullptr;
};

}  // namespace pellora::server
