// Table servers that share their players through one PostgreSQL database: a real PostgreSQL
// of the test's own on a free loopback port, real pellora-server processes, scripted clients.

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sys/wait.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>

#include "seat_key.h"
#include "store/postgres_account_store.h"
#include "support/live.h"
#include "testing/kill_harness.h"
#include "testing/lobby_client.h"
#include "testing/postgres_process.h"
#include "testing/protocol_client.h"
#include "testing/server_process.h"
#include "wire/packet.h"

namespace pellora::server {
namespace {

using test_support::App;
using test_support::Scaled;
using test_support::WaitFor;
using testing::LobbyClient;
using testing::PostgresProcess;
using testing::ProtocolClient;
using testing::ServerProcess;

const QByteArray kSecret = "shared-secret";

QByteArray Key(const std::string& account, int table, int seat) {
    return MakeSeatKey(kSecret, QString::fromStdString(account), table, seat,
                       QDateTime::currentSecsSinceEpoch() + 120);
}

class PostgresStoreTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        postgres_ = new PostgresProcess;
        std::string error;
        if (!postgres_->Start(Scaled(30000), &error)) {
            startError_ = new std::string(error);
        }
    }
    static void TearDownTestSuite() {
        delete postgres_;
        postgres_ = nullptr;
    }

    void SetUp() override {
        App();
        ASSERT_EQ(startError_, nullptr) << *startError_;
        ASSERT_TRUE(dir_.isValid());
        QFile secret(dir_.filePath("secret"));
        ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
        secret.write(kSecret + "\n");
        db_ = PQconnectdb(postgres_->Address().c_str());
        ASSERT_EQ(PQstatus(db_), CONNECTION_OK) << PQerrorMessage(db_);
    }

    void TearDown() override {
        clients_.clear();
        for (int i = 0; i < 2; ++i) {
            if (servers_[i].Pid() <= 0) continue;
            const int status = servers_[i].Stop();
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        }
        PQfinish(db_);
        if (HasFailure()) {
            std::fprintf(stderr, "first server:\n%s\nsecond server:\n%s\n", Log(0).c_str(),
                         Log(1).c_str());
        }
    }

    void StartServer(int i, std::vector<std::string> args) {
        args.insert(args.end(), {"--secret-file", dir_.filePath("secret").toStdString(), "--store",
                                 postgres_->Address()});
        std::string error;
        ASSERT_TRUE(
            servers_[i].Start(PELLORA_SERVER_BINARY, args, LogPath(i), Scaled(10000), &error))
            << error << "\n"
            << Log(i);
    }

    ProtocolClient& AddClient(int server, const std::string& account, QByteArray key) {
        clients_.push_back(std::make_unique<ProtocolClient>(account, std::move(key)));
        clients_.back()->ConnectTo(static_cast<quint16>(servers_[server].Port()));
        return *clients_.back();
    }

    std::string LogPath(int i) {
        return dir_.filePath(QStringLiteral("server%1.log").arg(i)).toStdString();
    }
    std::string Log(int i) {
        QFile log(QString::fromStdString(LogPath(i)));
        log.open(QIODevice::ReadOnly);
        return log.readAll().toStdString();
    }

    // One value of the database, or "" when there is none; the SQL comes from this file only.
    std::string Query(const char* sql, const std::string& parameter) {
        const char* values[] = {parameter.c_str()};
        PGresult* r = PQexecParams(db_, sql, 1, nullptr, values, nullptr, nullptr, 0);
        std::string value;
        if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1) value = PQgetvalue(r, 0, 0);
        PQclear(r);
        return value;
    }

    static PostgresProcess* postgres_;
    static std::string* startError_;
    QTemporaryDir dir_;
    ServerProcess servers_[2];
    std::vector<std::unique_ptr<ProtocolClient>> clients_;
    PGconn* db_ = nullptr;
};

PostgresProcess* PostgresStoreTest::postgres_ = nullptr;
std::string* PostgresStoreTest::startError_ = nullptr;

const std::vector<std::string> kQuickBots = {"--bot-wait-ms",   "0", "--bot-play-ms", "0",
                                             "--deal-pause-ms", "0", "--ready-ms",    "86400000"};

