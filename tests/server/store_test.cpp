#include "player_store.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace pellora::server {
namespace {

TEST(PlayerStoreTest, AccountsSurviveAReload) {
    QTemporaryDir dir;
    const QString path = dir.filePath("players.json");
    {
        PlayerStore store(path, 5000);
        PlayerRecord p = store.Get("alice");
        EXPECT_EQ(p.gold, 5000u);
        EXPECT_EQ(p.nickname, "alice");
        p.gold = 123456789012345ull;  // beyond what a JSON double holds exactly
        p.nickname = "阿丽";
        p.wins = 7;
        p.voiceCode2 = "x";
        store.Put(p);
        QString error;
        ASSERT_TRUE(store.SaveIfDirty(&error)) << error.toStdString();
    }
    PlayerStore again(path, 5000);
    QString error;
    ASSERT_TRUE(again.Load(&error)) << error.toStdString();
    ASSERT_TRUE(again.Contains("alice"));
    const PlayerRecord p = again.Get("alice");
    EXPECT_EQ(p.gold, 123456789012345ull);
    EXPECT_EQ(p.nickname, "阿丽");
    EXPECT_EQ(p.wins, 7u);
    EXPECT_EQ(p.voiceCode2, "x");
}

TEST(PlayerStoreTest, NewAccountsGetAVoiceSetTheClientCanPlay) {
    // The client names a bomb's announcement "v" + code 1 + code 2 + gender + "0" + "05.wav".
    PlayerStore store(QString(), 5000);
    for (const char* account : {"alice", "bob", "carol", "dave", "erin", "frank"}) {
        const PlayerRecord p = store.Get(account);
        const std::string file = std::string(PELLORA_COMMON_DIR) + "/rqmpx/v" + p.voiceCode1 +
                                 p.voiceCode2 + std::to_string(p.gender) + "005.wav";
        EXPECT_TRUE(QFile::exists(QString::fromStdString(file))) << account << ": " << file;
    }
}

TEST(PlayerStoreTest, UnreadableFileIsAnErrorNotAnEmptyStore) {
    QTemporaryDir dir;
    const QString path = dir.filePath("players.json");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{ not json");
    f.close();
    PlayerStore store(path, 1);
    QString error;
    EXPECT_FALSE(store.Load(&error));
    EXPECT_FALSE(error.isEmpty());
}

}  // namespace
}  // namespace pellora::server
