#include "store/postgres_account_store.h"

#include <libpq-fe.h>
#include <poll.h>

#include <QUrl>
#include <charconv>
#include <chrono>
#include <memory>
#include <optional>
#include <regex>

namespace pellora::server {
namespace {

using account_columns::kCount;

constexpr const char* kSchema =
    "BEGIN;"
    // Two servers starting at once would both try to create the tables; one waits here.
    "SELECT pg_advisory_xact_lock(7305011);"
    "CREATE TABLE IF NOT EXISTS accounts ("
    " account text PRIMARY KEY, nickname text NOT NULL, avatar text NOT NULL,"
    " gender bigint NOT NULL, location text NOT NULL, title text NOT NULL, grp text NOT NULL,"
    " voice1 text NOT NULL, voice2 text NOT NULL, gold bigint NOT NULL,"
    " points bigint NOT NULL, credit bigint NOT NULL, logins bigint NOT NULL,"
    " disconnects bigint NOT NULL, wins bigint NOT NULL, losses bigint NOT NULL);"
    "CREATE TABLE IF NOT EXISTS meta (key text PRIMARY KEY, value text NOT NULL);"
    // Every settled deal, written in the transaction of its accounts' records.
    "CREATE TABLE IF NOT EXISTS deals (run text NOT NULL, deal bigint NOT NULL,"
    " tbl bigint NOT NULL, at timestamptz NOT NULL DEFAULT now(), PRIMARY KEY (run, deal));"
    "INSERT INTO meta (key, value) VALUES ('opened', now()::text)"
    " ON CONFLICT (key) DO UPDATE SET value = excluded.value;"
    "COMMIT";

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// libpq's messages end in a newline and may span lines; a log line wants one.
std::string Message(const PGconn* conn) {
    std::string text = conn ? PQerrorMessage(conn) : "out of memory";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    for (char& ch : text) {
        if (ch == '\n' || ch == '\t') ch = ' ';
    }
    return text.empty() ? "no answer" : text;
}

// A result that clears itself.
class Result {
  public:
    explicit Result(PGresult* r) : m_r(r, &PQclear) {}
    PGresult* get() const { return m_r.get(); }
    ExecStatusType Status() const { return PQresultStatus(m_r.get()); }

