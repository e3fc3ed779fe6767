// The lobby endpoint of a real pellora-server over real TLS on loopback.

#include <QDir>
#include <QJsonArray>
#include <QProcess>

#include "lobby_fixture.h"

namespace pellora::server {
namespace {

const QString kPassword = QStringLiteral("correct horse battery");

QString Code(LobbyClient& lobby, const QString& type, int ms = 30000) {
    QString code;
    const auto answer = lobby.Answer(type, &code, ms);
    if (!answer) return QStringLiteral("<nothing>");
    return code.isEmpty() ? type : code;
}

QByteArray FileBytes(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

TEST_F(LobbyTest, SignUpSignInWrongPasswordAndThrottle) {
    // An account made by the operator: the password arrives in a file, never as an argument.
    QFile passwordFile(dir_.filePath("carol.pw"));
    ASSERT_TRUE(passwordFile.open(QIODevice::WriteOnly));
    passwordFile.write("carol's own secret\nsecond line ignored\n");
    passwordFile.close();
    QProcess setter;
    setter.start(PELLORA_SERVER_BINARY, {"--store", dir_.filePath("players.db"), "--set-password",
                                         "carol", "--password-file", passwordFile.fileName()});
    ASSERT_TRUE(setter.waitForFinished(60000));
    ASSERT_EQ(setter.exitCode(), 0) << setter.readAllStandardError().toStdString();

    StartLobbyServer();
    LobbyClient& alice = SignedIn("alice", kPassword);
    EXPECT_EQ(alice.tables.size(), 8u);
    EXPECT_EQ(SeatOf(alice, 1, 0), QString());
    SignedIn("carol", "carol's own secret", false);

    LobbyClient& other = Lobby();
    struct Case {
        const char* what;
        QJsonObject request;
        const char* code;
    };
    const Case cases[] = {
        {"a taken name",
         {{"type", "sign_up"}, {"version", 1}, {"account", "alice"}, {"password", "another one"}},
         "account_taken"},
        {"a short password",
         {{"type", "sign_up"}, {"version", 1}, {"account", "dave"}, {"password", "short"}},
         "weak_password"},
        {"a bad name",
         {{"type", "sign_in"}, {"version", 1}, {"account", "al ice"}, {"password", "whatever1"}},
         "bad_account"},
        {"no such account",
         {{"type", "sign_in"}, {"version", 1}, {"account", "nobody"}, {"password", kPassword}},
         "bad_credentials"},
        {"a wrong password",
         {{"type", "sign_in"},
          {"version", 1},
          {"account", "alice"},
          {"password", "wrong password"}},
         "bad_credentials"},
    };
    for (const Case& c : cases) {
        other.Send(c.request);
        EXPECT_EQ(Code(other, "signed_in"), c.code) << c.what;
    }
    // Four more failures for alice make five: then even her right password is refused.
    for (int i = 0; i < 4; ++i) {
        other.SignIn("alice", "wrong password");
        EXPECT_EQ(Code(other, "signed_in"), "bad_credentials");
    }
    other.SignIn("alice", kPassword);
    EXPECT_EQ(Code(other, "signed_in"), "throttled");
    EXPECT_FALSE(other.closed);

    // The passwords are nowhere in the clear: not in the log, the store or a command line.
    const int pid = server_.Pid();
    const QByteArray commandLine = FileBytes(QStringLiteral("/proc/%1/cmdline").arg(pid));
    StopServer();
    QByteArray stored;
    for (const QString& name : QDir(dir_.path()).entryList({"players.db*"}, QDir::Files))
        stored += FileBytes(dir_.filePath(name));
    for (const QByteArray& secret :
         {kPassword.toUtf8(), QByteArray("carol's own secret"), QByteArray("wrong password")}) {
        EXPECT_FALSE(ServerLog().find(secret.toStdString()) != std::string::npos);
        EXPECT_FALSE(stored.contains(secret)) << secret.toStdString();
        EXPECT_FALSE(commandLine.contains(secret));
    }
    EXPECT_TRUE(stored.contains("$argon2id$")) << "the hashes are stored";
}

TEST_F(LobbyTest, SeatsAreGrantedOnceAndOnlyToTheirAccount) {
    StartLobbyServer({"--bot-wait-ms", "600000"});
    LobbyClient& alice = SignedIn("alice", kPassword);
    LobbyClient& bob = SignedIn("bob", kPassword);

    // Both ask for one seat at once: exactly one gets it.
    alice.Send({{"type", "sit"}, {"id", 1}, {"table", 3}, {"seat", 2}});
    bob.Send({{"type", "sit"}, {"id", 7}, {"table", 3}, {"seat", 2}});
    QString aliceCode;
    QString bobCode;
    const auto aliceAnswer = alice.Answer("seat", &aliceCode);
    const auto bobAnswer = bob.Answer("seat", &bobCode);
    ASSERT_TRUE(aliceAnswer && bobAnswer);
    EXPECT_EQ(aliceAnswer->value("id").toInt(), 1);
    EXPECT_EQ(bobAnswer->value("id").toInt(), 7);
    ASSERT_NE(aliceCode.isEmpty(), bobCode.isEmpty()) << "exactly one wins";
    const bool aliceWon = aliceCode.isEmpty();
    const QJsonObject grant = aliceWon ? *aliceAnswer : *bobAnswer;
    const std::string winner = aliceWon ? "alice" : "bob";
    const std::string loser = aliceWon ? "bob" : "alice";
    EXPECT_EQ(aliceWon ? bobCode : aliceCode, "seat_taken");
    LobbyClient& winnerLobby = aliceWon ? alice : bob;
    LobbyClient& loserLobby = aliceWon ? bob : alice;

    const QByteArray key = grant.value("key").toString().toLatin1();
    EXPECT_EQ(grant.value("host").toString(), "127.0.0.1");
    EXPECT_EQ(grant.value("port").toInt(), server_.Port());
    EXPECT_TRUE(ReadSeatKey(kSecret, QString::fromStdString(winner), key));
    EXPECT_FALSE(ReadSeatKey(kSecret, QString::fromStdString(loser), key));
    // The held seat shows its account to everyone before anyone sits.
    EXPECT_TRUE(
        WaitFor([&] { return SeatOf(loserLobby, 3, 2) == QString::fromStdString(winner); }));

    // The loser presenting the winner's key as its own account gets nowhere.
    ProtocolClient& thief = AddClient(loser, key);
    ASSERT_TRUE(WaitFor([&] { return thief.loginResult >= 0 || !thief.Connected(); }));
    EXPECT_NE(thief.loginResult, 1);
    // Nor with an operator's key for the held seat, made for another account.
    ProtocolClient& squatter = AddClient(loser, Key(loser, 3, 2));
    ASSERT_TRUE(WaitFor([&] { return squatter.loginResult >= 0; }));
    EXPECT_EQ(squatter.loginResult, 2);

    // The key seats a real client, and the other lobby sees it.
    ProtocolClient& player = AddClient(winner, key);
    ASSERT_TRUE(WaitFor([&] { return player.loginResult >= 0; }));
    EXPECT_EQ(player.loginResult, 1);
    EXPECT_EQ(player.Seat(), 2);

    // One account, one seat; the seat it holds may be asked for again (a fresh key).
    QString code;
    winnerLobby.Send({{"type", "sit"}, {"id", 2}, {"table", 4}, {"seat", 0}});
    EXPECT_TRUE(winnerLobby.Answer("seat", &code));
    EXPECT_EQ(code, "already_seated");
    winnerLobby.Send({{"type", "sit"}, {"id", 3}, {"quick", true}});
    EXPECT_TRUE(winnerLobby.Answer("seat", &code));
    EXPECT_EQ(code, "already_seated");
    // The loser's quick seat lands where someone is waiting.
    loserLobby.Send({{"type", "sit"}, {"id", 4}, {"quick", true}});
    const auto quick = loserLobby.Answer("seat", &code);
    ASSERT_TRUE(quick);
    EXPECT_EQ(code, "");
    EXPECT_EQ(quick->value("table").toInt(), 3);
    EXPECT_NE(quick->value("seat").toInt(), 2);
    loserLobby.Send({{"type", "sit"}, {"id", 5}, {"table", 99}, {"seat", 0}});
    EXPECT_TRUE(loserLobby.Answer("seat", &code));
    EXPECT_EQ(code, "no_such_table");
    loserLobby.Send({{"type", "leave"}, {"id", 6}});
    EXPECT_TRUE(loserLobby.Take("left"));

    // The winner leaves the table: the seat is free again for everyone.
    player.SendLeave();
    EXPECT_TRUE(WaitFor([&] { return SeatOf(loserLobby, 3, 2).isEmpty(); }, 10000));
    loserLobby.Send({{"type", "sit"}, {"id", 8}, {"table", 3}, {"seat", 2}});
    EXPECT_TRUE(loserLobby.Answer("seat", &code));
    EXPECT_EQ(code, "");
}

TEST_F(LobbyTest, WatchKeysForTablesInPlayWhileTheListCountsTheirWatchers) {
    StartLobbyServer({"--bot-wait-ms", "600000"});
    LobbyClient& viewer = SignedIn("viewer", kPassword);
    const auto watch = [&](const QJsonValue& table, QString* code) {
        static int id = 0;
        viewer.Send({{"type", "watch"}, {"id", ++id}, {"table", table}});
        return viewer.Answer("watch", code);
    };
    const auto watchers = [&](int table) {
        auto it = viewer.tables.find(table);
        return it == viewer.tables.end() ? -1 : it->second.value("watchers").toInt();
    };
    QString code;
    EXPECT_TRUE(watch(99, &code));
    EXPECT_EQ(code, "no_such_table");
    EXPECT_TRUE(watch(6, &code));
    EXPECT_EQ(code, "no_players") << "nobody plays at table 6 yet";

    ProtocolClient& ann = AddClient("ann", Key("ann", 6, 2));
    ASSERT_TRUE(WaitFor([&] { return ann.loginResult == 1; }));
    ASSERT_TRUE(WaitFor([&] { return SeatOf(viewer, 6, 2) == "ann"; }));
    // Twenty arrive with keys of their own; the list follows each of them.
    std::vector<ProtocolClient*> crowd;
    const qint64 expiry = QDateTime::currentSecsSinceEpoch() + 120;
    for (int i = 1; i <= 20; ++i) {
        const std::string account = "w" + std::to_string(i);
        crowd.push_back(
            &AddClient(account, MakeWatchKey(kSecret, QString::fromStdString(account), 6, expiry)));
        ASSERT_TRUE(WaitFor([&] { return crowd.back()->loginResult == 1; })) << i;
    }
    ASSERT_TRUE(WaitFor([&] { return watchers(6) == 20; })) << watchers(6);
    EXPECT_TRUE(watch(6, &code));
    EXPECT_EQ(code, "watchers_full");

    // One leaves: the lobby's key watches, and only watches.
    crowd.front()->SendLeave();
    ASSERT_TRUE(WaitFor([&] { return watchers(6) == 19; })) << watchers(6);
    const auto granted = watch(6, &code);
    ASSERT_TRUE(granted);
    ASSERT_EQ(code, "");
    EXPECT_EQ(granted->value("table").toInt(), 6);
    EXPECT_EQ(granted->value("host").toString(), "127.0.0.1");
    EXPECT_EQ(granted->value("port").toInt(), server_.Port());
    const QByteArray key = granted->value("key").toString().toLatin1();
    EXPECT_TRUE(ReadWatchKey(kSecret, "viewer", key));
    EXPECT_FALSE(ReadSeatKey(kSecret, "viewer", key));
    ProtocolClient& watcher = AddClient("viewer", key);
    ASSERT_TRUE(WaitFor([&] { return watcher.loginResult >= 0; }));
    EXPECT_EQ(watcher.loginResult, 1);
    EXPECT_TRUE(WaitFor([&] { return watchers(6) == 20; })) << watchers(6);
    EXPECT_EQ(ann.accounts.size(), 1u) << "a watcher takes no seat";

    // When the last player goes, so do the watchers, and the list says so.
    ann.SendLeave();
    EXPECT_TRUE(WaitFor([&] { return watchers(6) == 0 && SeatOf(viewer, 6, 2).isEmpty(); }))
        << watchers(6);
    EXPECT_TRUE(watch("six", &code));
    EXPECT_EQ(code, "bad_request");
}

TEST_F(LobbyTest, HostilePeersAreAnsweredAndDropped) {
    StartLobbyServer();
    struct Case {
        const char* what;
        std::function<void(LobbyClient&)> send;
        const char* code;  // the error before the close, or "" when the close says it all
        int closeCode;
    };
    const Case cases[] = {
        {"an oversize frame", [](LobbyClient& l) { l.SendText(QString(5000, 'x')); }, "", 1009},
        {"garbage", [](LobbyClient& l) { l.SendText("{not json"); }, "bad_request", 1008},
        {"a JSON array", [](LobbyClient& l) { l.SendText("[1,2]"); }, "bad_request", 1008},
        {"a binary frame", [](LobbyClient& l) { l.SendBinary("\x01\x02"); }, "bad_request", 1008},
        {"a sit before sign-in",
         [](LobbyClient& l) {
             l.Send({{"type", "sit"}, {"table", 1}, {"seat", 0}});
         },
         "bad_request", 1008},
        {"a newer version",
         [](LobbyClient& l) {
             l.Send(
                 {{"type", "sign_in"}, {"version", 2}, {"account", "a"}, {"password", "12345678"}});
         },
         "unsupported_version", 1008},
        {"a flood",
         [](LobbyClient& l) {
             for (int i = 0; i < 60; ++i) l.SignIn("no one", "12345678");
         },
         "too_fast", 1008},
    };
    for (const Case& c : cases) {
        LobbyClient& lobby = Lobby();
        ASSERT_TRUE(lobby.Take("welcome")) << c.what;
        c.send(lobby);
        EXPECT_TRUE(WaitFor([&] { return lobby.closed; }, 10000)) << c.what;
        if (*c.code != '\0') {
            EXPECT_TRUE(lobby.HasError(c.code)) << c.what;
        }
        EXPECT_EQ(lobby.closeCode, c.closeCode) << c.what;
    }
    // A certificate other than the one pinned is refused by the lobby.
    lobbies_.push_back(std::make_unique<LobbyClient>(QByteArray(64, '0')));
    lobbies_.back()->Open(static_cast<quint16>(lobbyPort_));
    EXPECT_TRUE(WaitFor([&] { return lobbies_.back()->closed; }, 10000));
    EXPECT_TRUE(lobbies_.back()->certificateRefused);
    // The tables went on serving throughout.
    ProtocolClient& player = AddClient("erin", Key("erin", 1, 0));
    ASSERT_TRUE(WaitFor([&] { return player.loginResult >= 0; }));
    EXPECT_EQ(player.loginResult, 1);
}

}  // namespace
}  // namespace pellora::server
