#pragma once
// The table directory and the seat grants of several servers on one PostgreSQL database. Each
// server writes its tables' states and its grants there and announces every change with
// NOTIFY pellora_tables; every server LISTENs on a connection whose socket its lobby thread's
// event loop watches, so a change reaches the other servers' lobbies without polling. A grant
// is a row whose unique keys (table and seat; account) settle races between servers.

#include <QJsonObject>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lobby/directory.h"
#include "lobby/worker_pool.h"

class QSocketNotifier;
typedef struct pg_conn PGconn;

namespace pellora::server {

class SharedDirectory {
  public:
    explicit SharedDirectory(std::string address);
    ~SharedDirectory();
    SharedDirectory(const SharedDirectory&) = delete;
    SharedDirectory& operator=(const SharedDirectory&) = delete;

    // On the lobby's thread: connects, makes the tables, listens, and reads what the other
    // servers have published so far (tables, and grants still running at `now`).
    bool Open(qint64 now, std::vector<TableView>* tables, std::vector<Grant>* grants,
              std::string* error);

    // Every notification, on the lobby's thread: a table entry ("kind":"table", the list's
    // members), a grant ("kind":"grant", table, seat, account, expires) or its end
    // ("kind":"release", table, seat, account).
    std::function<void(const QJsonObject&)> onNotice;
    // The listening connection broke; the directory no longer follows the other servers.
    std::function<void(const std::string&)> onFailure;

    // Writes a table of this server and announces it; returns at once.
    void Publish(const TableView& view);
    // Holds the seat in the database; `done` runs on the directory's own thread.
    void Reserve(const Grant& grant, qint64 now, std::function<void(GrantBook::Result)> done);
    // Drops the account's grant (any seat when seat < 0) and announces it; returns at once.
    void Release(const QString& account, int table, int seat);

  private:
    void OnReadable();
    bool Exec(PGconn* conn, const char* sql, std::string* error);
    void Notify(const QJsonObject& notice);

    std::string m_address;
    PGconn* m_listen = nullptr;
    PGconn* m_write = nullptr;  // used on m_worker's thread only, after Open
    std::unique_ptr<QSocketNotifier> m_notifier;
    // One thread: writes leave in the order they were asked for.
    std::unique_ptr<WorkerPool> m_worker;
};

}  // namespace pellora::server
