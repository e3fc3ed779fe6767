// The account store: SQLite rows that survive a reopen, the one-time import of a JSON account
// file, unreadable rows and files kept as they are, write failures reported once and retried
// until the records are written, settlements committed whole and never twice, and a stopping
// store that reports only what it really left.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <thread>

#include "store/json_accounts.h"
#include "store/sqlite_account_store.h"

namespace pellora::server {
namespace {

// Options every test here uses unless it changes them: a new account starts with 5000 gold, which
// the first test checks. A locked file gives up after a 10 ms busy wait, and the writer pauses 10
// to 40 ms between tries, so several failed tries fit inside one Flush deadline.
SqliteStoreOptions FastRetries() {
    SqliteStoreOptions o;
    o.startGold = 5000;
    o.busyTimeoutMs = 10;
    o.queue.firstRetryMs = 10;
    o.queue.lastRetryMs = 40;
    return o;
}

// Counts the lines that contain part anywhere, so a test can require that a report was given
// exactly once, whatever else the line says.
int Matching(const std::vector<std::string>& lines, const std::string& part) {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.find(part) != std::string::npos;
    }));
}

// The ASSERT ends only this helper when the open fails, not the calling test. The QFile closes
// when it leaves scope, so the bytes are on disk before a store reads the file.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A second connection to the file, as another program (or a person with sqlite3) would open.
class RawDb {
  public:
    // A connection of its own: its locks, triggers and transactions are independent of the store's
    // connection, which is how the tests make the store's writes fail.
    explicit RawDb(const QString& path) { sqlite3_open(path.toUtf8().constData(), &m_db); }
    ~RawDb() { sqlite3_close(m_db); }
    bool Exec(const char* sql) { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
    // Returns the first column of the first row as text, or an empty string when the statement
    // does not prepare or yields no row. Counts and sums therefore come back as strings such as
    // "0".
    std::string Text(const char* sql) {
        sqlite3_stmt* s = nullptr;
        std::string v;
        if (sqlite3_prepare_v2(m_db, sql, -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW) {
            v = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        }
        sqlite3_finalize(s);
        return v;
    }

  private:
    sqlite3* m_db = nullptr;
};

class StoreTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString Path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }
    // EXPECT rather than ASSERT, so a failed open is reported with its message and the test still
    // gets the store back.
    std::unique_ptr<SqliteAccountStore> OpenStore(SqliteStoreOptions o = FastRetries()) {
        auto store = std::make_unique<SqliteAccountStore>(o);
        std::string error;
        EXPECT_TRUE(store->Open(Path("players.db").toStdString(), &error)) << error;
        return store;
    }

    QTemporaryDir m_dir;
};

TEST_F(StoreTest, AccountsSurviveAReopenAndAreSeenBeforeTheyAreWritten) {
    {
        auto store = OpenStore();
        PlayerRecord p;
        // An unknown account is New and comes back filled in: startGold as its gold and the
        // account name as its nickname.
        EXPECT_EQ(store->Get("alice", &p), AccountStore::Lookup::New);
        EXPECT_EQ(p.gold, 5000u);
        EXPECT_EQ(p.nickname, "alice");
        p.gold = 123456789012345ull;  // beyond what a JSON number holds exactly
        p.nickname = "阿丽";
        p.wins = 7;
        p.voiceCode2 = "x";
        store->Put(p);
        PlayerRecord seen;
        // Found before any Flush: a Put is served from memory at once.
        EXPECT_EQ(store->Get("alice", &seen), AccountStore::Lookup::Found);
        EXPECT_EQ(seen.gold, p.gold);
        // The block's end destroys the store, so the reopen below can only see what reached the
        // file.
        ASSERT_TRUE(store->Flush(5000));
    }
    auto again = OpenStore();
    PlayerRecord p;
    ASSERT_EQ(again->Get("alice", &p), AccountStore::Lookup::Found);
    EXPECT_EQ(p.gold, 123456789012345ull);
    EXPECT_EQ(p.nickname, "阿丽");
    EXPECT_EQ(p.wins, 7u);
    EXPECT_EQ(p.voiceCode2, "x");
    EXPECT_EQ(RawDb(Path("players.db")).Text("PRAGMA journal_mode"), "wal");
}

