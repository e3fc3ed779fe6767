/*
 * Runs one crash round against a real server and then audits the store it left behind. The
 * constructor writes the shared secret file that the server reads and that the clients' seat keys
 * are made from. Round starts the server, seats four auto-playing clients per table, and waits
 * until every table has settled a deal. It may then hold the store's write lock from a separate
 * Store connection, kills the server, and gathers the deal ids the clients saw. Check then reads
 * the store through a fresh Store and compares those deals and each table's gold and deal counts.
 */
#include "testing/kill_harness.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <map>
#include <vector>

#include "seat_key.h"
#include "testing/protocol_client.h"
#include "testing/server_process.h"

namespace pellora::server::testing {
namespace {

const QByteArray kSecret = "kill-harness-secret";

// Runs the event loop until `done` holds or `ms` have passed.
bool RunUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms) return false;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// The predicate never holds, so this always runs the event loop for the full `ms` and ignores the
// result.
void Run(int ms) {
    RunUntil([] { return false; }, ms);
}

// Round and Check both use this, so they name the same rows: table 3, seat 1 becomes "k3s1".
std::string Account(int table, int seat) {
    return "k" + std::to_string(table) + "s" + std::to_string(seat);
}

}  // namespace

// The store as another program sees it: a connection of its own to the file or database.
class KillHarness::Store {
  public:
    explicit Store(const std::string& address) : m_postgres(address.rfind("postgres", 0) == 0) {
        if (m_postgres) {
            m_pg = PQconnectdb(address.c_str());
        } else {
            sqlite3_open_v2(address.c_str(), &m_lite, SQLITE_OPEN_READWRITE, nullptr);
            sqlite3_busy_timeout(m_lite, 10000);
        }
    }
    ~Store() {
        PQfinish(m_pg);
        sqlite3_close(m_lite);
    }
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    bool Usable(std::string* error) const {
        if (m_postgres && PQstatus(m_pg) != CONNECTION_OK) {
            *error = PQerrorMessage(m_pg);
            return false;
        }
        if (!m_postgres && m_lite == nullptr) {
            *error = "cannot open the store file";
            return false;
        }
        return true;
    }
    bool Postgres() const { return m_postgres; }

    // Both a command status and a tuples status count as success, so BEGIN, LOCK and SELECT all
    // report true.
    bool Exec(const char* sql) {
        if (m_postgres) {
            PGresult* r = PQexec(m_pg, sql);
            const bool ok =
                PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
            PQclear(r);
            return ok;
        }
        return sqlite3_exec(m_lite, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    }

    // Every value comes back as text, and an SQLite NULL becomes an empty string. A query that
    // fails gives no rows rather than an error.
    std::vector<std::vector<std::string>> Rows(const char* sql) {
        std::vector<std::vector<std::string>> rows;
        if (m_postgres) {
            PGresult* r = PQexec(m_pg, sql);
            if (PQresultStatus(r) == PGRES_TUPLES_OK) {
                for (int i = 0; i < PQntuples(r); ++i) {
                    rows.emplace_back();
                    for (int j = 0; j < PQnfields(r); ++j)
                        rows.back().push_back(PQgetvalue(r, i, j));
                }
            }
            PQclear(r);
            return rows;
        }
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(m_lite, sql, -1, &s, nullptr) == SQLITE_OK) {
            while (sqlite3_step(s) == SQLITE_ROW) {
                rows.emplace_back();
                for (int j = 0; j < sqlite3_column_count(s); ++j) {
                    const auto* text = sqlite3_column_text(s, j);
                    rows.back().push_back(text ? reinterpret_cast<const char*>(text) : "");
                }
            }
        }
        sqlite3_finalize(s);
        return rows;
    }

    // Holds the write lock as another program would: the server's writes wait, its reads
    // (a login) do not.
    bool Lock() {
        // On PostgreSQL, EXCLUSIVE mode inside an open transaction blocks writes but still admits
        // plain SELECTs. On SQLite, BEGIN IMMEDIATE takes the write lock at once.
        if (m_postgres) return Exec("BEGIN") && Exec("LOCK TABLE accounts IN EXCLUSIVE MODE");
        return Exec("BEGIN IMMEDIATE");
    }
    // Rolling back drops the lock without writing anything.
    void Unlock() { Exec("ROLLBACK"); }