TEST_F(PostgresStoreTest, GoldWonAtOneServerIsSeenAtAnother) {
    StartServer(0, kQuickBots);
    StartServer(1, kQuickBots);
    ProtocolClient& first = AddClient(0, "wyn", Key("wyn", 1, 0));
    first.autoPlay = true;
    first.autoReady = true;
    // A newcomer's gold, then what each settlement moves, until a deal is won.
    std::uint64_t gold = 50000;
    bool won = false;
    first.onSettlement = [&](ProtocolClient& c) {
        for (const Packet& p : c.settlement) {
            if (p[6] != c.seatBit) continue;
            const std::uint64_t moved = ReadU64(p, 83);
            gold = p[82] == 1 ? gold + moved : gold - moved;
            if (p[82] == 1) {
                won = true;
                c.autoReady = false;
            }
        }
    };
    ASSERT_TRUE(WaitFor([&] { return first.accounts.size() == 4; }, Scaled(10000)));
    first.SendReady();
    // Bots choose the plays on every seat: a deal or a few until this seat wins one.
    ASSERT_TRUE(WaitFor([&] { return won; }, Scaled(120000)))
        << "deals played " << first.settlements;
    EXPECT_EQ(first.mismatches, 0) << first.mismatchInfo;
    const std::uint64_t goldAfter = gold;
    first.SendLeave();

    const char* kGold = "SELECT gold FROM accounts WHERE account = $1";
    ASSERT_TRUE(
        WaitFor([&] { return Query(kGold, "wyn") == std::to_string(goldAfter); }, Scaled(10000)))
        << "stored gold " << Query(kGold, "wyn") << ", settled " << goldAfter;

    ProtocolClient& second = AddClient(1, "wyn", Key("wyn", 7, 2));
    ASSERT_TRUE(WaitFor([&] { return second.playerInfos >= 1; }, Scaled(10000)));
    const auto info = std::find_if(second.received.begin(), second.received.end(),
                                   [&](const Packet& p) { return p[3] == 20; });
    ASSERT_NE(info, second.received.end());
    EXPECT_EQ(ReadU64(*info, 96), goldAfter);
    EXPECT_EQ(ReadU32(*info, 152), 2u) << "logins: one at each server";

    for (int i = 0; i < 2; ++i) {
        const std::string log = Log(i);
        EXPECT_EQ(log.find(postgres_->Password()), std::string::npos) << "password in the log";
        EXPECT_NE(log.find("store: postgresql://pellora@127.0.0.1"), std::string::npos) << log;
    }
}

// The server process is killed; the database keeps running and the next server carries on.
TEST_F(PostgresStoreTest, SettlementsShownSurviveAKilledServer) {
    testing::KillHarness harness(PELLORA_SERVER_BINARY, dir_.path().toStdString(),
                                 postgres_->Address(), 4);
    const struct {
        const char* moment;
        testing::KillRound round;
    } kCases[] = {
        {"in full play", {.playMs = 500}},
        {"while another session holds a lock on the accounts",
         {.playMs = 200, .holdLock = true, .holdMs = 1500}},
        {"right after the first settlements", {.playMs = 0}},
    };
    for (auto c : kCases) {
        SCOPED_TRACE(c.moment);
        c.round.timeScale = test_support::TimeScale();
        testing::KillReport report;
        std::string error;
        ASSERT_TRUE(harness.Round(c.round, &report, &error)) << error << "\n"
                                                             << harness.ServerLog();
        EXPECT_GT(report.shown, 0);
        EXPECT_EQ(report.missing, 0) << report.detail;
        EXPECT_EQ(report.halfApplied, 0) << report.detail;
        if (c.round.holdLock) {
            EXPECT_EQ(report.shownWhileLocked, 0);
            EXPECT_EQ(report.startedWhileLocked, 0);
        }
    }
}

// Gives a test the commit a writer retries when its connection was lost during COMMIT.
class RetryingStore : public PostgresAccountStore {
  public:
    using PostgresAccountStore::PostgresAccountStore;
    using PostgresAccountStore::WriteUnits;
};