TEST(NewAccountTest, GetsAVoiceSetTheClientCanPlay) {
    // The client names a bomb's announcement "v" + code 1 + code 2 + gender + "0" + "05.wav".
    for (const char* account : {"alice", "bob", "carol", "dave", "erin", "frank"}) {
        // With voice codes "a" and "b" and gender 1, the name built below ends in
        // "/rqmpx/vab1005.wav".
        const PlayerRecord p = NewAccount(account, 5000);
        const std::string file = std::string(PELLORA_COMMON_DIR) + "/rqmpx/v" + p.voiceCode1 +
                                 p.voiceCode2 + std::to_string(p.gender) + "005.wav";
        EXPECT_TRUE(QFile::exists(QString::fromStdString(file))) << account << ": " << file;
    }
}

TEST(JsonAccountsTest, ReadsEveryShapeEarlierFilesTookAndRefusesValuesItCannotTake) {
    struct Case {
        const char* json;
        std::vector<std::pair<std::string, std::uint64_t>> players;  // account, gold
        int problems;
        bool error;
    };
    // Each case gives the text, the accounts kept in order with their gold, the count of records
    // refused, and whether the whole file is refused. In the sixth case, five of six entries are
    // refused: gold "abc", -5 and 1.5, a missing account, and the bare 7. "ok" is kept with gold
    // 0. In the seventh, the key bob disagrees with the account eve, which is one problem.
    const Case cases[] = {
        {R"({"players":[{"account":"a","gold":"123"}]})", {{"a", 123}}, 0, false},
        {R"({"players":[{"account":"a","gold":1234}]})", {{"a", 1234}}, 0, false},
        {R"({"players":{"bob":{"gold":"7"},"cy":{"account":"cy"}}})", {{"bob", 7}, {"cy", 0}}, 0,
         false},
        {R"([{"account":"z","gold":"9"}])", {{"z", 9}}, 0, false},
        {"[]", {}, 0, false},
        {R"({"players":[{"account":"a","gold":"abc"},{"account":"b","gold":-5},)"
         R"({"account":"c","gold":1.5},{"gold":"1"},7,{"account":"ok","wins":"2"}]})",
         {{"ok", 0}},
         5,
         false},
        {R"({"players":{"bob":{"account":"eve"}}})", {}, 1, false},
        {R"({"players":5})", {}, 0, true},
        {R"({"accounts":[]})", {}, 0, true},
        {"{ not json", {}, 0, true},
    };
    for (const Case& c : cases) {
        const JsonAccounts read = ReadJsonAccounts(c.json);
        // A whole-file failure is signalled only by a non-empty error message.
        EXPECT_EQ(!read.error.empty(), c.error) << c.json << ": " << read.error;
        EXPECT_EQ(static_cast<int>(read.problems.size()), c.problems) << c.json;
        // ASSERT so that the index loop below never reads past the accounts that were read.
        ASSERT_EQ(read.players.size(), c.players.size()) << c.json;
        for (std::size_t i = 0; i < c.players.size(); ++i) {
            EXPECT_EQ(read.players[i].account, c.players[i].first) << c.json;
            EXPECT_EQ(read.players[i].gold, c.players[i].second) << c.json;
        }
    }
}