  private:
    bool m_postgres;
    sqlite3* m_lite = nullptr;
    PGconn* m_pg = nullptr;
};

KillHarness::KillHarness(std::string serverBinary, std::string folder, std::string store,
                         int tables)
    : m_binary(std::move(serverBinary)),
      m_folder(std::move(folder)),
      m_store(std::move(store)),
      m_tables(tables) {
    QFile secret(QString::fromStdString(m_folder + "/secret"));
    if (secret.open(QIODevice::WriteOnly)) secret.write(kSecret + "\n");
}

KillHarness::~KillHarness() = default;

std::string KillHarness::ServerLog() const {
    QFile log(QString::fromStdString(m_folder + "/server" + std::to_string(m_rounds) + ".log"));
    log.open(QIODevice::ReadOnly);
    return log.readAll().toStdString();
}

bool KillHarness::Round(const KillRound& round, KillReport* report, std::string* error) {
    *report = {};
    // The counter is raised before the server starts, so round 1 logs to server1.log, round 2 to
    // server2.log, and ServerLog finds the last one.
    ++m_rounds;
    // Only the waits for something to happen are scaled. With timeScale 2.5, the 20000 ms start
    // wait becomes 50000, while playMs and holdMs stay as given.
    const auto scaled = [&](int ms) { return static_cast<int>(ms * round.timeScale); };
    ServerProcess server;
    // With a bot wait of 600000 ms, seats are left for the clients. The per-address limit is set
    // far above what these loopback clients need.
    const std::vector<std::string> args = {"--secret-file",     m_folder + "/secret",
                                           "--store",           m_store,
                                           "--start-gold",      std::to_string(kStartGold),
                                           "--bot-wait-ms",     "600000",
                                           "--deal-pause-ms",   "0",
                                           "--ready-ms",        "500",
                                           "--max-per-address", "100000"};
    if (!server.Start(m_binary, args, m_folder + "/server" + std::to_string(m_rounds) + ".log",
                      scaled(20000), error)) {
        return false;
    }
    QElapsedTimer clock;
    clock.start();
    // Each client's receipt adds an entry, so one deal settled at one table adds four pairs of (ms
    // since start, deal id).
    std::vector<std::pair<std::int64_t, std::uint32_t>> shownAt;
    std::vector<std::unique_ptr<ProtocolClient>> clients;
    for (int table = 1; table <= m_tables; ++table) {
        for (int seat = 0; seat < 4; ++seat) {
            const std::string account = Account(table, seat);
            // The key is made from the shared secret for exactly this account, table and seat,
            // with a time two minutes ahead.
            auto c = std::make_unique<ProtocolClient>(
                account, MakeSeatKey(kSecret, QString::fromStdString(account), table, seat,
                                     QDateTime::currentSecsSinceEpoch() + 120));
            c->autoPlay = true;
            c->autoReady = true;
            // Well below the packet rate the server allows one connection.
            c->playDelayMs = 20;
            c->onSettlement = [&](ProtocolClient& self) {
                shownAt.emplace_back(clock.elapsed(), self.dealId);
            };
            c->ConnectTo(static_cast<quint16>(server.Port()));
            clients.push_back(std::move(c));
        }
    }
    // Clients sit in table order, four per table, so index table*4 is seat 0 of table table+1.
    // That one client stands for its table.
    const auto everyTableSettled = [&] {
        for (int table = 0; table < m_tables; ++table) {
            if (clients[static_cast<std::size_t>(table) * 4]->settlements == 0) return false;
        }
        return true;
    };
    if (!RunUntil(everyTableSettled, scaled(30000))) {
        *error = "the tables did not all settle a deal";
        server.Kill();
        return false;
    }
    Run(round.playMs);
    // The Store is opened only after play, as a second program sharing the store.
    Store store(m_store);
    if (!store.Usable(error)) {
        server.Kill();
        return false;
    }
    bool locked = false;
    if (round.holdLock) {
        if (!store.Lock()) {
            *error = "cannot take the store's write lock";
            server.Kill();
            return false;
        }
        locked = true;
        // A commit that was under way when the lock was taken may still be shown, and the
        // deal after it started.
        const auto dealsStarted = [&] {
            int n = 0;
            for (const auto& c : clients) n += c->dealsStarted;
            return n;
        };
        // Settlements already under way get a grace period before counting starts. With holdMs
        // 1000 at scale 1, grace is 300 and the counted window is 700 ms. With holdMs 200, grace
        // is 200 and the window is empty.
        const int grace = std::min(scaled(300), round.holdMs);
        Run(grace);
        const std::int64_t quietFrom = clock.elapsed();
        const int startedBefore = dealsStarted();
        Run(round.holdMs - grace);
        const std::int64_t lockEnd = clock.elapsed();
        report->startedWhileLocked = dealsStarted() - startedBefore;
        for (const auto& [at, deal] : shownAt) {
            if (at >= quietFrom && at <= lockEnd) ++report->shownWhileLocked;
        }
        if (round.releaseBeforeKill) {
            store.Unlock();
            locked = false;
            const std::size_t before = shownAt.size();
            // This waits for more than m_tables new receipts. With 3 tables that is 4 receipts,
            // which one table's settlement reaching its four clients already gives.
            RunUntil([&] { return shownAt.size() > before + static_cast<std::size_t>(m_tables); },
                     scaled(15000));
            report->resumedAfterLock = static_cast<int>(shownAt.size() - before);
        }
    }
    // Without releaseBeforeKill, the kill lands while the lock is still held.
    server.Kill();
    // Collecting into a set removes duplicates, so the four receipts of one deal count once.
    std::set<std::uint32_t> shown;
    for (const auto& [at, deal] : shownAt) shown.insert(deal);
    // A settlement is shown from its first packet on.
    for (const auto& c : clients) {
        // A deal whose settlement was only partly received must still be in the store.
        if (!c->settlement.empty()) shown.insert(c->dealId);
    }
    report->shown = static_cast<int>(shown.size());
    // The clients are destroyed before the lock is rolled back, so no further play can follow the
    // kill.
    clients.clear();
    // The rollback writes nothing, so Check still sees the store exactly as the killed server left
    // it.
    if (locked) store.Unlock();
    return Check(shown, report, error);
}

