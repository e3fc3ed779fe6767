/*
 * Keeps the table list and seat grants in a PostgreSQL database shared by several servers, and
 * spreads each change between them through LISTEN/NOTIFY. Open makes two connections: m_listen
 * only receives notifications, which a QSocketNotifier on the owner's event loop passes to
 * onNotice, while m_write serves the first reads and then every write. Publish, Reserve and
 * Release post their work to m_worker, store the change and then notify the channel. Open must
 * succeed first: until m_worker exists the writers return early, and Reserve answers SeatTaken.
 */
#include "lobby/shared_directory.h"

#include <libpq-fe.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QSocketNotifier>

#include "store/postgres_account_store.h"

namespace pellora::server {
namespace {

// The LISTEN in Open spells this name literally, so both must change together.
constexpr const char* kChannel = "pellora_tables";
// Changes waiting to be written; a database that far behind is not going to catch up soon.
constexpr std::size_t kMaxQueuedWrites = 100000;

PGconn* Connect(const std::string& address) {
    const char* keys[] = {"connect_timeout", "application_name", "dbname", nullptr};
    const char* values[] = {"10", "pellora-server lobby", address.c_str(), nullptr};
    return PQconnectdbParams(keys, values, 1);
}

QByteArray Compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// One statement with text parameters; a broken connection is made again once.
PGresult* Run(PGconn* conn, const char* sql, const std::vector<std::string>& params) {
    std::vector<const char*> values;
    for (const std::string& p : params) values.push_back(p.c_str());
    PGresult* r = PQexecParams(conn, sql, static_cast<int>(values.size()), nullptr, values.data(),
                               nullptr, nullptr, 0);
    // Only a connection found broken after the call is retried: PQreset reconnects with the same
    // parameters, blocking, and the statement runs once more. A statement that merely failed, such
    // as a constraint error, is returned as is for the caller to read.
    if (PQstatus(conn) == CONNECTION_BAD) {
        PQclear(r);
        PQreset(conn);
        r = PQexecParams(conn, sql, static_cast<int>(values.size()), nullptr, values.data(),
                         nullptr, nullptr, 0);
    }
    return r;
}

void RunAndForget(PGconn* conn, const char* sql, const std::vector<std::string>& params) {
    // Status and error are dropped, so a failed write leaves no trace here.
    PQclear(Run(conn, sql, params));
}

}  // namespace

SharedDirectory::SharedDirectory(std::string address) : m_address(std::move(address)) {}

SharedDirectory::~SharedDirectory() {
    // The notifier goes first so that it no longer watches m_listen's socket when PQfinish closes
    // it.
    m_notifier.reset();
    m_worker.reset();  // finishes the write in progress before the connection goes
    if (m_listen != nullptr) PQfinish(m_listen);
    if (m_write != nullptr) PQfinish(m_write);
}

bool SharedDirectory::Exec(PGconn* conn, const char* sql, std::string* error) {
    PGresult* r = PQexec(conn, sql);
    const ExecStatusType status = PQresultStatus(r);
    const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    if (!ok) *error = std::string("lobby directory: ") + PQerrorMessage(conn);
    PQclear(r);
    return ok;
}

bool SharedDirectory::Open(qint64 now, std::vector<TableView>* tables, std::vector<Grant>* grants,
                           std::string* error) {
    m_listen = Connect(m_address);
    m_write = Connect(m_address);
    // Open failing leaves the connections in place, and the destructor finishes whichever were
    // made.
    if (PQstatus(m_listen) != CONNECTION_OK || PQstatus(m_write) != CONNECTION_OK) {
        *error = "lobby directory: cannot reach " + AddressForLog(m_address);
        return false;
    }
    // Servers starting together may race to make the tables: the loser's error is harmless
    // once they exist.
    const char* schema =
        "CREATE TABLE IF NOT EXISTS lobby_tables (table_no INTEGER PRIMARY KEY, "
        "server TEXT NOT NULL, state TEXT NOT NULL);"
        "CREATE TABLE IF NOT EXISTS lobby_grants (table_no INTEGER NOT NULL, "
        "seat INTEGER NOT NULL, account TEXT NOT NULL UNIQUE, expires BIGINT NOT NULL, "
        "PRIMARY KEY (table_no, seat))";
    // A second try covers that race: once another server's tables exist, the IF NOT EXISTS
    // statements pass.
    if (!Exec(m_write, schema, error) && !Exec(m_write, schema, error)) return false;
    // Listening first: a change made while the rows are read is not missed.
    if (!Exec(m_listen, "LISTEN pellora_tables", error)) return false;
    PGresult* r = PQexec(m_write, "SELECT state FROM lobby_tables");
    if (PQresultStatus(r) != PGRES_TUPLES_OK) {
        *error = std::string("lobby directory: ") + PQerrorMessage(m_write);
        PQclear(r);
        return false;
    }
    for (int row = 0; row < PQntuples(r); ++row)
        tables->push_back(TableFromJson(QJsonDocument::fromJson(PQgetvalue(r, row, 0)).object()));
    PQclear(r);
    // Only grants still running at `now` are loaded; expired rows stay until Reserve deletes them.
    r = Run(m_write, "SELECT table_no, seat, account, expires FROM lobby_grants WHERE expires > $1",
            {std::to_string(now)});
    if (PQresultStatus(r) != PGRES_TUPLES_OK) {
        *error = std::string("lobby directory: ") + PQerrorMessage(m_write);
        PQclear(r);
        return false;
    }
    for (int row = 0; row < PQntuples(r); ++row) {
        // Grant takes the account (column 2) first, then table, seat and expires.
        grants->push_back(Grant{QString::fromUtf8(PQgetvalue(r, row, 2)),
                                std::atoi(PQgetvalue(r, row, 0)), std::atoi(PQgetvalue(r, row, 1)),
                                std::atoll(PQgetvalue(r, row, 3))});
    }
    PQclear(r);
    // Non-blocking, so that PQconsumeInput in OnReadable never stalls the event loop.
    if (PQsetnonblocking(m_listen, 1) != 0) {
        *error = "lobby directory: cannot watch the database's notifications";
        return false;
    }
    m_notifier = std::make_unique<QSocketNotifier>(PQsocket(m_listen), QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(),
                     [this] { OnReadable(); });
    // From here on m_write is used only inside tasks posted to m_worker, with at most
    // kMaxQueuedWrites of them waiting.
    m_worker = std::make_unique<WorkerPool>(1, kMaxQueuedWrites);
    return true;
}

void SharedDirectory::OnReadable() {
    if (PQconsumeInput(m_listen) == 0) {
        // A dead connection would keep the socket readable; disabling the notifier stops the
        // repeats, and no more notices arrive.
        m_notifier->setEnabled(false);
        if (onFailure) onFailure(PQerrorMessage(m_listen));
        return;
    }
    // Drains every notification the read buffered. The payload is copied out before PQfreemem, and
    // a payload that is not a JSON object gives an empty object, which is skipped.
    while (PGnotify* n = PQnotifies(m_listen)) {
        const QJsonObject notice = QJsonDocument::fromJson(QByteArray(n->extra)).object();
        PQfreemem(n);
        if (!notice.isEmpty() && onNotice) onNotice(notice);
    }
}

void SharedDirectory::Notify(const QJsonObject& notice) {
    RunAndForget(m_write, "SELECT pg_notify($1, $2)", {kChannel, Compact(notice).toStdString()});
}

void SharedDirectory::Publish(const TableView& view) {
    if (!m_worker) return;
    m_worker->Post([this, view] {
        // The state is serialized before "kind" is added, so stored rows hold the bare table JSON
        // while the notice also carries kind "table".
        QJsonObject notice = TableJson(view);
        const std::string state = Compact(notice).toStdString();
        RunAndForget(m_write,
                     "INSERT INTO lobby_tables (table_no, server, state) VALUES ($1, $2, $3) "
                     "ON CONFLICT (table_no) DO UPDATE SET server = excluded.server, "
                     "state = excluded.state",
                     {std::to_string(view.table), view.server.toStdString(), state});
        notice.insert(QStringLiteral("kind"), QStringLiteral("table"));
        Notify(notice);
    });
}

void SharedDirectory::Reserve(const Grant& grant, qint64 now,
                              std::function<void(GrantBook::Result)> done) {
    const bool queued = m_worker && m_worker->Post([this, grant, now, done] {
        const std::string table = std::to_string(grant.table);
        const std::string seat = std::to_string(grant.seat);
        const std::string account = grant.account.toStdString();
        const std::string expires = std::to_string(grant.expires);
        // Expired grants go first, so a lapsed grant no longer holds the seat or the account's
        // unique key.
        RunAndForget(m_write, "DELETE FROM lobby_grants WHERE expires <= $1",
                     {std::to_string(now)});
        // The account's own grant for this seat is renewed; anything else is a new row, and
        // the unique keys decide between servers asking at once.
        PGresult* r = Run(m_write,
                          "INSERT INTO lobby_grants (table_no, seat, account, expires) "
                          "VALUES ($1, $2, $3, $4) ON CONFLICT (table_no, seat) DO UPDATE "
                          "SET expires = excluded.expires WHERE lobby_grants.account = "
                          "excluded.account",
                          {table, seat, account, expires});
        // Worked cases: a free seat inserts 1 row, so Granted; the same account's seat updates 1
        // row, so Granted with the new expiry; another account's seat makes the WHERE false and 0
        // rows change, so SeatTaken; an account holding another seat breaks the unique account
        // key, so AlreadySeated. Any other error, a lost connection included, stays SeatTaken.
        GrantBook::Result result = GrantBook::Result::SeatTaken;
        if (PQresultStatus(r) == PGRES_COMMAND_OK) {
            if (std::string(PQcmdTuples(r)) == "1") result = GrantBook::Result::Granted;
        } else {
            // PostgreSQL's default name for the unique constraint on the account column contains
            // the column's name, which is what this test looks for.
            const char* constraint = PQresultErrorField(r, PG_DIAG_CONSTRAINT_NAME);
            if (constraint != nullptr &&
                std::string(constraint).find("account") != std::string::npos)
                result = GrantBook::Result::AlreadySeated;
        }
        PQclear(r);
        if (result == GrantBook::Result::Granted) {
            Notify(QJsonObject{{"kind", "grant"},
                               {"table", grant.table},
                               {"seat", grant.seat},
                               {"account", grant.account},
                               {"expires", grant.expires}});
        }
        // done is called inside the worker task, not on the thread that called Reserve.
        done(result);
    });
    // With no worker, or when Post refuses the task, done is called at once on the caller's
    // thread.
    if (!queued) done(GrantBook::Result::SeatTaken);
}

void SharedDirectory::Release(const QString& account, int table, int seat) {
    if (!m_worker) return;
    m_worker->Post([this, account, table, seat] {
        PGresult* r =
            seat < 0 ? Run(m_write,
                           "DELETE FROM lobby_grants WHERE account = $1 RETURNING table_no, seat",
                           {account.toStdString()})
                     : Run(m_write,
                           "DELETE FROM lobby_grants WHERE account = $1 AND table_no = $2 AND "
                           "seat = $3 RETURNING table_no, seat",
                           {account.toStdString(), std::to_string(table), std::to_string(seat)});
        if (PQresultStatus(r) == PGRES_TUPLES_OK) {
            for (int row = 0; row < PQntuples(r); ++row) {
                Notify(QJsonObject{{"kind", "release"},
                                   {"table", std::atoi(PQgetvalue(r, row, 0))},
                                   {"seat", std::atoi(PQgetvalue(r, row, 1))},
                                   {"account", account}});
            }
        }
        PQclear(r);
    });
}

}  // namespace pellora::server