TEST_F(StoreTest, AJsonFileIsImportedOnceAndLeftAsItWas) {
    const QByteArray json =
        R"({"players":[{"account":"amy","gold":"100","nickname":"艾米"},)"
        R"({"account":"ben","gold":200},{"account":"old","gold":"1"},)"
        R"({"account":"bad","gold":"lots"}]})";
    // Four records: amy and ben are new, old is already in the store, and bad, the fourth, has
    // gold that cannot be read.
    WriteFile(Path("players.json"), json);
    {
        auto store = OpenStore();
        PlayerRecord old = NewAccount("old", 5000);
        old.gold = 999;
        store->Put(old);
        ASSERT_TRUE(store->Flush(5000));
    }
    auto store = OpenStore();
    std::string summary;
    std::string error;
    // Expected trace: amy and ben are imported (2), old is skipped because the store has it, and
    // bad is the one unreadable record, reported as "record 4: gold".
    ASSERT_TRUE(store->ImportJsonOnce(Path("players.json").toStdString(), &summary, &error)) << error;
    EXPECT_NE(summary.find("imported 2 accounts"), std::string::npos) << summary;
    EXPECT_NE(summary.find("1 records could not be read"), std::string::npos) << summary;
    EXPECT_EQ(Matching(store->TakeReports(), "record 4: gold"), 1);
    PlayerRecord p;
    ASSERT_EQ(store->Get("amy", &p), AccountStore::Lookup::Found);
    EXPECT_EQ(p.gold, 100u);
    EXPECT_EQ(p.nickname, "艾米");
    ASSERT_EQ(store->Get("ben", &p), AccountStore::Lookup::Found);
    EXPECT_EQ(p.gold, 200u);
    ASSERT_EQ(store->Get("old", &p), AccountStore::Lookup::Found);
    EXPECT_EQ(p.gold, 999u) << "the store's own record wins";
    EXPECT_EQ(store->Get("bad", &p), AccountStore::Lookup::New);

    QFile f(Path("players.json"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), json) << "the file is never written";

    // amy is changed after the import, so a second import that applied the file again would set
    // her gold back to 100.
    p = NewAccount("amy", 0);
    p.gold = 5;
    store->Put(p);
    ASSERT_TRUE(store->Flush(5000));
    summary.clear();
    ASSERT_TRUE(store->ImportJsonOnce(Path("players.json").toStdString(), &summary, &error));
    // The import is remembered in the store itself, so reading the same unchanged file again does
    // nothing.
    EXPECT_NE(summary.find("imported before"), std::string::npos) << summary;
    ASSERT_EQ(store->Get("amy", &p), AccountStore::Lookup::Found);
    EXPECT_EQ(p.gold, 5u) << "a second import changes nothing";
}

TEST_F(StoreTest, AFileThatIsNoAccountListIsNotImported) {
    WriteFile(Path("players.json"), R"({"players":"everyone"})");
    auto store = OpenStore();
    std::string summary;
    std::string error;
    // A players value that is a string is refused as a whole, and the error names the file.
    EXPECT_FALSE(store->ImportJsonOnce(Path("players.json").toStdString(), &summary, &error));
    EXPECT_NE(error.find("players.json"), std::string::npos) << error;
    // Not marked as done: the import is tried again once the file is fixed.
    WriteFile(Path("players.json"), R"([{"account":"amy"}])");
    EXPECT_TRUE(store->ImportJsonOnce(Path("players.json").toStdString(), &summary, &error))
        << error;
    EXPECT_NE(summary.find("imported 1 accounts"), std::string::npos) << summary;
}

TEST_F(StoreTest, AnUnreadableRowIsReportedOnceAndNeverOverwritten) {
    OpenStore().reset();  // creates the file and its tables
    RawDb raw(Path("players.db"));
    // The row goes in around the store with gold 'lots'. An INSERT without a column list succeeds
    // only if it gives one value per column of accounts.
    ASSERT_TRUE(raw.Exec(
        "INSERT INTO accounts VALUES ('rex','Rex','m1',1,'','','','00','01','lots',0,0,0,0,0,0)"));
    auto store = OpenStore();
    PlayerRecord p;
    EXPECT_EQ(store->Get("rex", &p), AccountStore::Lookup::Unreadable);
    // Asked twice, the row is Unreadable both times, but the next lines require a single report.
    EXPECT_EQ(store->Get("rex", &p), AccountStore::Lookup::Unreadable);
    const auto reports = store->TakeReports();
    EXPECT_EQ(Matching(reports, "account rex cannot be read (gold is not an integer)"), 1);
    EXPECT_EQ(reports.size(), 1u);
    p = NewAccount("rex", 5000);
    // The store writes successfully, yet the row still holds 'lots', so an unreadable row is kept
    // as it is rather than replaced by a new account.
    store->Put(p);
    ASSERT_TRUE(store->Flush(5000));
    EXPECT_EQ(raw.Text("SELECT gold FROM accounts WHERE account = 'rex'"), "lots");
}