bool KillHarness::Check(const std::set<std::uint32_t>& shown, KillReport* report,
                        std::string* error) {
    Store store(m_store);
    if (!store.Usable(error)) return false;
    if (!store.Postgres()) {
        // An intact SQLite file answers with a single row, "ok"; any other answer lists problems.
        const auto rows = store.Rows("PRAGMA integrity_check");
        report->integrityOk = rows.size() == 1 && rows[0][0] == "ok";
        if (!report->integrityOk) report->detail += "integrity check failed; ";
    }
    std::set<std::uint32_t> stored;
    for (const auto& row : store.Rows("SELECT deal FROM deals"))
        stored.insert(static_cast<std::uint32_t>(std::stoul(row[0])));
    for (std::uint32_t deal : shown) {
        if (stored.count(deal) != 0) continue;
        ++report->missing;
        report->detail += "deal " + std::to_string(deal) + " shown, not stored; ";
    }
    // An account with no row counts as never played: start gold and zero deals.
    struct Figures {
        std::uint64_t gold = kStartGold;
        std::uint64_t deals = 0;
    };
    std::map<std::string, Figures> accounts;
    for (const auto& row : store.Rows("SELECT account, gold, wins, losses FROM accounts")) {
        // A deal count is wins plus losses.
        accounts[row[0]] = {std::stoull(row[1]), std::stoull(row[2]) + std::stoull(row[3])};
    }
    // Within a table, gold only moves between the four seats, so the sum must stay 4 × 1000000.
    // All four must also have played the same number of deals. If only a winner's row of +5000
    // were committed, the sum would be 4005000 and the table would count as half applied.
    for (int table = 1; table <= m_tables; ++table) {
        std::uint64_t sum = 0;
        std::set<std::uint64_t> deals;
        std::string figures;
        for (int seat = 0; seat < 4; ++seat) {
            const auto it = accounts.find(Account(table, seat));
            const Figures f = it == accounts.end() ? Figures{} : it->second;
            sum += f.gold;
            deals.insert(f.deals);
            figures += " " + std::to_string(f.gold) + "/" + std::to_string(f.deals);
        }
        if (sum != 4 * kStartGold || deals.size() != 1) {
            ++report->halfApplied;
            report->detail += "table " + std::to_string(table) + " gold/deals" + figures + "; ";
        }
    }
    // Findings go into the report rather than failing the call; false only means the store could
    // not be read.
    return true;
}

}  // namespace pellora::server::testing
