// Runs the real pellora-server on loopback and drives it with scripted protocol clients.

#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QProcess>
#include <QTcpSocket>

#include "game/bot.h"
#include "game/deal.h"
#include "game/protocol.h"
#include "server_fixture.h"
#include "wire/gbk.h"

namespace pellora::server {
namespace {

// The first seed whose deal 0 at `table`, played by bots from dealer 0, has a bomb and a draw.
std::uint64_t SeedWithBombAndDraw(int table) {
    // Seeds 1 through 4999 are tried in order. A return of 0 means none qualified, which the
    // caller asserts against.
    for (std::uint64_t seed = 1; seed < 5000; ++seed) {
        // The test relies on the server dealing these same cards for the seed and table passed
        // with --seed, so a deal simulated here predicts the one the clients will see.
        DealState deal(1, 0, ShuffledDeck(seed, table, 0));
        // The guard caps the simulation at 2000 actions; a capped deal is not Over and its seed is
        // skipped.
        for (int guard = 0; !deal.Over() && guard < 2000; ++guard) {
            const int seat = deal.Turn();
            const auto choice = ChooseBotPlay(deal.Hand(seat), deal.Table());
            // With no bot choice, the seat passes.
            if (choice) {
                deal.Play(seat, *choice);
            } else {
                deal.Pass(seat);
            }
        }
        // More than one action before the first bomb, so the scripted steps come first.
        if (deal.Over() && deal.SoftBombs() + deal.HardBombs() + deal.Rockets() > 0 &&
            deal.Draws() > 0) {
            // A seed qualifies only if the simulated deal finished with at least one bomb of any
            // of the three kinds and at least one draw, which the settlement checks later require.
            return seed;
        }
    }
    return 0;
}

TEST_F(ServerTest, LoginChecksTheSeatKey) {
    // A very long bot wait keeps the table to the clients this test adds.
    StartServer({"--bot-wait-ms", "600000"});
    // Right account, table and seat, but signed with a different secret.
    ProtocolClient& forged = AddClient(
        "mallory",
        MakeSeatKey("not the secret", "mallory", 1, 0, QDateTime::currentSecsSinceEpoch() + 60));
    // Lifetime -10 makes the key ten seconds past its expiry at login.
    ProtocolClient& expired = AddClient("old", Key("old", 1, 1, -10));
    ProtocolClient& borrowed = AddClient("eve", Key("bob", 1, 2));  // bob's key, eve's name
    ASSERT_TRUE(WaitFor([&] {
        return forged.loginResult >= 0 && expired.loginResult >= 0 && borrowed.loginResult >= 0;
    }));
    // loginResult stays below 0 until an answer arrives; 0 is a refusal.
    EXPECT_EQ(forged.loginResult, 0);
    EXPECT_EQ(expired.loginResult, 0);
    EXPECT_EQ(borrowed.loginResult, 0);
    // After refusing, the server closes the connection rather than leaving it open.
    EXPECT_TRUE(WaitFor([&] { return !forged.Connected(); })) << "a refused login is closed";

    ProtocolClient& bob = AddClient("bob", Key("bob", 1, 0));
    ASSERT_TRUE(WaitFor([&] { return bob.loginResult >= 0; }));
    // Result 1 is a seated login. A seatBit of 1 is 1 << 0, which is seat 0.
    EXPECT_EQ(bob.loginResult, 1);
    EXPECT_EQ(bob.seatBit, 1);
    ProtocolClient& carol = AddClient("carol", Key("carol", 1, 0));  // the same seat
    ASSERT_TRUE(WaitFor([&] { return carol.loginResult >= 0; }));
    // A valid key for an occupied seat gets result 2, which the client can tell apart from a bad
    // key.
    EXPECT_EQ(carol.loginResult, 2);

    const std::string log = ServerLog();
    // The log is searched for the opening characters of a key with the same account, table and
    // seat.
    EXPECT_EQ(log.find(Key("bob", 1, 0).left(20).constData()), std::string::npos)
        << "keys are never logged";
}

TEST_F(ServerTest, FourPlayersPlayADealWithChatRejectedPlaysAndAReconnect) {
    constexpr int kTable = 7;
    // The seed guarantees a bomb and a draw in the deal, so bombsSeen and drawsSeen can be checked
    // at settlement.
    const std::uint64_t seed = SeedWithBombAndDraw(kTable);
    ASSERT_NE(seed, 0u);
    // ann speaks three times in about a second, more than the default chat limit allows.
    StartServer({"--seed", std::to_string(seed), "--turn-seconds", "30", "--timeout-limit", "3",
                 "--bot-wait-ms", "600000", "--deal-pause-ms", "0", "--base-stake", "10",
                 "--chat-per-second", "10"});
    const std::vector<std::string> names = {"ann", "ben", "cid", "dot"};
    std::vector<ProtocolClient*> c;
    // The position in c equals the seat number, which the seat-bit and whisper checks below depend
    // on.
    for (int seat = 0; seat < 4; ++seat)
        c.push_back(&AddClient(names[seat], Key(names[seat], kTable, seat)));

    // Seating: every client hears of every seated player once, then gets the entry notice.
    ASSERT_TRUE(WaitFor([&] {
        return std::all_of(c.begin(), c.end(), [](auto* x) { return x->accounts.size() == 4; });
    }));
    for (int seat = 0; seat < 4; ++seat) {
        EXPECT_EQ(c[seat]->loginResult, 1);
        EXPECT_EQ(c[seat]->turnSeconds, 30);
        EXPECT_EQ(c[seat]->timeoutLimit, 3);
        // Seat bits are 1 << seat: seat 2 gets 4, and seat 3 gets 8.
        EXPECT_EQ(c[seat]->seatBit, 1 << seat);
        EXPECT_EQ(c[seat]->playerInfos, 4);
        // Exactly one notice, with code 0, arrives after seating.
        EXPECT_EQ(c[seat]->notices, std::vector<int>{0});
        for (int other = 0; other < 4; ++other) EXPECT_EQ(c[seat]->accounts[other], names[other]);
    }

    // Ready: everyone sees every ready state, then the deal starts.
    for (auto* x : c) x->SendReady();
    // The deal has started everywhere, and only seat 0 holds the turn.
    ASSERT_TRUE(WaitFor([&] {
        return std::all_of(
                   c.begin(), c.end(),
                   [](auto* x) { return x->dealsStarted == 1 && x->myTurn == (x->Seat() == 0); }) &&
               c[0]->myTurn;
    }));
    for (auto* x : c) {
        EXPECT_EQ(x->readyAccounts.size(), 4u);
        // Seat 0, which leads, holds 6 cards and the others hold 5, so every client reports counts
        // {6, 5, 5, 5}.
        EXPECT_EQ(x->hand.size(), x->Seat() == 0 ? 6u : 5u);
        EXPECT_EQ(x->counts, (std::array<int, 4>{6, 5, 5, 5}));
    }

    // A chat line to everyone and a whisper from ben to dot.
    // The closing line from ann comes after the whisper has reached ben, so every client has
    // had its chance to see the whisper when the closing line arrives.
    c[0]->SendChat("ann说道： 大家好");
    // The test waits for the first line to reach ben before the whisper is sent, which fixes their
    // order in every client's chat list.
    ASSERT_TRUE(WaitFor([&] { return c[1]->chats.size() == 1; }));
    // The whisper target 8 is seat 3's bit (1 << 3), so only dot and ben himself should receive
    // it.
    c[1]->SendChat("悄悄话", 8);
    // The whisper is echoed to its sender, which makes ben's second chat line the signal that it
    // went out.
    ASSERT_TRUE(WaitFor([&] { return c[1]->chats.size() == 2; }));
    c[0]->SendChat("end");
    ASSERT_TRUE(WaitFor([&] {
        return std::all_of(c.begin(), c.end(), [](auto* x) {
            return !x->chats.empty() && x->chats.back().text == "end";
        });
    }));
    for (auto* x : c) {
        ASSERT_GE(x->chats.size(), 2u);
        // The sender is given as a seat bit: ann at seat 0 appears as 1, and ben as 2.
        EXPECT_EQ(x->chats[0].sender, 1);
        EXPECT_EQ(x->chats[0].whisper, 0);
        EXPECT_EQ(x->chats[0].text, "ann说道： 大家好");
        // Seats 1 and 3 see the whisper as their second line and the closing line as their third;
        // the others see only two lines.
        const bool inWhisper = x->Seat() == 1 || x->Seat() == 3;
        EXPECT_EQ(x->chats.size(), inWhisper ? 3u : 2u) << x->Account();
        if (inWhisper) {
            EXPECT_EQ(x->chats[1].sender, 2);
            EXPECT_EQ(x->chats[1].whisper, 8);
            EXPECT_EQ(x->chats[1].text, "悄悄话");
        }
    }

    // Illegal plays are refused and the turn stays: a pass while leading, then two cards that
    // make no pattern, claimed as a pair.
    ProtocolClient& ann = *c[0];
    // Snapshots taken before the refused plays let later checks count only what the refusals
    // produced.
    const std::size_t annChats = ann.chats.size();
    const std::size_t benPackets = c[1]->received.size();
    // Passing while leading is refused; ann alone gets a system line with sender 0, and the turn
    // is handed back to her.
    ann.SendPass();
    ASSERT_TRUE(WaitFor([&] { return ann.chats.size() == annChats + 1; }));
    EXPECT_EQ(ann.chats.back().sender, 0) << "a system line tells the seat";
    ASSERT_TRUE(WaitFor([&] { return ann.myTurn; })) << "the turn comes back";
    // Finds ann's lowest and highest non-wild ranks. Because they differ, two cards claimed as a
    // pair of those ranks make no valid pattern.
    CardValue low = 0;
    CardValue high = 0;
    for (CardValue card : ann.hand) {
        if (rules::IsWild(card)) continue;
        if (low == 0 || rules::CardRank(card) < rules::CardRank(low)) low = card;
        if (high == 0 || rules::CardRank(card) > rules::CardRank(high)) high = card;
    }
    ASSERT_NE(rules::CardRank(low), rules::CardRank(high));
    PlayChoice bogus;
    bogus.pattern = PatternCode::Pair;
    bogus.cards = {low, high};
    bogus.ranks = {rules::CardRank(low), rules::CardRank(high)};
    bogus.substitute = {false, false};
    ann.SendPlay(bogus);
    // The second refusal adds a second system line and again returns the turn.
    ASSERT_TRUE(WaitFor([&] { return ann.chats.size() == annChats + 2 && ann.myTurn; }));
    // A chat line from ann reaches ben after anything the server sent him about her refused
    // plays, which it handled first.
    ann.SendChat("ann说道： 再来");
    ASSERT_TRUE(WaitFor(
        [&] { return !c[1]->chats.empty() && c[1]->chats.back().text == "ann说道： 再来"; }));
    // Since the snapshot, ben has received exactly one packet, this chat line, so neither refusal
    // was broadcast.
    EXPECT_EQ(c[1]->received.size(), benPackets + 1) << "nobody else hears of refused plays";
    // Refused plays take no cards: ann still holds all 6.
    EXPECT_EQ(ann.hand.size(), 6u);

    // cid drops; ann leads while cid is away; a reconnect with a wrong token is refused, the
    // right one resumes the deal with what cid missed.
    ProtocolClient& cid = *c[2];
    // Abort drops the connection abruptly, with no orderly goodbye.
    cid.Abort();
    // The server must log the drop before ann acts, so the play below happens while seat 2 is
    // known to be away.
    ASSERT_TRUE(WaitFor([&] {
        return ServerLog().find("seat 2 lost during deal") != std::string::npos;
    })) << "the server notices the drop before ann leads";
    ann.ActAsBot();
    // After ann's move, ben has seen one play and holds the turn; cid saw nothing.
    ASSERT_TRUE(WaitFor([&] { return c[1]->playsSeen == 1 && c[1]->myTurn; }));
    EXPECT_EQ(cid.playsSeen, 0);
    const std::uint16_t token = cid.token;
    // The token is off by one (16-bit, so it wraps at 65535), and the server must refuse it with
    // result 0.
    cid.token = static_cast<std::uint16_t>(token + 1);
    cid.Reconnect(static_cast<quint16>(server_.Port()));
    ASSERT_TRUE(WaitFor([&] { return cid.reconnectResult >= 0; }));
    EXPECT_EQ(cid.reconnectResult, 0);
    cid.token = token;
    cid.Reconnect(static_cast<quint16>(server_.Port()));
    // With the right token, reconnecting succeeds and cid is sent the one play it missed.
    ASSERT_TRUE(WaitFor([&] { return cid.reconnectResult >= 0 && cid.playsSeen == 1; }));
    EXPECT_EQ(cid.reconnectResult, 1);
    // After resuming, cid's view of the table and card counts matches ben's.
    EXPECT_EQ(cid.table.PatternToBeat, c[1]->table.PatternToBeat);
    EXPECT_EQ(cid.counts, c[1]->counts);

    // The rest of the deal plays itself.
    for (auto* x : c) x->autoPlay = true;
    c[1]->ActAsBot();
    ASSERT_TRUE(WaitFor(
        [&] {
            return std::all_of(c.begin(), c.end(), [](auto* x) { return x->settlements == 1; });
        },
        20000));
    int winners = 0;
    std::uint64_t paid = 0;
    std::uint64_t won = 0;
    for (auto* x : c) {
        EXPECT_EQ(x->mismatches, 0) << x->mismatchInfo;
        EXPECT_GT(x->bombsSeen, 0);
        EXPECT_GT(x->drawsSeen, 0);
        ASSERT_EQ(x->lastSettlement.size(), 4u);
        // Each client gets four settlement packets. In every one, bytes 92 to 94 must add up to
        // the bombs that client counted.
        for (const Packet& p : x->lastSettlement) {
            EXPECT_EQ(p[3], 9);
            EXPECT_EQ(p[92] + p[93] + p[94], x->bombsSeen);
            EXPECT_GE(p[91], 1);
            EXPECT_LE(p[91], 40);
            EXPECT_EQ(p[16], p[97]);
        }
        EXPECT_EQ(x->lastSettlement.back()[11], 10) << "base stake, big-endian";
    }
    // The test treats byte 82 equal to 1 as the winning seat. Exactly one winner's amount at
    // offset 83 must equal the sum of the three other amounts: losers at 30, 40 and 50 mean a
    // winner at 120.
    for (const Packet& p : c[0]->lastSettlement) {
        if (p[82] == 1) {
            ++winners;
            won = ReadU64(p, 83);
            EXPECT_EQ(p[16], 0);
        } else {
            paid += ReadU64(p, 83);
            EXPECT_GT(p[16], 0);
        }
    }
    EXPECT_EQ(winners, 1);
    EXPECT_EQ(won, paid);
    EXPECT_GT(paid, 0u);

    const std::string log = ServerLog();
    EXPECT_NE(log.find("play rejected"), std::string::npos);
    EXPECT_NE(log.find("reconnected"), std::string::npos);
    // The chat text must not appear in the log, although "play rejected" and "reconnected" must.
    EXPECT_EQ(log.find("大家好"), std::string::npos) << "chat text is never logged";
}

TEST_F(ServerTest, APlayerWhoNeverAsksIsMadeReadyAndTheDealStarts) {
    // With a 300 ms ready clock, a seated player who never sends ready is made ready for them, and
    // bots fill the other seats at once.
    StartServer(
        {"--bot-wait-ms", "0", "--bot-play-ms", "0", "--deal-pause-ms", "0", "--ready-ms", "300"});
    ProtocolClient& idle = AddClient("idle", Key("idle", 4, 1));
    ASSERT_TRUE(WaitFor([&] { return idle.dealsStarted == 1; }));
    EXPECT_TRUE(idle.readyAccounts.count("idle"));
    EXPECT_NE(ServerLog().find("made ready by the clock"), std::string::npos);
}

TEST_F(ServerTest, BotsFillTheTableAndTheAccountSurvivesARestart) {
    StartServer({"--bot-wait-ms", "0", "--bot-play-ms", "0", "--deal-pause-ms", "0"});
    ProtocolClient& solo = AddClient("solo", Key("solo", 3, 2));
    solo.autoPlay = true;
    ASSERT_TRUE(WaitFor([&] { return solo.accounts.size() == 4; }));
    // No ready state has been announced before solo sends its own.
    EXPECT_EQ(solo.readyAccounts.size(), 0u);
    solo.SendReady();
    ASSERT_TRUE(WaitFor([&] { return solo.settlements == 1; }, 20000));
    EXPECT_EQ(solo.mismatches, 0) << solo.mismatchInfo;
    std::uint64_t goldAfter = 0;
    for (const Packet& p : solo.lastSettlement) {
        // solo's packet is the one whose byte 6 equals its seat bit. The test assumes a starting
        // gold of 50000, so a win of 300 gives 50300 and a loss of 300 gives 49700.
        if (p[6] == solo.seatBit) {
            const std::uint64_t f = ReadU64(p, 83);
            goldAfter = p[82] == 1 ? 50000 + f : 50000 - f;
        }
    }
    // Bots are ready again at once; the human decides for itself.
    ASSERT_TRUE(WaitFor([&] { return solo.readyAccounts.size() == 4; }));

    // Stopping closes the table with a notice and saves the account.
    kill(server_.Pid(), SIGTERM);
    // On SIGTERM the server sends the table a closing text before exiting, and StopServer then
    // checks the exit status.
    EXPECT_TRUE(WaitFor([&] { return !solo.closedText.empty(); }));
    StopServer();
    // The old clients are destroyed before the second server starts, so solo is no longer usable.
    clients_.clear();
    // Same folder, so the second server opens the players.db the first one saved.
    StartServer({"--bot-wait-ms", "600000"});
    ProtocolClient& again = AddClient("solo", Key("solo", 3, 2));
    ASSERT_TRUE(WaitFor([&] { return again.playerInfos == 1; }));
    // Looks up the first packet whose byte 3 is 20, after one player-info count has been seen.
    const Packet& info = *std::find_if(again.received.begin(), again.received.end(),
                                       [](const Packet& p) { return p[3] == 20; });
    EXPECT_EQ(ReadU64(info, 96), goldAfter);
    // Two logins are counted, one in each server run.
    EXPECT_EQ(ReadU32(info, 152), 2u) << "logins";
    // The first run's single deal shows up as exactly one win or one loss.
    EXPECT_EQ(ReadU32(info, 160) + ReadU32(info, 164), 1u) << "one deal won or lost";
}

TEST_F(ServerTest, AnEarlierJsonStoreIsImportedWithItsGoldWhateverItsShape) {
    // Gold as a JSON number and "players" as an object keyed by account: both were lost by
    // earlier servers.
    QFile json(dir_.filePath("old.json"));
    ASSERT_TRUE(json.open(QIODevice::WriteOnly));
    // gil's gold is a JSON number under an object keyed by account. hal's gold is a string, so
    // that record is reported by name and not imported, leaving one account.
    json.write(R"({"players":{"gil":{"gold":73000,"wins":4},"hal":{"gold":"x"}}})");
    json.close();
    StartServer({"--import-json", dir_.filePath("old.json").toStdString(), "--bot-wait-ms",
                 "600000"});
    ProtocolClient& gil = AddClient("gil", Key("gil", 8, 0));
    ASSERT_TRUE(WaitFor([&] { return gil.playerInfos == 1; }));
    const Packet& info = *std::find_if(gil.received.begin(), gil.received.end(),
                                       [](const Packet& p) { return p[3] == 20; });
    EXPECT_EQ(ReadU64(info, 96), 73000u);
    EXPECT_EQ(ReadU32(info, 160), 4u);
    const std::string log = ServerLog();
    EXPECT_NE(log.find("imported 1 accounts"), std::string::npos) << log;
    EXPECT_NE(log.find("record \"hal\": gold"), std::string::npos) << log;
}

TEST_F(ServerTest, AStoreThatCannotBeUsedStopsTheServerAtStartSayingWhy) {
    QDir(dir_.path()).mkdir("folder");
    QFile json(dir_.filePath("bad.json"));
    ASSERT_TRUE(json.open(QIODevice::WriteOnly));
    json.write("{ not json");
    json.close();
    // Each case must fail at start: a folder given as the store, a non-JSON file given directly as
    // the store (the message points to --import-json), and an unparseable import file.
    const struct {
        QStringList args;
        const char* says;
    } cases[] = {
        {{"--store", dir_.filePath("folder")}, "is not a file"},
        {{"--store", dir_.filePath("bad.json")}, "--import-json"},
        {{"--store", dir_.filePath("ok.db"), "--import-json", dir_.filePath("bad.json")},
         "not JSON"},
    };
    for (const auto& c : cases) {
        QProcess server;
        // Plain QProcess is used because these runs are expected to exit by themselves, and port 0
        // is passed.
        server.start(PELLORA_SERVER_BINARY,
                     QStringList{"--port", "0", "--secret-file", dir_.filePath("secret")} + c.args);
        ASSERT_TRUE(server.waitForFinished(10000));
        // Every case exits with code 2 and names its cause on standard error.
        EXPECT_EQ(server.exitCode(), 2);
        const QString err = QString::fromUtf8(server.readAllStandardError());
        EXPECT_TRUE(err.contains(QLatin1String(c.says))) << err.toStdString();
        EXPECT_TRUE(server.readAllStandardOutput().isEmpty()) << "it never listened";
    }
}

TEST_F(ServerTest, GarbageDropsTheConnectionAndTheTableGoesOn) {
    // A one-second turn and a 100 ms grace make a dropped seat time out quickly, so the deal can
    // finish without it.
    StartServer({"--bot-wait-ms", "0", "--bot-play-ms", "0", "--deal-pause-ms", "0",
                 "--turn-seconds", "1", "--grace-ms", "100"});
    ProtocolClient& ada = AddClient("ada", Key("ada", 5, 0));
    ada.autoPlay = true;
    ASSERT_TRUE(WaitFor([&] { return ada.accounts.size() == 4; }));
    ProtocolClient& bea = AddClient("bea", Key("bea", 5, 1));  // takes a bot's seat
    // bea takes seat 1 from a bot, which ada sees when that seat's account changes to bea.
    ASSERT_TRUE(WaitFor([&] { return bea.accounts.size() == 4 && ada.accounts[1] == "bea"; }));
    ada.SendReady();
    bea.SendReady();
    ASSERT_TRUE(WaitFor([&] { return bea.dealsStarted == 1; }));
    Packet garbage{};
    // A packet of zeros with byte 3 set to 99 must get bea's connection dropped mid-deal.
    garbage[3] = 99;
    bea.SendRaw(garbage);
    EXPECT_TRUE(WaitFor([&] { return !bea.Connected(); }));
    // Up to 30000 ms is allowed for the deal to finish through timeouts on bea's seat.
    ASSERT_TRUE(WaitFor([&] { return ada.settlements == 1; }, 30000)) << "the table plays on";
    EXPECT_EQ(ada.mismatches, 0) << ada.mismatchInfo;
    EXPECT_TRUE(WaitFor([&] {
        // bea's departure is announced only after the deal is over, not when the connection drops.
        return std::find(ada.departures.begin(), ada.departures.end(), "bea") !=
               ada.departures.end();
    })) << "the lost seat leaves when the deal is over";
    const std::string log = ServerLog();
    EXPECT_NE(log.find("dropped: garbage"), std::string::npos);
    // The log shows both the dropped connection and the turn timeouts that stood in for bea.
    EXPECT_NE(log.find("timed out"), std::string::npos);
}

TEST_F(ServerTest, SilentConnectionsAreDropped) {
    StartServer({"--login-ms", "1000"});
    // A raw socket connects but never sends a login.
    QTcpSocket silent;
    silent.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(server_.Port()));
    ASSERT_TRUE(WaitFor([&] { return silent.state() == QAbstractSocket::ConnectedState; }));
    // Within 5000 ms, the one-second login limit must close the silent socket.
    EXPECT_TRUE(WaitFor([&] { return silent.state() == QAbstractSocket::UnconnectedState; }, 5000));
}

}  // namespace
}  // namespace pellora::server