TEST_F(StoreTest, AStoreThatCannotBeUsedIsRefusedWithItsPath) {
    QDir(m_dir.path()).mkdir(QStringLiteral("folder"));
    WriteFile(Path("players.json"), R"({"players":[]})");
    const struct {
        QString path;
        const char* says;
    } cases[] = {
        {Path("folder"), "is not a file"},
        {Path("players.json"), "--import-json"},
        {Path("missing/players.db"), "cannot use the account store"},
    };
    for (const auto& c : cases) {
        SqliteAccountStore store(FastRetries());
        std::string error;
        EXPECT_FALSE(store.Open(c.path.toStdString(), &error)) << c.path.toStdString();
        EXPECT_NE(error.find(c.path.toStdString()), std::string::npos) << error;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
}

TEST_F(StoreTest, AWriteThatFailsIsReportedOnceAndRetriedUntilWritten) {
    auto store = OpenStore();
    RawDb other(Path("players.db"));
    // While this transaction is open the store cannot write, and each try fails after its 10 ms
    // busy wait.
    ASSERT_TRUE(other.Exec("BEGIN IMMEDIATE"));  // holds the write lock
    for (const char* account : {"ann", "bea", "cat"}) {
        PlayerRecord p = NewAccount(account, 5000);
        p.wins = 3;
        store->Put(p);
    }
    // 300 leaves room for several tries at 10 to 40 ms apart. At least two failures are counted
    // and all three records stay unwritten, but only one "cannot write accounts" report is given.
    EXPECT_FALSE(store->Flush(300));
    EXPECT_GE(store->WriteFailures(), 2);
    EXPECT_EQ(store->Unwritten(), 3u);
    auto reports = store->TakeReports();
    EXPECT_EQ(Matching(reports, "cannot write accounts"), 1);
    EXPECT_EQ(reports.size(), 1u);
    PlayerRecord seen;
    EXPECT_EQ(store->Get("bea", &seen), AccountStore::Lookup::Found) << "still served";

    // Releasing the lock lets the next try write the three records, and the recovery is reported
    // once with "written to".
    ASSERT_TRUE(other.Exec("COMMIT"));
    ASSERT_TRUE(store->Flush(5000));
    reports = store->TakeReports();
    EXPECT_EQ(Matching(reports, "written to"), 1);
    store.reset();
    auto again = OpenStore();
    for (const char* account : {"ann", "bea", "cat"}) {
        ASSERT_EQ(again->Get(account, &seen), AccountStore::Lookup::Found) << account;
        EXPECT_EQ(seen.wins, 3u);
    }
}

// A new account with chosen gold and wins, used to build a deal's records.
PlayerRecord WithGold(const char* account, std::uint64_t gold, std::uint32_t wins) {
    PlayerRecord p = NewAccount(account, 5000);
    p.gold = gold;
    p.wins = wins;
    return p;
}

// Polls every 10 ms, up to 500 times, until the store has counted a failed write. No Flush is
// called, so the failure is one the store hits by itself.
bool WaitForFailure(QueuedAccountStore& store) {
    for (int i = 0; i < 500 && store.WriteFailures() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return store.WriteFailures() > 0;
}

TEST_F(StoreTest, ASettlementIsCommittedWholeOrNotAtAll) {
    auto store = OpenStore();
    RawDb other(Path("players.db"));
    // A store that takes one of the deal's records and refuses the other.
    ASSERT_TRUE(
        other.Exec("CREATE TRIGGER refuse BEFORE INSERT ON accounts "
                   "WHEN NEW.account = 'bob' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    // The trigger refuses bob, yet the checks below find no row in accounts and none in deals.
    // Alice's record and the deal's row go in together or not at all.
    const std::uint64_t ticket =
        store->PutSettlement(7, 3, {WithGold("alice", 5100, 1), WithGold("bob", 4900, 0)});
    ASSERT_TRUE(WaitForFailure(*store));
    EXPECT_FALSE(store->Durable(ticket));
    EXPECT_EQ(other.Text("SELECT count(*) FROM accounts"), "0") << "half a deal written";
    EXPECT_EQ(other.Text("SELECT count(*) FROM deals"), "0");
    PlayerRecord seen;
    ASSERT_EQ(store->Get("alice", &seen), AccountStore::Lookup::Found) << "still served";
    EXPECT_EQ(seen.gold, 5100u);

    ASSERT_TRUE(other.Exec("DROP TRIGGER refuse"));
    // With the trigger gone the whole deal is written: gold 5100 + 4900 = 10000, and one deals row
    // "7 3" for deal 7 at table 3.
    ASSERT_TRUE(store->Flush(5000));
    EXPECT_TRUE(store->Durable(ticket));
    EXPECT_EQ(other.Text("SELECT sum(gold) FROM accounts"), "10000");
    EXPECT_EQ(other.Text("SELECT deal || ' ' || tbl FROM deals"), "7 3");
}

// Gives a test the commit a writer retries when it never learned whether the first one went in.
class RetryingStore : public SqliteAccountStore {
  public:
    using SqliteAccountStore::SqliteAccountStore;
    using SqliteAccountStore::WriteUnits;
};

TEST_F(StoreTest, ARetriedCommitNeverAppliesADealTwice) {
    RetryingStore store(FastRetries());
    std::string error;
    ASSERT_TRUE(store.Open(Path("players.db").toStdString(), &error)) << error;
    const std::vector<PlayerRecord> deal = {WithGold("alice", 5100, 1), WithGold("bob", 4900, 0)};
    const std::uint64_t ticket = store.PutSettlement(7, 3, deal);
    ASSERT_TRUE(store.Flush(5000));
    // alice's later gold, 5300, is in the file before the old deal is submitted again.
    store.Put(WithGold("alice", 5300, 2));  // the next deal's gold, in as well
    ASSERT_TRUE(store.Flush(5000));

    // The first deal again, with its own ticket as seq. It must succeed without setting alice back
    // to 5100 or adding a second deals row.
    const std::deque<WriteUnit> retried = {{.seq = ticket, .deal = 7, .table = 3, .records = deal}};
    ASSERT_TRUE(store.WriteUnits(retried, &error)) << error;
    RawDb other(Path("players.db"));
    EXPECT_EQ(other.Text("SELECT gold FROM accounts WHERE account = 'alice'"), "5300");
    EXPECT_EQ(other.Text("SELECT count(*) FROM deals"), "1");
}

// A stopping server asks the store to finish: the writer must not sleep out its pause after
// a failure, and what it reports as left must be what is really left.
TEST_F(StoreTest, AStoppingStoreTriesAtOnceAndReportsOnlyWhatItLeft) {
    SqliteStoreOptions slow = FastRetries();
    // A retry pause far longer than the test, so only a writer woken by Flush or Finish tries
    // again.
    slow.queue.firstRetryMs = slow.queue.lastRetryMs = 600000;
    const struct {
        const char* name;
        bool releaseBeforeFinish;
        std::size_t left;
    } kCases[] = {{"lock released while the writer pauses", true, 0},
                  {"lock held to the end", false, 61}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Each case starts with an empty file. The previous case's store was destroyed at the end
        // of its loop pass.
        QFile::remove(Path("players.db"));
        auto store = OpenStore(slow);
        auto other = std::make_unique<RawDb>(Path("players.db"));
        ASSERT_TRUE(other->Exec("BEGIN IMMEDIATE"));
        for (int i = 0; i < 60; ++i) store->Put(NewAccount("p" + std::to_string(i), 5000));
        store->PutSettlement(9, 1, {WithGold("p0", 5100, 1)});
        ASSERT_TRUE(WaitForFailure(*store));
        if (c.releaseBeforeFinish) {
            ASSERT_TRUE(other->Exec("ROLLBACK"));
            // Far shorter than the pause: only a writer woken by the flush gets there.
            EXPECT_TRUE(store->Flush(20000));
        }
        // In the second case the lock is still held, so the writer's try fails, and Finish returns
        // the 61 records and the deal's text.
        const AccountStore::Leftover left = store->Finish(300);
        EXPECT_EQ(left.records, c.left);
        if (!c.releaseBeforeFinish) {
            ASSERT_EQ(left.settlements.size(), 1u);
            EXPECT_NE(left.settlements[0].find("deal 9 table 1: p0 gold 5100"), std::string::npos)
                << left.settlements[0];
            // The lock is released only after Finish. The row count below then shows that the
            // store wrote nothing more before it was destroyed.
            ASSERT_TRUE(other->Exec("ROLLBACK"));
        }
        store.reset();
        other = std::make_unique<RawDb>(Path("players.db"));
        // 60 rather than 61 rows: p0's settlement record and its new account are one row.
        EXPECT_EQ(other->Text("SELECT count(*) FROM accounts"), c.left == 0 ? "60" : "0");
    }
}

}  // namespace
}  // namespace pellora::server
