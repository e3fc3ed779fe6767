// Watching a table through the real pellora-server: watchers see what the table shows
// everyone and never a card that a player holds, may chat, may do nothing else, and are let in
// only up to the table's limit.

#include <gtest/gtest.h>

#include <algorithm>

#include "game/bot.h"
#include "game/protocol.h"
#include "server_fixture.h"

namespace pellora::server {
namespace {

using testing::ChatSeen;

QByteArray WatchKey(const std::string& account, int table, qint64 lifetime = 120) {
    return MakeWatchKey(kSecret, QString::fromStdString(account), table,
                        QDateTime::currentSecsSinceEpoch() + lifetime);
}

bool AllZero(const Packet& p, std::size_t from, std::size_t to) {
    return std::all_of(p.begin() + static_cast<std::ptrdiff_t>(from),
                       p.begin() + static_cast<std::ptrdiff_t>(to),
                       [](std::uint8_t b) { return b == 0; });
}

// A packet with its token cleared: each connection has its own.
Packet Untokened(Packet p) {
    p[260] = p[261] = 0;
    return p;
}

// The plays that put cards on the table, in order, as a seat or a watcher received them.
std::vector<Packet> CardPlays(const ProtocolClient& c) {
    std::vector<Packet> plays;
    for (const Packet& p : c.received) {
        if (p[3] == 6 && p[17] > 0) plays.push_back(Untokened(p));
    }
    return plays;
}

std::vector<Packet> Settlements(const ProtocolClient& c) {
    std::vector<Packet> out;
    for (const Packet& p : c.received) {
        if (p[3] == 9) out.push_back(Untokened(p));
    }
    return out;
}

class WatchTest : public ServerTest {
  protected:
    // Four players at `table`, all seated before anyone is ready.
    std::vector<ProtocolClient*> SeatFour(int table) {
        std::vector<ProtocolClient*> players;
        for (int seat = 0; seat < 4; ++seat) {
            const std::string account = "p" + std::to_string(seat);
            players.push_back(&AddClient(account, Key(account, table, seat)));
        }
        EXPECT_TRUE(WaitFor([&] {
            return std::all_of(players.begin(), players.end(),
                               [](auto* p) { return p->accounts.size() == 4; });
        }));
        return players;
    }
};

TEST_F(WatchTest, WatchersSeeEveryPlayAndTheSettlementButNoHandAndOnlyChat) {
    StartServer(
        {"--bot-wait-ms", "600000", "--bot-play-ms", "0", "--deal-pause-ms", "0", "--seed", "7"});
    const std::vector<ProtocolClient*> players = SeatFour(2);
    ProtocolClient& vic = AddClient("vic", WatchKey("vic", 2));
    ProtocolClient& wes = AddClient("wes", WatchKey("wes", 2));
    ASSERT_TRUE(WaitFor([&] { return vic.accounts.size() == 4 && wes.accounts.size() == 4; }));
    // From seat 0's chair: the seat bit every packet names as the recipient's own.
    EXPECT_EQ(vic.loginResult, 1);
    EXPECT_EQ(vic.seatBit, 1);
    EXPECT_EQ(vic.accounts, players[0]->accounts);

    // Chat: a watcher's line reaches the players, marked and signed with its own name even
    // when its client signed it with the viewed player's.
    vic.SendChat("p0说道： 加油");
    ASSERT_TRUE(WaitFor([&] {
        return std::any_of(players[2]->chats.begin(), players[2]->chats.end(),
                           [](const ChatSeen& c) { return c.text == "【旁观】vic说道： 加油"; });
    })) << (players[2]->chats.empty() ? "" : players[2]->chats.back().text);
    EXPECT_EQ(players[2]->chats.back().sender, 0);

    // Anything else a watcher sends is refused, and the watcher is told so.
    vic.SendReady();
    vic.SendPass();
    ASSERT_TRUE(WaitFor([&] {
        return std::any_of(vic.chats.begin(), vic.chats.end(), [](const ChatSeen& c) {
            return c.text.find("您正在旁观") != std::string::npos;
        });
    }));
    EXPECT_EQ(players[0]->readyAccounts.count("vic"), 0u);

    for (auto* p : players) {
        p->autoPlay = true;
        p->SendReady();
    }
    ASSERT_TRUE(WaitFor(
        [&] {
            return players[0]->settlements == 1 && vic.lastSettlement.size() == 4 &&
                   wes.lastSettlement.size() == 4;
        },
        30000));
    for (auto* p : players) EXPECT_EQ(p->mismatches, 0) << p->mismatchInfo;

    for (const ProtocolClient* w : {&vic, &wes}) {
        // The same plays and the same settlement as a player's.
        EXPECT_EQ(CardPlays(*w), CardPlays(*players[0]));
        EXPECT_FALSE(CardPlays(*w).empty());
        EXPECT_EQ(Settlements(*w), Settlements(*players[0]));
        // On the wire, before the settlement: no card of a hand, only counts.
        bool settled = false;
        for (const Packet& p : w->received) {
            if (p[3] == 9) settled = true;
            if (settled) continue;
            switch (p[3]) {
                case 1:
                    EXPECT_EQ(p[11] == 5 ? AllZero(p, 16, 36) : AllZero(p, 84, 140), true)
                        << "deal or draw packet carries cards";
                    break;
                case 6:
                    EXPECT_TRUE(AllZero(p, 84, 140)) << "play packet carries a drawn card";
                    break;
                case 18:
                case 19:
                case 16:
                case 20:
                case 21:
                case 23:
                    break;
                default:
                    ADD_FAILURE() << "unexpected packet type " << int(p[3]);
            }
        }
        // Draws are counted: the drawing seats are named.
        EXPECT_TRUE(std::any_of(w->received.begin(), w->received.end(),
                                [](const Packet& p) { return p[3] == 6 && p[80] != 0; }));
    }

    // A player leaving is a departure for the watchers too.
    players[3]->SendLeave();
    ASSERT_TRUE(WaitFor([&] { return !vic.departures.empty() && !wes.departures.empty(); }));
    EXPECT_EQ(vic.departures.back(), "p3");
    EXPECT_TRUE(WaitFor([&] {
        return ServerLog().find("table 2 watched by wes, 2 watching") != std::string::npos;
    }));
}

TEST_F(WatchTest, TheTableTakesItsWatchersAndNoMoreAndAWatchKeyNeverSeats) {
    StartServer({"--bot-wait-ms", "600000", "--watchers-per-table", "2", "--logins-per-key", "1",
                 "--refusals-per-minute", "100"});
    ProtocolClient& ann = AddClient("ann", Key("ann", 4, 0));
    ASSERT_TRUE(WaitFor([&] { return ann.loginResult == 1; }));

    struct Case {
        const char* what;
        std::string account;
        QByteArray key;
        int result;  // verification reply byte 15
    };
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QByteArray asSeat = WatchKey("w3", 4);
    asSeat.replace("-w-", "-1-");
    const std::vector<Case> cases = {
        {"first watcher", "w1", WatchKey("w1", 4), 1},
        {"second watcher", "w2", WatchKey("w2", 4), 1},
        {"one past the limit", "w3", WatchKey("w3", 4), 3},
        {"a table nobody plays at", "w4", WatchKey("w4", 5), 4},
        {"a watch key turned into a seat key", "w3", asSeat, 0},
        {"another account's watch key", "w5", WatchKey("w1", 4), 0},
        {"an expired watch key", "w6", MakeWatchKey(kSecret, "w6", 4, now - 5), 0},
        {"a watch key for longer than keys live", "w7",
         MakeWatchKey(kSecret, "w7", 4, now + 100000), 0},
    };
    for (const Case& c : cases) {
        ProtocolClient& w = AddClient(c.account, c.key);
        ASSERT_TRUE(WaitFor([&] { return w.loginResult >= 0; })) << c.what;
        EXPECT_EQ(w.loginResult, c.result) << c.what;
        if (c.result == 3) {
            ASSERT_TRUE(WaitFor([&] { return !w.chats.empty(); })) << c.what;
            EXPECT_EQ(w.chats.back().text, "本桌旁观人数已满，请稍后再来旁观！");
        }
    }
    // Nobody but ann sits: the watchers took no seat, and ann's table shows only her.
    EXPECT_EQ(ann.accounts.size(), 1u);

    // A watch key cannot resume a seat either.
    clients_.push_back(std::make_unique<ProtocolClient>("w1", cases[0].key));
    ProtocolClient& thief = *clients_.back();
    thief.Reconnect(static_cast<quint16>(server_.Port()));
    EXPECT_TRUE(WaitFor([&] { return thief.reconnectResult == 0; }));

    // A watcher leaving makes room; the key's one login is spent, so a loop of rejoins with
    // it gets nowhere.
    clients_[1]->SendLeave();
    ASSERT_TRUE(WaitFor([&] { return !clients_[1]->Connected(); }));
    ProtocolClient& again = AddClient("w1", cases[0].key);
    ASSERT_TRUE(WaitFor([&] { return again.loginResult >= 0; }));
    EXPECT_EQ(again.loginResult, 0);
    ProtocolClient& next = AddClient("w8", WatchKey("w8", 4));
    ASSERT_TRUE(WaitFor([&] { return next.loginResult >= 0; }));
    EXPECT_EQ(next.loginResult, 1);
}

TEST_F(WatchTest, ByDefaultTwentyWatchAndTheTwentyFirstIsToldWhy) {
    StartServer({"--bot-wait-ms", "600000"});
    ProtocolClient& ann = AddClient("ann", Key("ann", 6, 2));
    ASSERT_TRUE(WaitFor([&] { return ann.loginResult == 1; }));
    std::vector<ProtocolClient*> watchers;
    for (int i = 1; i <= 21; ++i) {
        const std::string account = "w" + std::to_string(i);
        watchers.push_back(&AddClient(account, WatchKey(account, 6)));
        ASSERT_TRUE(WaitFor([&] { return watchers.back()->loginResult >= 0; })) << i;
    }
    for (int i = 0; i < 20; ++i) EXPECT_EQ(watchers[static_cast<std::size_t>(i)]->loginResult, 1);
    ProtocolClient& last = *watchers.back();
    EXPECT_EQ(last.loginResult, 3);
    ASSERT_TRUE(WaitFor([&] { return !last.chats.empty(); }));
    EXPECT_EQ(last.chats.back().text, "本桌旁观人数已满，请稍后再来旁观！");
    EXPECT_TRUE(WaitFor([&] { return !last.Connected(); }));
}

}  // namespace
}  // namespace pellora::server
