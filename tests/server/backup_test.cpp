// A backup of the SQLite store taken while a server plays on it: the copy opens, passes its
// integrity check and holds every account, and a backup never writes over a file.

#include <sqlite3.h>

#include <QProcess>

#include <algorithm>

#include "server_fixture.h"

namespace pellora::server {
namespace {

// Runs the server binary as an operator would for a one-off command.
int RunServer(const QStringList& args, QString* output) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(PELLORA_SERVER_BINARY), args);
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    *output = QString::fromUtf8(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// The accounts a store file holds; -1 when it cannot be read.
int Accounts(const QString& path, std::string* integrity) {
    sqlite3* db = nullptr;
    int count = -1;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW) {
            *integrity = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        }
        sqlite3_finalize(s);
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM accounts", -1, &s, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW) {
            count = sqlite3_column_int(s, 0);
        }
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return count;
}

TEST_F(ServerTest, BackupTakenWhileFiftyTablesPlayHoldsEveryAccount) {
    constexpr int kTables = 50;
    StartServer({"--bot-wait-ms", "0", "--bot-play-ms", "0", "--deal-pause-ms", "0",
                 "--ready-ms", "86400000", "--max-per-address", "200"});
    for (int t = 1; t <= kTables; ++t) {
        ProtocolClient& c = AddClient("p" + std::to_string(t), Key("p" + std::to_string(t), t, 0));
        c.autoPlay = true;
        c.autoReady = true;
    }
    ASSERT_TRUE(WaitFor(
        [&] {
            return std::all_of(clients_.begin(), clients_.end(),
                               [](const auto& c) { return c->accounts.size() == 4; });
        },
        test_support::Scaled(20000)));
    for (const auto& c : clients_) c->SendReady();
    const QString store = dir_.filePath("players.db");
    std::string integrity;
    // Every player has been written once they sat down; play goes on while the copy is made.
    ASSERT_TRUE(WaitFor(
        [&] {
            int settled = 0;
            for (const auto& c : clients_) settled += c->settlements > 0 ? 1 : 0;
            return settled >= kTables / 2 && Accounts(store, &integrity) == kTables;
        },
        test_support::Scaled(60000)));

    const QString copy = dir_.filePath("copy.db");
    QString output;
    ASSERT_EQ(RunServer({"--store", store, "--backup", copy}, &output), 0) << output.toStdString();
    EXPECT_EQ(Accounts(copy, &integrity), kTables);
    EXPECT_EQ(integrity, "ok");
    EXPECT_EQ(QFileInfo(copy).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);

    // Never over a file that is there, and never from a database the backup cannot copy.
    struct Refused {
        QStringList args;
    };
    const Refused refused[] = {
        {{"--store", store, "--backup", copy}},
        {{"--store", dir_.filePath("missing.db"), "--backup", dir_.filePath("new.db")}},
        {{"--store", "postgresql://u@127.0.0.1:1/db", "--backup", dir_.filePath("new.db")}},
    };
    for (const Refused& r : refused) {
        EXPECT_NE(RunServer(r.args, &output), 0) << r.args.join(' ').toStdString();
    }
    EXPECT_EQ(Accounts(copy, &integrity), kTables) << "the earlier copy is untouched";
    EXPECT_FALSE(QFileInfo::exists(dir_.filePath("new.db")));
}

}  // namespace
}  // namespace pellora::server
