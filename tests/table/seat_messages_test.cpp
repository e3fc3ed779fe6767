/*
 * Tests the client's handling of seat messages: player info, departures, ready states, gold
 * notices, table-closed text and table-entry notices, plus the ready request the client sends. The
 * fixture marks the socket connected, names seat 0 "me", and lays out the window inside one client
 * event. It then hides the shuffle widgets, so the entry-notice tests start from hidden. Seat()
 * builds a player-info packet that names the user's current seat mask and delivers it through
 * Receive.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "deal/packets.h"
#include "hand/boss_key.h"
#include "support/client_fixture.h"
#include "table/seat_messages.h"
#include "ui/layout.h"

namespace pellora {
namespace {

using namespace testing_packets;

class SeatMessagesTest : public ClientTest {
  protected:
    SeatMessagesTest() {
        platform.socket.connected = true;
        S().seats[0].name = "me";
        client->RunEvent([&] {
            SizeWindow(*client);
            LayoutTable(*client);
            LayoutDetails(*client);
        });
        // Starting hidden lets a test see that a notice made them visible.
        Main().ImgShuffle.visible = false;
        Main().LblShuffle.visible = false;
    }

    void Seat(std::uint8_t bit, const std::string& account, const std::string& nickname,
              std::uint64_t gold = 1000, const std::string& avatar = "m1") {
        Player pl;
        pl.seatBit = bit;
        pl.account = account;
        pl.nickname = nickname;
        pl.avatar = avatar;
        pl.gold = gold;
        // Taken from seats[0] at call time, so a test that changes the user's mask first gets
        // packets naming the new own seat.
        pl.ownSeatBit = S().seats[0].seatMask;
        Receive(PlayerInfoPacket(pl));
    }

    static std::size_t Count(const std::vector<std::string>& lines, const std::string& line) {
        return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
    }
};

// The start text and the lobby frame both wait for the fourth player; with three seated, nothing
// is announced and nothing is sent to the lobby.
TEST_F(SeatMessagesTest, AFullTableAnnouncesTheStartOnce) {
    Seat(1, "me", "我");
    Seat(2, "west", "西风");
    Seat(4, "north", "北风");
    EXPECT_TRUE(Main().Sysmsg[0].lines.empty());
    EXPECT_TRUE(platform.lobby.frames.empty());
    Seat(8, "east", "东风");

    EXPECT_EQ(Main().Sysmsg[0].lines, std::vector<std::string>{"游戏将在15秒内开始"});
    EXPECT_TRUE(S().seating.TableReset);
    EXPECT_EQ(S().seating.SeatedPlayers, 4);
    // The table became full before any deal: the lobby steps aside.
    EXPECT_EQ(platform.lobby.frames, (std::vector<fake::LobbyFrame>{{274, 61472, 0, false}}));
    EXPECT_EQ(Main().state, ui::WindowState::Normal);
    // Positions follow the user's seat.
    EXPECT_EQ(S().seats[1].name, "west");
    EXPECT_EQ(S().seats[1].seatMask, 2);
    EXPECT_EQ(S().seats[3].name, "east");
}

// F1 while waiting for players, then the table fills: the window comes back through its
// restore routine, so the boss key is undone and the user's turns are the user's again.
TEST_F(SeatMessagesTest, AFullTableRestoresAWindowHiddenByTheBossKey) {
    Seat(1, "me", "我");
    Seat(2, "west", "西风");
    Seat(4, "north", "北风");
    client->RunEvent([&] { BossKey(*client); });
    ASSERT_EQ(Main().state, ui::WindowState::Minimized);
    ASSERT_TRUE(S().turn.BossKeyRestore);
    // Taken before the fourth player arrives, so only raises caused by that arrival count.
    const int raises = Main().raiseCount;
    Seat(8, "east", "东风");

    EXPECT_EQ(Main().state, ui::WindowState::Normal);
    EXPECT_FALSE(S().turn.BossKeyRestore);
    EXPECT_FALSE(S().turn.BossKeyUsed);
    EXPECT_FALSE(S().turn.BossKeyHidden);
    EXPECT_EQ(S().clock.ClockReset, 10) << "turns get their ten seconds again";
    EXPECT_GT(Main().raiseCount, raises) << "raised and given the focus";
}

TEST_F(SeatMessagesTest, PlayerLabelsShowGroupNameGoldAndTitle) {
    Player pl;
    pl.seatBit = 4;
    pl.account = "north";
    pl.nickname = "北风";
    pl.group = "龙门";
    pl.title = "第三级";
    // 2^40 + 5 = 1099511627781 needs more than 32 bits, so the caption shows whether the full
    // width reaches the label.
    pl.gold = (std::uint64_t{1} << 40) + 5;
    Receive(PlayerInfoPacket(pl));
    // Bit 4 lands at position 2 with the user on bit 1. The main window shows "[group] nickname",
    // while the score and hero windows show only the nickname.
    EXPECT_EQ(Main().Nid[2].caption, "[龙门] 北风");
    EXPECT_EQ(Main().Cash[2].caption, "1099511627781金币");
    EXPECT_EQ(Main().Level[2].caption, "第三级");
    EXPECT_EQ(client->ui.Score.ID[2].caption, "北风");
    EXPECT_EQ(client->ui.Hero.ID[2].caption, "北风");
}

// Builds the packet by hand and calls the reader directly, without a client.
TEST(ReadPlayerInfo, ReadsEveryFieldInItsWidth) {
    Packet p = MakePacket(PacketType::PlayerInfo);
    PutGbk(p, 16, "南风吹");
    PutText(p, 48, "w7");
    p[64] = 1;
    PutGbk(p, 72, "杭州");
    WriteU64(p, 80, 42);
    // Read unsigned: all ones becomes 18446744073709551615.0, not -1.
    WriteU64(p, 88, ~std::uint64_t{0});
    // This 32-bit field is read signed, so all ones gives -1 logins.
    WriteU32(p, 152, 0xFFFFFFFF);
    WriteU32(p, 160, 12);
    PutText(p, 168, "south");
    PutText(p, 210, "ab");
    PutText(p, 218, "cdefghij");  // fills its field: no terminating 0
    p[226] = 8;
    PlayerInfo info;
    // Expected empty afterwards: the reader writes every field, including ones the packet leaves
    // blank.
    info.title = "left over";
    ReadPlayerInfo(info, p);
    EXPECT_EQ(info.nickname, "南风吹");
    EXPECT_EQ(info.avatar, "w7");
    EXPECT_EQ(info.gender, 1);
    EXPECT_EQ(info.location, "杭州");
    EXPECT_EQ(info.points, 42.0);
    EXPECT_EQ(info.credit, 18446744073709551615.0);
    EXPECT_EQ(info.logins, -1);
    EXPECT_EQ(info.wins, 12);
    EXPECT_EQ(info.account, "south");
    EXPECT_EQ(info.voiceCode1, "ab");
    EXPECT_EQ(info.voiceCode2, "cdefghij");
    EXPECT_EQ(info.title, "");
}

TEST_F(SeatMessagesTest, FaceNumberFromTheAvatarCode) {
    struct Case {
        const char* avatar;
        std::uint64_t gold;
        int face;
    };
    const Case cases[] = {
        {"w10", 0, 19}, {"m3", 0, 2},   {"m12", 0, 0},   {"", 0, 0},    {"abcd", 30000, 1},
        {"m0", 0, 0},   {"w12", 0, 10}, {"x", 70000, 2}, {"w1", 0, 10}, {"mz", 0, 0},
    };
    for (const Case& k : cases) {
        Seat(2, "west", "西风", k.gold, k.avatar);
        // The expected face goes through AvatarPictures, so the test holds whatever picture
        // numbers that table contains; all three windows must agree.
        const int picture = S().pictures.AvatarPictures[static_cast<std::size_t>(k.face)];
        EXPECT_EQ(Main().Tou[1].picture, picture) << k.avatar;
        EXPECT_EQ(client->ui.Score.Tou[1].picture, picture) << k.avatar;
        EXPECT_EQ(client->ui.Hero.Tou[1].picture, picture) << k.avatar;
    }
}

TEST_F(SeatMessagesTest, ReadyMarkPictureByWealth) {
    struct Case {
        std::uint64_t gold;
        int picture;
    };
    // Each band is tested at both edges: below 20000 gives 280, 20000 to 59999 gives 281, and
    // 60000 or more gives 282.
    for (const Case& k : {Case{0, 280}, Case{19999, 280}, Case{20000, 281}, Case{59999, 281},
                          Case{60000, 282}, Case{5000000, 282}}) {
        Seat(4, "north", "北风", k.gold);
        EXPECT_EQ(Main().OK[2].picture, k.picture) << k.gold;
    }
    // Seating sets the picture but leaves the mark hidden until a packet with ready set arrives.
    EXPECT_FALSE(Main().OK[2].visible);
    Player ready;
    ready.seatBit = 4;
    ready.account = "north";
    ready.ready = true;
    Receive(PlayerInfoPacket(ready));
    EXPECT_TRUE(Main().OK[2].visible);
}

TEST_F(SeatMessagesTest, TheUsersSeatIsLearntFromTheFirstPlayerMessage) {
    // A zero mask makes the first player message set the user's seat from ownSeatBit. Relative to
    // bit 4, east's bit 8 then lands at position 1.
    S().seats[0].seatMask = 0;
    Player pl;
    pl.ownSeatBit = 4;
    pl.seatBit = 8;
    pl.account = "east";
    Receive(PlayerInfoPacket(pl));
    EXPECT_EQ(S().seats[0].seatMask, 4);
    EXPECT_EQ(S().seats[1].name, "east");
}

TEST_F(SeatMessagesTest, GoldNoticeForOthersAnnouncesEachInSeatOrder) {
    S().seats[0].seatMask = 2;
    Seat(1, "south", "南风");  // position 3
    Seat(8, "east", "东风");   // position 2
    Packet p = PacketOfType(16);
    p[15] = 3;
    // 9 is bits 1 and 8, the two other players, and not the user's bit 2.
    p[6] = 9;
    Receive(p);
    // Each announcement replaces the one before it.
    EXPECT_EQ(Main().Sysmsg[0].lines, std::vector<std::string>{"玩家东风金币不够，退出游戏！"});
    // Another player's notice neither opens the exit dialog nor closes the socket.
    EXPECT_FALSE(client->ui.frmOtherExit.visible);
    EXPECT_TRUE(platform.socket.connected);
    EXPECT_EQ(S().seats[2].name, "east");
}

TEST_F(SeatMessagesTest, GoldNoticeForTheUserClosesTheTable) {
    struct Case {
        std::uint8_t byte11;
        const char* text;
    };
    const Case cases[] = {{1, "您的金币不够，请更换房间或充值后继续游戏！"},
                          {0, "您的金币不够，请领取低保或充值后继续游戏！"},
                          {8, "您的金币不够，请领取低保或充值后继续游戏！"}};
    // Each round reseats players and restarts the timers, because the previous round closed the
    // socket and cleared the seats.
    for (const Case& k : cases) {
        platform.socket.connected = true;
        S().seating.DealNumber = 3;
        Seat(1, "me", "我");
        Seat(2, "west", "西风");
        S().tasks.ReadyClockTask.Start();
        Main().TimerKeepAlive.Enable();
        const std::uint64_t before = platform.clock.now;
        Packet p = PacketOfType(16);
        // Byte 6 is the user's own bit 1. Byte 11 picks the text: 1 gives one message, while 0 and
        // 8 give the other.
        p[15] = 4;
        p[6] = 1;
        p[11] = k.byte11;
        Receive(p);
        EXPECT_EQ(client->ui.frmOtherExit.Label1.caption, k.text);
        EXPECT_TRUE(client->ui.frmOtherExit.visible);
        EXPECT_TRUE(client->ui.frmOtherExit.topmost);
        EXPECT_TRUE(client->ui.Score.visible);
        EXPECT_TRUE(S().seats[1].name.empty());
        EXPECT_TRUE(Main().Nid[1].caption.empty());
        EXPECT_FALSE(platform.socket.connected);
        EXPECT_FALSE(S().tasks.ReadyClockTask.enabled);
        EXPECT_FALSE(Main().TimerKeepAlive.enabled);
        EXPECT_EQ(S().seating.SeatedPlayers, 0);
        EXPECT_EQ(S().seating.DealNumber, 0);
        // The closing waits two seconds with the window alive.
        EXPECT_GE(platform.clock.now - before, 2000u);
        EXPECT_FALSE(client->Ended());
    }
}

TEST_F(SeatMessagesTest, DepartureOfAPlayer) {
    Seat(2, "west", "西风");
    Seat(4, "north", "北风");
    // A fixed time of day makes the departure line end in 9:5:7, with no leading zeros.
    platform.clock.timeOfDay = {9, 5, 7};
    // Gives the second message list an item, so the check below shows a departure clears it.
    Main().Sysmsg[1].AddItem("欢迎");
    Receive(NamePacket(PacketType::PlayerLeft, "north"));
    EXPECT_EQ(Main().Sysmsg[0].lines, std::vector<std::string>{"北风退出了游戏 9:5:7"});
    EXPECT_TRUE(Main().Sysmsg[1].lines.empty());
    EXPECT_TRUE(S().seats[2].name.empty());
    EXPECT_TRUE(S().players[2].nickname.empty());
    EXPECT_EQ(Main().Tou[2].picture, ui::kNoPicture);
    EXPECT_TRUE(Main().Cash[2].caption.empty());
    EXPECT_FALSE(Main().OK[2].visible);
    EXPECT_EQ(S().seating.SeatedPlayers, 1);
    EXPECT_EQ(S().seats[1].name, "west");
    // Keep-alive stays on while one player remains.
    EXPECT_TRUE(Main().TimerKeepAlive.enabled);

    // Byte 8 = 1: the first character travels one higher.
    Packet shifted = NamePacket(PacketType::PlayerLeft, "xest");
    // Sent as "xest", this name reads as "west", so the packet removes west and leaves nobody
    // seated.
    shifted[8] = 1;
    Receive(shifted);
    EXPECT_TRUE(S().seats[1].name.empty());
    EXPECT_EQ(S().seating.SeatedPlayers, 0);
}

TEST_F(SeatMessagesTest, DepartureOfAnUnknownNameOnlyStartsTheCountdown) {
    struct Case {
        std::uint8_t byte11;
        bool bossKeyRestore;
        int seconds;
    };
    // Byte 11 and the boss-key restore flag pick the countdown: byte 0 gives 15 s, byte 1 gives 10
    // s, and byte 1 with a restore pending gives 1 s.
    for (const Case& k : {Case{0, false, 15}, Case{1, false, 10}, Case{1, true, 1}}) {
        Seat(2, "west", "西风");
        const std::int16_t seated = S().seating.SeatedPlayers;
        S().seating.TableNoticePending = true;
        S().seating.ButtonFlags[Index(TableButton::Start)] = true;
        S().seating.InDeal = true;
        S().turn.BossKeyRestore = k.bossKeyRestore;
        Main().Sysmsg[0].Clear();
        Main().TimerKeepAlive.Disable();
        // "nobody" matches no seated account, so no seat is cleared, but the waiting state is
        // reset and the countdown starts.
        Packet p = NamePacket(PacketType::PlayerLeft, "nobody");
        p[11] = k.byte11;
        Receive(p);
        EXPECT_EQ(S().seats[1].name, "west");
        EXPECT_EQ(S().seating.SeatedPlayers, seated);
        EXPECT_TRUE(Main().Sysmsg[0].lines.empty());
        EXPECT_FALSE(S().seating.TableNoticePending);
        EXPECT_FALSE(S().seating.ButtonFlags[Index(TableButton::Start)]);
        EXPECT_FALSE(S().seating.InDeal);
        EXPECT_TRUE(S().tasks.ReadyClockTask.enabled);
        EXPECT_EQ(S().clock.ClockSeconds, k.seconds);
        EXPECT_EQ(Main().Number.caption, std::to_string(k.seconds));
        EXPECT_TRUE(Main().Time_Img.visible);
        EXPECT_TRUE(Main().TimerKeepAlive.enabled);
    }
}

TEST_F(SeatMessagesTest, DepartureNamingTheUserEndsTheProgram) {
    // The user's own departure ends the program with no message box.
    Receive(NamePacket(PacketType::PlayerLeft, "me"));
    EXPECT_TRUE(client->Ended());
    EXPECT_TRUE(platform.app.boxes.empty());
}

TEST_F(SeatMessagesTest, ASpectatorIsToldAndEnds) {
    S().connection.Spectator = true;
    S().seating.TableNoticePending = true;
    Receive(NamePacket(PacketType::PlayerLeft, "nobody"));
    EXPECT_FALSE(S().tasks.ReadyClockTask.enabled);
    // The fake joins title and text with "|", so the box has an empty title.
    EXPECT_EQ(platform.app.boxes, std::vector<std::string>{"|有用户退出，旁观结束！"});
    EXPECT_TRUE(client->Ended());
}

TEST_F(SeatMessagesTest, TableClosedTextOfTwoHundredBytesIsShownWhole) {
    Packet p = PacketOfType(22);
    std::string text;
    // 99 two-byte characters plus "ab" fill 200 bytes, from offset 16 through 215; the assert
    // confirms the last byte is not 0, so no terminator falls inside the field.
    for (int i = 0; i < 99; ++i) text += "桌";
    text += "ab";
    PutGbk(p, 16, text);
    ASSERT_NE(p[215], 0);
    S().seating.InDeal = true;
    const std::uint64_t before = platform.clock.now;
    Receive(p);
    EXPECT_EQ(client->ui.frmOtherExit.Label1.caption, text);
    EXPECT_TRUE(client->ui.frmOtherExit.visible);
    EXPECT_TRUE(client->ui.frmOtherExit.topmost);
    EXPECT_TRUE(client->ui.Hero.visible);
    EXPECT_FALSE(S().seating.InDeal);
    EXPECT_GE(platform.clock.now - before, 2000u);
}

TEST_F(SeatMessagesTest, ReadyStatesAndTheAllReadyClearing) {
    Seat(2, "west", "西风");
    Seat(4, "north", "北风");
    Seat(8, "east", "东风");
    // Cleared so the test shows only the last player's ready sets them again.
    S().seating.TableReset = false;
    S().seating.ButtonFlags[Index(TableButton::Start)] = false;

    Packet notReady = NamePacket(PacketType::ReadyState, "west");
    // Byte 15 = 2 marks not ready, and 1 marks ready.
    notReady[15] = 2;
    Receive(notReady);
    EXPECT_FALSE(Main().OK[1].visible);

    for (const char* name : {"west", "north"}) {
        Packet p = NamePacket(PacketType::ReadyState, name);
        p[15] = 1;
        Receive(p);
    }
    EXPECT_TRUE(Main().OK[1].visible);
    EXPECT_TRUE(Main().OK[2].visible);
    // With east not yet ready, the table reset stays off.
    EXPECT_FALSE(S().seating.TableReset);

    // A seat without a shown name gets no mark.
    Main().Nid[3].caption.clear();
    Packet east = NamePacket(PacketType::ReadyState, "east");
    east[15] = 1;
    Receive(east);
    EXPECT_FALSE(Main().OK[3].visible);

    // Any non-empty caption will do. With all three others ready, the table reset and Start flag
    // come on, and button 2 gets ButtonPictures[6].
    Main().Nid[3].caption = "[] 东风";
    Receive(east);
    EXPECT_TRUE(Main().OK[3].visible);
    EXPECT_TRUE(S().seating.TableReset);
    EXPECT_TRUE(S().seating.ButtonFlags[Index(TableButton::Start)]);
    EXPECT_EQ(Main().AnNiu[2].picture, S().pictures.ButtonPictures[6]);
}

TEST_F(SeatMessagesTest, TableEntryNoticeStartsTheSeatChangeAnimation) {
    S().seating.TableNoticePending = true;
    Main().lblBeishu.visible = true;
    Packet p = PacketOfType(16);
    p[11] = 1;
    // Bytes 11 = 1 and 13 = 1, with a notice pending, start the seat-change animation.
    p[13] = 1;
    Receive(p);
    const auto& texts = S().seating.SeatChangeTexts;
    EXPECT_TRUE(S().seating.SeatChangeAllowed);
    EXPECT_TRUE(S().seating.SeatChangePending);
    EXPECT_TRUE(S().seating.SeatChangeRunning);
    EXPECT_FALSE(S().seating.TableNoticePending);
    EXPECT_FALSE(Main().lblBeishu.visible);
    EXPECT_TRUE(Main().ImgShuffle.visible);
    EXPECT_TRUE(Main().LblShuffle.visible);
    EXPECT_EQ(Main().LblShuffle.caption, texts[0]);
    EXPECT_EQ(Main().TimerShuffle.interval, 300);

    // Each 300 ms tick shows the next text, round and round.
    Main().TimerBong.Disable();
    for (int step = 1; step <= 5; ++step) {
        platform.Advance(*client, 300);
        // Four texts in a cycle: after four ticks the caption is back to texts[0].
        EXPECT_EQ(Main().LblShuffle.caption, texts[static_cast<std::size_t>(step % 4)]) << step;
    }

    // The next player message ends it.
    Seat(2, "west", "西风");
    EXPECT_FALSE(Main().TimerShuffle.enabled);
    EXPECT_FALSE(Main().LblShuffle.visible);
    EXPECT_FALSE(S().seating.SeatChangePending);
    EXPECT_FALSE(S().seating.SeatChangeRunning);
}

TEST_F(SeatMessagesTest, TableEntryNoticeIsHandledOnceAndNotForSpectators) {
    Packet p = PacketOfType(16);
    p[13] = 1;
    // With no notice pending, the packet changes nothing.
    Receive(p);  // nothing pending
    EXPECT_FALSE(S().seating.SeatChangePending);

    S().seating.TableNoticePending = true;
    S().connection.Spectator = true;
    // For a spectator, the pending flag is cleared but no animation starts.
    Receive(p);
    EXPECT_FALSE(S().seating.SeatChangePending);
    EXPECT_FALSE(S().seating.TableNoticePending);
    EXPECT_FALSE(Main().LblShuffle.visible);
}

TEST_F(SeatMessagesTest, TheReadyRequestCarriesTheUsersSeat) {
    S().seats[0].seatMask = 4;
    client->RunEvent([&] { SendReadyRequest(*client); });
    // After one pump, the request must be the only packet on the socket.
    Pump(1);
    Packet expected = MakePacket(PacketType::Seat);
    expected[6] = 4;
    expected[15] = 1;
    EXPECT_EQ(platform.socket.SentPackets(), std::vector<Packet>{expected});
    // Built with false, the request carries 0 in byte 15, where the sent one carries 1.
    EXPECT_EQ(SeatRequest(*client, false)[15], 0);
}

}  // namespace
}  // namespace pellora
