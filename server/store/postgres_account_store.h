#pragma once
// The accounts in a PostgreSQL database, one row per account, for several table servers that
// share their players. It behaves as the SQLite store does: records and settlements are
// written by a thread of the store's own (see QueuedAccountStore), and a login reads its one
// row on the game's thread over a connection of its own.

#include <map>
#include <string>

#include "store/queued_account_store.h"

struct pg_conn;

namespace pellora::server {

struct PostgresStoreOptions {
    std::uint64_t startGold = 50000;
    // Seconds a connection attempt may take, unless the address says otherwise.
    int connectTimeoutS = 5;
    // The longest a login's read may hold the game's thread, and a batch the writer.
    int readTimeoutMs = 2000;
    int writeTimeoutMs = 10000;
    // A lost connection of the game's thread is tried again at most this often.
    int readRetryMs = 1000;
    WriteQueueOptions queue;
};

// Whether a store setting names a PostgreSQL database rather than an SQLite file.
bool IsPostgresAddress(const std::string& store);

// The address as it may appear in a log: the password of a URI or of a password=... pair
// replaced by "***".
std::string AddressForLog(const std::string& address);

class PostgresAccountStore : public QueuedAccountStore {
  public:
    explicit PostgresAccountStore(PostgresStoreOptions options)
        : QueuedAccountStore(options.queue), m_options(options) {}
    ~PostgresAccountStore() override;

    // Connects twice (reader and writer), creates the tables when they are missing and proves
    // that the store can be written; false with *error saying what is wrong, naming the
    // address without its password.
    bool Open(const std::string& address, std::string* error);

  protected:
    bool WriteUnits(const std::deque<WriteUnit>& units, std::string* error) override;

  private:
    struct Connection {
        pg_conn* conn = nullptr;
        ~Connection();
    };

    Lookup ReadStored(const std::string& account, PlayerRecord* out) override;
    // The writer's session: its statement time-out, and commits that answer only once durable.
    bool PrepareWriter(pg_conn* conn, std::string* error) const;
    bool Connect(Connection* c, int statementTimeoutMs, std::string* error) const;

    PostgresStoreOptions m_options;
    std::string m_address;
    std::string m_where;  // the address for messages
    Connection m_reader;  // the game's thread
    Connection m_writer;  // the writer thread, once it runs
    // The game's thread: when the reader may try to connect again, and whether a failure was
    // reported (reads fail for every login while the database is away: one line, not many).
    std::int64_t m_readRetryAtMs = 0;
    bool m_readFailing = false;
};

}  // namespace pellora::server
