/*
 * Drives the client's lobby message handler and the lobby helpers on the fake platform, then
 * checks what each one posts back, sends on the socket and resets in the table state. ClientTest
 * supplies the client, its state through S() and the main form through Main(). Each test seeds
 * that state, delivers a lobby message or runs a helper inside RunEvent, and then reads the fake
 * socket, lobby and file store. The stream test builds its own client so that it can run once
 * directly and once through the proxy.
 */
#include <gtest/gtest.h>

#include "support/client_fixture.h"
#include "transport/lobby_link.h"
#include "transport/rings.h"

namespace pellora {
namespace {

class LobbyLinkTest : public ClientTest {
  protected:
    // Delivers a lobby message with both extra parameters zero, the way every test here sends one.
    void FromLobby(std::uint32_t message) { client->OnLobbyMessage(message, 0, 0); }
    std::vector<std::uint32_t> Posted() { return platform.lobby.PostedMessages(); }
};

TEST_F(LobbyLinkTest, QueriesAreAnsweredByTheDealState) {
    struct Case {
        std::uint32_t message;
        bool loginSent;
        bool inDeal;
        std::uint32_t answer;
    };
    // Message 1125 is echoed while in a deal and answered with 1024 between deals. Message 771 is
    // answered with 1126 whenever the login was sent, and with 1125 when it was not sent and a
    // deal is running.
    const Case cases[] = {
        {1125, false, true, 1125}, {1125, false, false, 1024}, {771, true, false, 1126},
        {771, true, true, 1126},   {771, false, true, 1125},
    };
    for (const Case& c : cases) {
        // Clears the frames of the previous case so that Posted() holds only this case's answer.
        platform.lobby.frames.clear();
        S().connection.LoginSent = c.loginSent;
        S().seating.InDeal = c.inDeal;
        FromLobby(c.message);
        EXPECT_EQ(Posted(), std::vector<std::uint32_t>{c.answer}) << c.message;
        // None of these answers may close the socket; only a real leave does that.
        EXPECT_EQ(platform.socket.closeCalls, 0);
    }
}

TEST_F(LobbyLinkTest, LeaveBetweenDealsSendsTheLeaveRequestResetsAndAnswers) {
    platform.socket.connected = true;
    S().seats[0].seatMask = 2;
    S().seats[1].name = "bob";
    S().seating.SeatedPlayers = 2;
    // A file placed in the fake store must be gone after the reset.
    platform.files.files.insert("/opt/pellora/bin/info.zv");
    FromLobby(771);
    const auto sent = platform.socket.SentPackets();
    ASSERT_EQ(sent.size(), 1u);
    // Byte 6 of the leave request carries seat 0's mask (2), and byte 15 is zero.
    EXPECT_EQ(sent[0][3], 16);
    EXPECT_EQ(sent[0][6], 2);
    EXPECT_EQ(sent[0][15], 0);
    // The socket is closed, the other seats and the file are cleared, 1024 is posted to the lobby
    // and TimerBong stops.
    EXPECT_FALSE(platform.socket.connected);
    EXPECT_TRUE(S().seats[1].name.empty());
    EXPECT_EQ(S().seating.SeatedPlayers, 0);
    EXPECT_TRUE(platform.files.files.empty());
    EXPECT_EQ(Posted(), std::vector<std::uint32_t>{1024});
    EXPECT_FALSE(Main().TimerBong.enabled);
}

TEST_F(LobbyLinkTest, ConnectAgainClosesAnOpenSocketFirst) {
    platform.socket.connected = true;
    S().connection.ServerHost = "127.0.0.1";
    S().connection.ServerPort = 7000;
    S().transport.StreamToRing = false;
    Main().Time_Img.visible = true;
    // The close must come before the single connect, which then goes to ServerPort 7000 because no
    // proxy is set.
    FromLobby(22);
    EXPECT_EQ(platform.socket.closeCalls, 1);
    EXPECT_EQ(platform.socket.connectCalls, 1);
    EXPECT_EQ(platform.socket.port, 7000);
    EXPECT_TRUE(S().transport.StreamToRing);
    EXPECT_TRUE(S().tasks.LoginTask.enabled);
    EXPECT_TRUE(Main().TimerBong.enabled);
    EXPECT_FALSE(Main().Time_Img.visible);
    // A fresh connection also clears the Start button flag and hides Time_Img.
    EXPECT_FALSE(S().seating.ButtonFlags[Index(TableButton::Start)]);
}

// The dead connection's stream ended in the middle of a packet: "connect again" starts the new
// stream at a packet boundary, so the server's verification is read as one, directly and
// through the proxy.
TEST(LobbyLinkStreamTest, ConnectAgainStartsTheNewStreamAtAPacketBoundary) {
    for (int proxyKind : {0, 5}) {
        SCOPED_TRACE(proxyKind);
        fake::Platform platform;
        const auto client = NewClient(platform);
        TableState& s = client->state;
        s.connection.LobbyTitle = "Tarnholm";
        s.transport.StreamToRing = true;
        s.connection.ServerHost = "127.0.0.1";
        s.connection.ServerPort = 7000;
        s.connection.ProxyKind = static_cast<std::int16_t>(proxyKind);
        s.connection.ProxyHost = "127.0.0.2";
        s.connection.ProxyPort = 1080;
        s.transport.LoginPacket = PacketOfType(18);
        BuildPictureTables(s.pictures, 1.0);
        platform.socket.connected = true;
        // 100 bytes of 0x55 stay from the dead stream, the start of a packet that never completes.
        platform.socket.Feed(std::vector<std::uint8_t>(100, 0x55));

        client->OnLobbyMessage(22, 0, 0);
        if (proxyKind == 5) {
            // The proxy asks for no authentication, then grants the connect. Its bound port 0x1B58
            // is 7000.
            platform.socket.Feed(std::vector<std::uint8_t>{5, 0});
            platform.socket.Feed(std::vector<std::uint8_t>{5, 0, 0, 1, 127, 0, 0, 1, 0x1B, 0x58});
        }
        // Six ticks let the connect and the login request go out before the verification arrives.
        platform.Ticks(*client, 6);
        Packet verified = PacketOfType(18);
        // A type-18 packet with byte 15 set to 1 is the server's verification.
        verified[15] = 1;
        platform.socket.Feed(verified);
        platform.Ticks(*client, 3);
        EXPECT_TRUE(s.connection.Verified);
        EXPECT_FALSE(s.connection.LoginSent);
        // The empty ring shows that the old stream's 100 bytes were dropped and not joined to the
        // verification.
        EXPECT_EQ(s.transport.ReceiveRing.Waiting(), 0u);
    }
}

TEST_F(LobbyLinkTest, RestoreAndMinimizeNeedTheLobby) {
    // A title of blanks counts as no lobby: restoring neither posts a frame nor ends the client.
    S().connection.LobbyTitle = "  ";
    client->RunEvent([&] { RestoreLobby(*client); });
    EXPECT_FALSE(client->Ended());
    EXPECT_TRUE(platform.lobby.frames.empty());

    S().connection.LobbyTitle = "Tarnholm";
    client->RunEvent([&] { MinimizeLobby(*client); });
    EXPECT_EQ(platform.lobby.frames.back(), (fake::LobbyFrame{274, 61472, 0, false}));

    // Without a lobby, posting to it is ignored, but restoring it ends the client.
    platform.lobby.present = false;
    client->RunEvent([&] { PostToLobby(*client, 22); });
    EXPECT_FALSE(client->Ended());
    client->RunEvent([&] { RestoreLobby(*client); });
    EXPECT_TRUE(client->Ended());
}

TEST_F(LobbyLinkTest, FullResetWaitsOnlyBoundedlyForTheClose) {
    // Close only counts the call and leaves connected true, so any wait for the close can end only
    // on its time bound.
    struct StubbornSocket : fake::Socket {
        void Close() override { ++closeCalls; }
    };
    // A socket that never reports closing cannot hold the client forever.
    platform.socket.connected = true;
    platform.socket.acceptConnect = true;
    S().seating.InDeal = true;
    // A packet queued in the send ring before the reset, which the reset must empty.
    SendPacket(*client, PacketOfType(24));
    StubbornSocket stubborn;
    stubborn.connected = true;
    // The socket is swapped only after the packet is queued, so that the stubborn socket is the
    // one being closed.
    client->ports.socket = &stubborn;
    const std::uint64_t start = platform.clock.now;
    FullReset(*client);
    // Fake time must have advanced by at least the close-wait bound, which shows that the reset
    // waited and then went on.
    EXPECT_GE(platform.clock.now - start, kCloseWaitTimeoutMs);
    EXPECT_FALSE(S().seating.InDeal);
    EXPECT_EQ(S().transport.SendRing.Waiting(), 0u);
    EXPECT_TRUE(S().seating.ButtonFlags[Index(TableButton::Start)]);
}

}  // namespace
}  // namespace pellora