TEST_F(PostgresStoreTest, ACommitRetriedAfterAReconnectNeverAppliesADealTwice) {
    RetryingStore store(PostgresStoreOptions{.startGold = 5000, .queue = {}});
    std::string error;
    ASSERT_TRUE(store.Open(postgres_->Address(), &error)) << error;
    const auto record = [](const char* account, std::uint64_t gold) {
        PlayerRecord p = NewAccount(account, 5000);
        p.gold = gold;
        return p;
    };
    const std::vector<PlayerRecord> deal = {record("rina", 5100), record("rolf", 4900)};
    const std::uint64_t ticket = store.PutSettlement(41, 2, deal);
    ASSERT_TRUE(store.Flush(Scaled(10000)));
    store.Put(record("rina", 5300));  // the next deal's gold, in as well
    ASSERT_TRUE(store.Flush(Scaled(10000)));
    // The server's sessions end under it, as when the database restarts.
    Query(
        "SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity "
        "WHERE application_name = $1",
        "pellora-server");

    const std::deque<WriteUnit> retried = {
        {.seq = ticket, .deal = 41, .table = 2, .records = deal}};
    ASSERT_TRUE(store.WriteUnits(retried, &error)) << error;
    EXPECT_EQ(Query("SELECT gold FROM accounts WHERE account = $1", "rina"), "5300");
    EXPECT_EQ(Query("SELECT count(*) FROM deals WHERE deal = $1::bigint", "41"), "1");
}

TEST_F(PostgresStoreTest, RowsThatCannotBeReadAreReportedAndKept) {
    // Rows another program wrote: the table as the server makes it, values out of range.
    StartServer(0, {"--bot-wait-ms", "600000"});
    const std::string row =
        "INSERT INTO accounts VALUES ($1, 'n', 'm1', 1, '', '', '', '00', '01', %s, 0, 0, %s, "
        "0, 0, 0)";
    const struct {
        const char* account;
        const char* gold;
        const char* logins;
        const char* why;
    } rows[] = {
        {"neg", "-5", "1", "account neg cannot be read (gold is out of range)"},
        {"big", "7", "1099511627776", "account big cannot be read (logins is out of range)"},
    };
    for (const auto& r : rows) {
        char sql[256];
        std::snprintf(sql, sizeof sql, row.c_str(), r.gold, r.logins);
        const char* values[] = {r.account};
        PGresult* result = PQexecParams(db_, sql, 1, nullptr, values, nullptr, nullptr, 0);
        ASSERT_EQ(PQresultStatus(result), PGRES_COMMAND_OK) << PQerrorMessage(db_);
        PQclear(result);
        ProtocolClient& c = AddClient(0, r.account, Key(r.account, 3, 0));
        ASSERT_TRUE(WaitFor([&] { return c.loginResult >= 0; }, Scaled(10000)));
        EXPECT_EQ(c.loginResult, 0) << r.account << " is refused";
    }
    // A good account still sits down beside them.
    ProtocolClient& ok = AddClient(0, "fine", Key("fine", 3, 1));
    ASSERT_TRUE(WaitFor([&] { return ok.loginResult >= 0; }, Scaled(10000)));
    EXPECT_EQ(ok.loginResult, 1);
    const int status = servers_[0].Stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string log = Log(0);
    for (const auto& r : rows) {
        EXPECT_NE(log.find(r.why), std::string::npos) << log;
        EXPECT_EQ(
            Query("SELECT gold::text || '/' || logins FROM accounts WHERE account = $1", r.account),
            std::string(r.gold) + "/" + r.logins)
            << "left as it was";
    }
    EXPECT_EQ(Query("SELECT logins::text FROM accounts WHERE account = $1", "fine"), "1");
}

TEST_F(PostgresStoreTest, AStoreThatCannotBeReachedStopsTheServerWithoutShowingItsPassword) {
    // A port nobody listens on: the test's own server, stopped.
    std::string closedAddress;
    {
        PostgresProcess gone;
        std::string error;
        ASSERT_TRUE(gone.Start(Scaled(30000), &error)) << error;
        closedAddress =
            "postgresql://pellora:hunter2pw@127.0.0.1:" + std::to_string(gone.Port()) + "/pellora";
    }
    const std::string wrong =
        "postgresql://pellora:wrongpw@127.0.0.1:" + std::to_string(postgres_->Port()) + "/pellora";
    const std::string wrongAsParameter =
        "postgresql://pellora@127.0.0.1:" + std::to_string(postgres_->Port()) +
        "/pellora?password=wrongpw";
    const struct {
        std::string address;
        const char* says;
        const char* secret;
    } cases[] = {
        {closedAddress, "Connection refused", "hunter2pw"},
        {wrong, "password authentication failed", "wrongpw"},
        {wrongAsParameter, "password=***", "wrongpw"},
    };
    for (const auto& c : cases) {
        QProcess server;
        server.start(PELLORA_SERVER_BINARY,
                     QStringList{"--port", "0", "--secret-file", dir_.filePath("secret"), "--store",
                                 QString::fromStdString(c.address)});
        ASSERT_TRUE(server.waitForFinished(Scaled(20000)));
        EXPECT_EQ(server.exitCode(), 2);
        const std::string err = server.readAllStandardError().toStdString();
        EXPECT_NE(err.find("cannot use the account store postgresql://pellora"), std::string::npos)
            << err;
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        EXPECT_EQ(err.find(c.secret), std::string::npos) << err;
        EXPECT_TRUE(server.readAllStandardOutput().isEmpty()) << "it never listened";
    }
}