  private:
    std::unique_ptr<PGresult, void (*)(PGresult*)> m_r;
};

bool Exec(PGconn* conn, const char* sql, std::string* error) {
    const Result r(PQexec(conn, sql));
    const ExecStatusType s = r.Status();
    if (s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK) return true;
    if (error) *error = Message(conn);
    return false;
}

std::string SelectSql() {
    return std::string("SELECT ") + account_columns::kList + " FROM accounts WHERE account = $1";
}

// Reads row 0 of the result; empty when every value has its range, else which does not.
std::string ReadRow(const PGresult* r, PlayerRecord* p) {
    if (PQnfields(r) != kCount) return "the accounts table has other columns";
    std::string text[kCount];
    std::int64_t number[kCount] = {};
    for (int i = 0; i < kCount; ++i) {
        if (PQgetisnull(r, 0, i)) return std::string(account_columns::kNames[i]) + " is missing";
        const char* value = PQgetvalue(r, 0, i);
        const std::size_t length = static_cast<std::size_t>(PQgetlength(r, 0, i));
        if (!account_columns::IsNumber(i)) {
            text[i].assign(value, length);
            continue;
        }
        const auto [end, ec] = std::from_chars(value, value + length, number[i]);
        if (ec != std::errc() || end != value + length)
            return std::string(account_columns::kNames[i]) + " is not an integer";
        if (std::string why = account_columns::CheckNumber(i, number[i]); !why.empty()) return why;
    }
    account_columns::FillRecord(text, number, p);
    return {};
}

// Starts connecting again and waits at most `ms` for it, so that a database that comes back
// after a restart is used at once while one that is away costs the game's thread little.
bool ResetWithin(PGconn* conn, int ms) {
    if (!PQresetStart(conn)) return false;
    const std::int64_t until = NowMs() + ms;
    PostgresPollingStatusType status = PGRES_POLLING_WRITING;
    while (true) {
        if (status == PGRES_POLLING_OK) return true;
        if (status == PGRES_POLLING_FAILED) return false;
        const std::int64_t left = until - NowMs();
        if (left <= 0) return false;
        pollfd fd{PQsocket(conn),
                  static_cast<short>(status == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
        if (poll(&fd, 1, static_cast<int>(left)) < 0) return false;
        status = PQresetPoll(conn);
    }
}

bool SetTimeout(PGconn* conn, int ms, std::string* error) {
    return Exec(conn, ("SET statement_timeout = " + std::to_string(ms)).c_str(), error);
}

}  // namespace

bool IsPostgresAddress(const std::string& store) {
    return store.rfind("postgresql://", 0) == 0 || store.rfind("postgres://", 0) == 0;
}

std::string AddressForLog(const std::string& address) {
    std::string out = address;
    if (IsPostgresAddress(address)) {
        const QUrl url(QString::fromStdString(address));
        if (url.isValid() && !url.password().isEmpty())
            out = url.toString(QUrl::RemovePassword).toStdString();
    }
    // A password may also come as a parameter of the URI or as a key=value pair.
    static const std::regex kPassword(R"((password\s*=\s*)('[^']*'|[^&\s]*))", std::regex::icase);
    return std::regex_replace(out, kPassword, "$1***");
}

PostgresAccountStore::Connection::~Connection() {
    PQfinish(conn);
}

PostgresAccountStore::~PostgresAccountStore() {
    StopWriter();
}

bool PostgresAccountStore::Connect(Connection* c, int statementTimeoutMs,
                                   std::string* error) const {
    const std::string timeout = std::to_string(m_options.connectTimeoutS);
    // Earlier pairs are defaults the address may override; the encoding is ours to choose,
    // since records travel as UTF-8.
    const char* keys[] = {"connect_timeout", "application_name", "dbname", "client_encoding",
                          nullptr};
    const char* values[] = {timeout.c_str(), "pellora-server", m_address.c_str(), "UTF8", nullptr};
    c->conn = PQconnectdbParams(keys, values, 1);
    if (PQstatus(c->conn) != CONNECTION_OK) {
        *error = Message(c->conn);
        return false;
    }
    return SetTimeout(c->conn, statementTimeoutMs, error);
}

bool PostgresAccountStore::Open(const std::string& address, std::string* error) {
    m_address = address;
    m_where = AddressForLog(address);
    std::string problem;
    const bool ok =
        Connect(&m_reader, m_options.readTimeoutMs, &problem) &&
        Connect(&m_writer, m_options.writeTimeoutMs, &problem) &&
        PrepareWriter(m_writer.conn, &problem) && Exec(m_writer.conn, kSchema, &problem) &&
        // The table may be older than this server: it must have our columns.
        Exec(m_reader.conn,
             (SelectSql().substr(0, SelectSql().find(" WHERE")) + " WHERE false").c_str(),
             &problem);
    if (!ok) {
        *error = "cannot use the account store " + m_where + ": " + problem;
        return false;
    }
    StartWriter(m_where);
    return true;
}

AccountStore::Lookup PostgresAccountStore::ReadStored(const std::string& account,
                                                      PlayerRecord* out) {
    PGconn* conn = m_reader.conn;
    const auto fail = [&](const std::string& why) {
        if (!m_readFailing) {
            m_readFailing = true;
            Report("cannot read accounts from " + m_where + ": " + why +
                   "; logins are refused until it answers");
        }
        if (PQstatus(conn) != CONNECTION_OK) m_readRetryAtMs = NowMs() + m_options.readRetryMs;
        return Lookup::Unreadable;
    };
    if (PQstatus(conn) != CONNECTION_OK) {
        if (NowMs() < m_readRetryAtMs) return fail(Message(conn));
        std::string problem;
        if (!ResetWithin(conn, 300) || !SetTimeout(conn, m_options.readTimeoutMs, &problem))
            return fail(Message(conn));
    }
    static const std::string select = SelectSql();
    const char* values[] = {account.c_str()};
    const int lengths[] = {static_cast<int>(account.size())};
    const int formats[] = {0};
    const auto query = [&] {
        return Result(PQexecParams(conn, select.c_str(), 1, nullptr, values, lengths, formats, 0));
    };
    Result r = query();
    if (r.Status() != PGRES_TUPLES_OK && PQstatus(conn) != CONNECTION_OK &&
        ResetWithin(conn, 300) && SetTimeout(conn, m_options.readTimeoutMs, nullptr)) {
        // The connection was gone (the database restarted, or closed an idle session): once
        // more on a new one.
        r = query();
    }
    if (r.Status() != PGRES_TUPLES_OK) return fail(Message(conn));
    if (m_readFailing) {
        m_readFailing = false;
        Report("accounts are read from " + m_where + " again");
    }
    if (PQntuples(r.get()) == 0) {
        *out = NewAccount(account, m_options.startGold);
        return Lookup::New;
    }
    const std::string why = ReadRow(r.get(), out);
    if (!why.empty()) {
        ReportUnreadable(account, why);
        return Lookup::Unreadable;
    }
    return Lookup::Found;
}

bool PostgresAccountStore::WriteUnits(const std::deque<WriteUnit>& units, std::string* error) {
    PGconn* conn = m_writer.conn;
    // The writer's thread may wait for a connection: nothing on the game's path does.
    if (PQstatus(conn) != CONNECTION_OK) {
        PQreset(conn);
        if (PQstatus(conn) != CONNECTION_OK || !PrepareWriter(conn, error)) {
            if (error->empty()) *error = Message(conn);
            return false;
        }
    }
    const auto run = [&](const char* sql, std::initializer_list<std::string> params,
                         ExecStatusType want) {
        const char* values[kCount];
        int lengths[kCount];
        int n = 0;
        for (const std::string& p : params) {
            values[n] = p.c_str();
            lengths[n] = static_cast<int>(p.size());
            ++n;
        }
        Result r(PQexecParams(conn, sql, n, nullptr, values, lengths, nullptr, 0));
        if (r.Status() == want) return std::optional<Result>(std::move(r));
        *error = Message(conn);
        return std::optional<Result>();
    };
    if (!Exec(conn, "BEGIN", error)) {
        // A session the database ended (it restarted) shows only now: once more on a new one.
        if (PQstatus(conn) == CONNECTION_OK) return false;
        error->clear();
        PQreset(conn);
        if (PQstatus(conn) != CONNECTION_OK || !PrepareWriter(conn, error) ||
            !Exec(conn, "BEGIN", error)) {
            if (error->empty()) *error = Message(conn);
            return false;
        }
    }
    const std::string marker = "applied " + RunId();
    // FOR UPDATE: a retry of the same run on a second connection (after a reconnect, with the
    // first one's commit still unknown to the server) waits for it rather than writing twice.
    auto read = run("SELECT value FROM meta WHERE key = $1 FOR UPDATE", {marker}, PGRES_TUPLES_OK);
    bool ok = read.has_value();
    std::uint64_t applied = 0;
    if (ok && PQntuples(read->get()) == 1) applied = std::stoull(PQgetvalue(read->get(), 0, 0));
    static const std::string upsert = account_columns::UpsertSql(true);
    for (const WriteUnit& unit : units) {
        if (!ok) break;
        if (unit.seq <= applied) continue;  // in already: the outcome of a commit was lost
        if (unit.deal != 0) {
            ok = run("INSERT INTO deals (run, deal, tbl) VALUES ($1, $2, $3) ON CONFLICT DO "
                     "NOTHING",
                     {RunId(), std::to_string(unit.deal), std::to_string(unit.table)},
                     PGRES_COMMAND_OK)
                     .has_value();
        }
        for (const PlayerRecord& p : unit.records) {
            if (!ok) break;
            const std::string text[kCount] = {p.account,
                                              p.nickname,
                                              p.avatar,
                                              std::to_string(p.gender),
                                              p.location,
                                              p.title,
                                              p.group,
                                              p.voiceCode1,
                                              p.voiceCode2,
                                              std::to_string(p.gold),
                                              std::to_string(p.points),
                                              std::to_string(p.credit),
                                              std::to_string(p.logins),
                                              std::to_string(p.disconnects),
                                              std::to_string(p.wins),
                                              std::to_string(p.losses)};
            const char* values[kCount];
            int lengths[kCount];
            for (int i = 0; i < kCount; ++i) {
                values[i] = text[i].c_str();
                lengths[i] = static_cast<int>(text[i].size());
            }
            const Result r(
                PQexecParams(conn, upsert.c_str(), kCount, nullptr, values, lengths, nullptr, 0));
            ok = r.Status() == PGRES_COMMAND_OK;
            if (!ok) *error = Message(conn);
        }
    }
    ok = ok && run("INSERT INTO meta (key, value) VALUES ($1, $2) "
                   "ON CONFLICT (key) DO UPDATE SET value = excluded.value",
                   {marker, std::to_string(units.back().seq)}, PGRES_COMMAND_OK)
                   .has_value();
    // With synchronous_commit on, COMMIT answers once the commit is on the database's disk.
    if (ok && Exec(conn, "COMMIT", error)) return true;
    Exec(conn, "ROLLBACK", nullptr);
    return false;
}

bool PostgresAccountStore::PrepareWriter(PGconn* conn, std::string* error) const {
    return SetTimeout(conn, m_options.writeTimeoutMs, error) &&
           Exec(conn, "SET synchronous_commit = on", error);
}

}  // namespace pellora::server
