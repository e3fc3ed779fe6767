/*
 * Tests DispatchPacket through the client fixture, and PacketFitsTables, which refuses packets
 * whose seat bits, card counts or draws would reach outside the table state. The first tests
 * deliver single packets and check the token, the verification replies and the reconnect reply.
 * The two PacketCheck tests build bare TableState values. The last test feeds random packets
 * through the fake socket in two pieces and lets the pump deliver them, making a new client
 * whenever one ends.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "app/dispatch.h"
#include "support/client_fixture.h"
#include "table/packet_check.h"

namespace pellora {
namespace {

class DispatchTest : public ClientTest {
  protected:
    // Every dispatch in these tests goes through client->RunEvent rather than calling
    // DispatchPacket bare.
    void Dispatch(const Packet& p) {
        client->RunEvent([&] { DispatchPacket(*client, p); });
    }
    // Takes a raw type byte, so types outside PacketType can be built. It writes the two token
    // bytes at 260 and 261 (offset::kToken) so the stored token shows which packet was seen last.
    static Packet WithToken(std::uint8_t type, std::uint8_t a, std::uint8_t b) {
        Packet p = PacketOfType(type);
        p[260] = a;
        p[261] = b;
        return p;
    }
};

TEST_F(DispatchTest, EveryTypeButTheReconnectReplyReplacesTheToken) {
    // Type 200 is in no handler's catalogue, yet its token is still stored.
    Dispatch(WithToken(200, 7, 8));  // outside the catalogue
    EXPECT_EQ(S().transport.ServerToken, (std::array<std::uint8_t, 2>{7, 8}));
    // A successful reconnect reply, with byte 15 set to 1. The next check shows that its token 1,
    // 2 is not taken.
    Packet ok = WithToken(29, 1, 2);
    ok[15] = 1;
    Dispatch(ok);
    EXPECT_EQ(S().transport.ServerToken, (std::array<std::uint8_t, 2>{7, 8}));
    Packet dropped = WithToken(6, 3, 4);
    // This play packet fails PacketFitsTables. The assertions show that its token is stored before
    // it is dropped and that exactly one log line names its type.
    dropped[6] = 3;  // no seat bit: dropped, but the token is kept first
    Dispatch(dropped);
    EXPECT_EQ(S().transport.ServerToken, (std::array<std::uint8_t, 2>{3, 4}));
    ASSERT_EQ(platform.log.lines.size(), 1u) << "a dropped packet leaves a trace";
    EXPECT_NE(platform.log.lines[0].find("packet of type 6 dropped"), std::string::npos);
}

TEST_F(DispatchTest, RefusedVerificationExplainsAndStaysUnverified) {
    struct Case {
        std::uint8_t code;
        const char* line;
    };
    // Code 2 gets a message of its own. Codes 0 and 3 both get the same generic line.
    const Case cases[] = {
        {2, "启动游戏失败，请检查您的防火墙，并重新在大厅就座后进入游戏！"},
        {0, "验证错误，请重新在大厅就座后进入游戏！"},
        {3, "验证错误，请重新在大厅就座后进入游戏！"},
    };
    for (const Case& c : cases) {
        // Cleared so that PostedMessages reports only what this case posted.
        platform.lobby.frames.clear();
        // Set before each case so that the case shows a refusal clearing it again.
        S().connection.LoginSent = true;
        Packet p = PacketOfType(18);
        p[15] = c.code;
        Dispatch(p);
        EXPECT_FALSE(S().connection.Verified);
        EXPECT_FALSE(S().connection.LoginSent);
        EXPECT_EQ(Main().Sysmsg[0].lines, std::vector<std::string>{c.line});
        EXPECT_EQ(platform.lobby.PostedMessages(), std::vector<std::uint32_t>{22});
        // Even after a refusal, the keep-alive timer stays on and a table notice is left pending.
        EXPECT_TRUE(Main().TimerKeepAlive.enabled);
        EXPECT_TRUE(S().seating.TableNoticePending);
    }
}

TEST_F(DispatchTest, AcceptedVerificationSeatsTheClient) {
    Packet p = PacketOfType(18);
    p[15] = 1;
    // Byte 9 becomes TimeoutLimit (3), and byte 11 becomes ClockReset (20).
    p[9] = 3;
    p[11] = 20;
    Dispatch(p);
    EXPECT_TRUE(S().connection.Verified);
    EXPECT_EQ(S().seating.TimeoutLimit, 3);
    EXPECT_EQ(S().clock.ClockReset, 20);
    EXPECT_EQ(Main().Sysmsg[0].lines, std::vector<std::string>{"连接服务器成功！"});
    ASSERT_EQ(Main().Sysmsg[1].lines.size(), 1u);
    EXPECT_EQ(Main().Sysmsg[1].lines[0].rfind("欢迎进入", 0), 0u);
    EXPECT_FALSE(Main().WebBrowser1.visible);
    EXPECT_EQ(platform.lobby.PostedMessages(), std::vector<std::uint32_t>{771});

    // After the boss key the clock starts from 2; a page address opens the web pane.
    S().turn.BossKeyUsed = true;
    const std::string page = "http://127.0.0.1/ad";
    // The page text starts at byte 16. The web pane is shown with exactly that text as its
    // address.
    std::copy(page.begin(), page.end(), p.begin() + 16);
    Dispatch(p);
    EXPECT_EQ(S().clock.ClockReset, 2);
    EXPECT_TRUE(Main().WebBrowser1.visible);
    EXPECT_EQ(Main().WebBrowser1.address, page);
}

TEST_F(DispatchTest, ReconnectReply) {
    Packet ok = PacketOfType(29);
    ok[15] = 1;
    // Byte 15 = 1 means success: Verified and Reconnected are both set, and the client keeps
    // running.
    Dispatch(ok);
    EXPECT_TRUE(S().connection.Verified);
    EXPECT_TRUE(S().connection.Reconnected);
    EXPECT_EQ(Main().Sysmsg[0].lines, std::vector<std::string>{"正在重连服务器，请等待...！"});
    EXPECT_FALSE(client->Ended());

    // The same reply with byte 15 left at 0 fails: one message box, a final lobby frame, and the
    // client ends.
    Dispatch(PacketOfType(29));
    ASSERT_EQ(platform.app.boxes.size(), 1u);
    EXPECT_EQ(platform.app.boxes[0], "|重连服务器失败，退出后请重新入座！");
    EXPECT_EQ(platform.lobby.frames.back(), (fake::LobbyFrame{274, 61728, 0, false}));
    EXPECT_TRUE(client->Ended());
}

TEST(PacketCheck, ValuesThatWouldIndexOutsideTheTablesAreRefused) {
    TableState s;
    // Own seat on bit 2. Every other seat bit is placed relative to it.
    s.seats[0].seatMask = 2;
    struct Case {
        const char* what;
        std::uint8_t type;
        std::vector<std::pair<std::size_t, std::uint8_t>> bytes;
        bool fits;
    };
    // Offsets, following the case names: 6 is the acting seat bit, 11 the turn (in a play) or the
    // count (in a deal), 17 the cards played, 19 the cards left, 76 the draw count inside a play,
    // 80 the seats that draw, 16 the settlement's card count, and 226 a player's seat. 14 fits, 15
    // is refused, and a seat byte must carry exactly one of the four low bits.
    const Case cases[] = {
        {"play by seat bit 4", 6, {{6, 4}, {11, 8}, {17, 2}}, true},
        {"play with two seat bits", 6, {{6, 3}}, false},
        {"play without a seat", 6, {{6, 0}}, false},
        {"play with 15 cards", 6, {{6, 1}, {17, 15}}, false},
        {"play leaving 15 cards", 6, {{6, 1}, {19, 15}}, false},
        {"turn to a non-seat", 6, {{6, 1}, {11, 6}}, false},
        {"play with a draw of 14", 6, {{6, 1}, {76, 14}, {80, 1}}, true},
        {"play with a draw of 15", 6, {{6, 1}, {76, 15}, {80, 1}}, false},
        {"new deal", 1, {{11, 5}}, true},
        {"draw of 15", 1, {{11, 15}, {80, 1}}, false},
        {"settlement of 14 cards", 9, {{6, 8}, {16, 14}}, true},
        {"settlement of 15 cards", 9, {{6, 8}, {16, 15}}, false},
        {"settlement for no seat", 9, {{6, 0x30}}, false},
        {"player at seat bit 8", 20, {{226, 8}}, true},
        {"player at no seat", 20, {{226, 0}}, false},
        {"chat", 19, {{6, 0xFF}}, true},
    };
    for (const Case& c : cases) {
        Packet p = PacketOfType(c.type);
        for (auto [at, v] : c.bytes) p[at] = v;
        EXPECT_EQ(PacketFitsTables(s, p), c.fits) << c.what;
    }
    // A draw that would push a hand past 14 cards is refused too.
    s.seats[3].cardCount = 12;
    Packet draw = PacketOfType(1);
    draw[11] = 3;
    draw[80] = 1;
    EXPECT_FALSE(PacketFitsTables(s, draw));
    draw[11] = 2;
    EXPECT_TRUE(PacketFitsTables(s, draw));
    // Before the user's own seat is known, positions cannot be computed.
    s.seats[0].seatMask = 0;
    Packet play = PacketOfType(6);
    play[6] = 1;
    EXPECT_FALSE(PacketFitsTables(s, play));
}

TEST(PacketCheckDraws, HandsAndHandImagesBoundDraws) {
    TableState s;
    // The user is on bit 1, so seat bit 2 maps to seats[1], the "west" column of the cases below.
    s.seats[0].seatMask = 1;
    struct Case {
        const char* what;
        std::int16_t nextImage;
        std::int16_t userCards;
        std::int16_t westCards;
        std::uint8_t n;
        std::uint8_t seats;
        bool fits;
    };
    // "fits exactly": hand images 12 and 13 are used, and west goes from 12 to 14. "image 14 would
    // be needed": starting at image 13, a draw of 2 needs image 14. The last two cases draw for no
    // seat, so even 9 cards with full hands and image 13 are accepted.
    const Case cases[] = {
        {"fits exactly", 12, 5, 12, 2, 2, true},
        {"west past 14", 5, 5, 13, 2, 2, false},
        {"a full hand that does not draw", 5, 14, 5, 2, 2, true},
        {"image 14 would be needed", 13, 5, 5, 2, 2, false},
        {"no seat draws", 13, 14, 14, 9, 0, true},
        {"high bits name no seat", 13, 14, 14, 9, 0xF0, true},
    };
    for (const Case& k : cases) {
        s.deal.NextHandImage = k.nextImage;
        s.seats[0].cardCount = k.userCards;
        s.seats[1].cardCount = k.westCards;
        Packet draw = MakePacket(PacketType::Deal);
        draw[11] = k.n;
        draw[80] = k.seats;
        EXPECT_EQ(PacketFitsTables(s, draw), k.fits) << k.what;
        // The same draw inside the user's own closing play packet.
        Packet play = MakePacket(PacketType::Play);
        // The play comes from the user's own bit and carries byte 15 = 1. Its draw count and seats
        // sit at 76 and 80, and each case must give the same verdict as the deal.
        play[6] = 1;
        play[15] = 1;
        play[76] = k.n;
        play[80] = k.seats;
        EXPECT_EQ(PacketFitsTables(s, play), k.fits) << k.what;
    }
    // A play packet that does not draw for the user is not held to the draw's bounds.
    s.deal.NextHandImage = 13;
    Packet other = MakePacket(PacketType::Play);
    // Played by seat bit 2 rather than the user. With image 13, a draw of 2 would be refused for
    // the user, but here it fits.
    other[6] = 2;
    other[15] = 1;
    other[76] = 2;
    other[80] = 2;
    EXPECT_TRUE(PacketFitsTables(s, other));
    // A new deal starts from empty hands whatever came before.
    Packet deal = MakePacket(PacketType::Deal);
    // Byte 80 is zero, so this is a new deal, not a draw. Five cards fit even with NextHandImage
    // at 13 and the hands left as the last case set them.
    deal[11] = 5;
    EXPECT_TRUE(PacketFitsTables(s, deal));
}

TEST_F(DispatchTest, GarbageStreamsNeverCrashTheClient) {
    // PELLORA_GARBAGE_SEED and PELLORA_GARBAGE_ROUNDS widen the search by hand; the suite
    // runs one fixed seed.
    const char* seed = std::getenv("PELLORA_GARBAGE_SEED");
    const char* rounds = std::getenv("PELLORA_GARBAGE_ROUNDS");
    // Without the variables, seed 12345 and 3000 rounds are used. A variable that is not a number
    // reads as 0 through atoi.
    std::mt19937 rng(seed ? static_cast<unsigned>(std::atoi(seed)) : 12345u);
    const int roundCount = rounds ? std::atoi(rounds) : 3000;
    // Besides the handled incoming types, type 7 (an outgoing type) and 200 (no type at all) are
    // mixed in.
    constexpr std::uint8_t kTypes[] = {1, 6, 9, 16, 18, 19, 20, 21, 22, 23, 29, 7, 200};
    constexpr std::uint8_t kSeatBits[] = {1, 2, 4, 8};
    // Each new client is verified and streams into the ring. Its own seat bit is drawn at random,
    // and its picture tables are built at one of two scales.
    auto freshClient = [&] {
        client = NewClient(platform);
        S().connection.LobbyTitle = "Tarnholm";
        S().transport.StreamToRing = true;
        S().seats[0].seatMask = kSeatBits[rng() % 4];
        S().connection.Verified = true;
        BuildPictureTables(S().pictures, rng() % 2 ? 1.0 : 0.78125);
    };
    platform.socket.connected = true;
    freshClient();
    for (int round = 0; round < roundCount; ++round) {
        // Whole packets of the catalogue's types with random payloads, often with plausible
        // seats and counts so the handlers get past their first checks.
        Packet p;
        for (auto& b : p) b = static_cast<std::uint8_t>(rng());
        p[3] = kTypes[rng() % std::size(kTypes)];
        if (rng() % 2) {
            p[6] = kSeatBits[rng() % 4];
            // Half of these rounds deal exactly 5. The rest get a count from 0 to 15, so counts
            // just past 14 are tried too.
            p[11] = static_cast<std::uint8_t>(rng() % 2 ? 5 : rng() % 16);
            p[16] = static_cast<std::uint8_t>(rng() % 16);
            p[17] = static_cast<std::uint8_t>(rng() % 16);
            p[76] = static_cast<std::uint8_t>(rng() % 4);
            p[80] = kSeatBits[rng() % 4];
            p[226] = kSeatBits[rng() % 4];
        }
        // Cut falls between 0 and 271, so the first feed may be empty. The packet always arrives
        // whole, but in two pieces.
        const std::size_t cut = rng() % kPacketSize;
        platform.socket.Feed(std::span<const std::uint8_t>(p.data(), cut));
        platform.socket.Feed(std::span<const std::uint8_t>(p.data() + cut, kPacketSize - cut));
        Pump(2 + static_cast<int>(rng() % 30));
        // A packet that ends the client, for example a failed reconnect reply, is followed by a
        // fresh client so the remaining rounds still run.
        if (client->Ended()) freshClient();
    }
    SUCCEED();
}

}  // namespace
}  // namespace pellora