// Two servers with their lobby endpoints on one database: one list of every table, shared
// accounts, and seats granted at one server for the other's tables.
TEST_F(PostgresStoreTest, LobbiesOfTwoServersShareTablesAccountsAndGrants) {
    StartServer(0, {"--lobby-port", "0", "--tables", "1-4", "--bot-wait-ms", "600000"});
    const int lobbyA = std::atoi(servers_[0].WaitForLine("lobby listening on ", 10000).c_str());
    const QByteArray pinA =
        QByteArray::fromStdString(servers_[0].WaitForLine("lobby certificate sha256 ", 5000));
    StartServer(1, {"--lobby-port", "0", "--tables", "5-8", "--bot-wait-ms", "600000"});
    const int lobbyB = std::atoi(servers_[1].WaitForLine("lobby listening on ", 10000).c_str());
    const QByteArray pinB =
        QByteArray::fromStdString(servers_[1].WaitForLine("lobby certificate sha256 ", 5000));
    ASSERT_GT(lobbyA, 0);
    ASSERT_GT(lobbyB, 0);

    QString code;
    LobbyClient atA(pinA);
    atA.Open(static_cast<quint16>(lobbyA));
    atA.SignUp("alice", "alice's password");
    ASSERT_TRUE(atA.Answer("signed_in", &code, Scaled(30000)));
    ASSERT_EQ(code, "");
    ASSERT_TRUE(atA.Take("tables"));
    EXPECT_EQ(atA.tables.size(), 8u) << "both servers' tables";
    EXPECT_EQ(atA.tables[6].value("server").toString(),
              QStringLiteral("127.0.0.1:%1").arg(servers_[1].Port()));
    // The account made at A signs in at B.
    LobbyClient atB(pinB);
    atB.Open(static_cast<quint16>(lobbyB));
    atB.SignIn("alice", "alice's password");
    ASSERT_TRUE(atB.Answer("signed_in", &code, Scaled(30000)));
    ASSERT_EQ(code, "");

    // A seat taken at a table of B shows at the lobby signed in at A.
    ProtocolClient& bob = AddClient(1, "bob", Key("bob", 6, 1));
    ASSERT_TRUE(WaitFor([&] { return bob.loginResult >= 0; }));
    ASSERT_EQ(bob.loginResult, 1);
    EXPECT_TRUE(WaitFor(
        [&] { return atA.tables[6].value("seats").toArray().at(1).toString() == "bob"; },
        Scaled(10000)));

    // A grants a seat at B's table; B then refuses it to anyone else, and the key seats alice
    // at B.
    atA.Send({{"type", "sit"}, {"id", 1}, {"table", 7}, {"seat", 0}});
    const auto grant = atA.Answer("seat", &code, Scaled(10000));
    ASSERT_TRUE(grant);
    ASSERT_EQ(code, "");
    EXPECT_EQ(grant->value("port").toInt(), servers_[1].Port());
    EXPECT_TRUE(WaitFor(
        [&] { return atB.tables[7].value("seats").toArray().at(0).toString() == "alice"; },
        Scaled(10000)));
    ProtocolClient& squatter = AddClient(1, "carl", Key("carl", 7, 0));
    ASSERT_TRUE(WaitFor([&] { return squatter.loginResult >= 0; }));
    EXPECT_EQ(squatter.loginResult, 2);
    ProtocolClient& alice = AddClient(1, "alice", grant->value("key").toString().toLatin1());
    ASSERT_TRUE(WaitFor([&] { return alice.loginResult >= 0; }));
    EXPECT_EQ(alice.loginResult, 1);
    // One account, one seat, whichever server is asked.
    atB.Send({{"type", "sit"}, {"id", 2}, {"table", 2}, {"seat", 0}});
    ASSERT_TRUE(atB.Answer("seat", &code, Scaled(10000)));
    EXPECT_EQ(code, "already_seated");
}

}  // namespace
}  // namespace pellora::server
