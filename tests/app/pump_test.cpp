/*
 * Tests the pump's timed tasks against the fake platform. Pump(n) runs n steps, and
 * platform.Advance moves the fake clock by milliseconds. The tests cover dispatching one received
 * packet per tick, holding queued sends until the connection, the login and the stream are ready,
 * and the login's connect and reply time-outs. They also cover blinking, the link watch, the idle
 * limit during a deal and the keep-alive timer. Results are read from S(), Main() and the records
 * of the fake socket, lobby and app.
 */
#include <gtest/gtest.h>

#include "app/pump.h"
#include "support/client_fixture.h"
#include "transport/rings.h"

namespace pellora {
namespace {

class PumpTest : public ClientTest {
  protected:
    // A packet of an unhandled type whose token tells which packet was dispatched last.
    static Packet Tagged(std::uint8_t tag, std::uint8_t type = 99) {
        // Type 99 has no handler. Dispatch still stores the token, so ServerToken[0] identifies
        // the packet dispatched most recently.
        Packet p = PacketOfType(type);
        p[offset::kToken] = tag;
        return p;
    }
    std::uint8_t LastDispatched() { return S().transport.ServerToken[0]; }
};

TEST_F(PumpTest, OnePacketIsDispatchedOnTheSecondTickAndABurstOnePerTick) {
    platform.socket.Feed(Tagged(1));
    Pump();
    EXPECT_EQ(LastDispatched(), 0);
    Pump();
    EXPECT_EQ(LastDispatched(), 1);

    for (std::uint8_t t = 2; t <= 6; ++t) platform.socket.Feed(Tagged(t));
    // After a burst of five, the first step dispatches nothing new. Afterwards each step
    // dispatches exactly the next packet.
    Pump();
    EXPECT_EQ(LastDispatched(), 1);
    for (std::uint8_t t = 2; t <= 6; ++t) {
        Pump();
        EXPECT_EQ(LastDispatched(), t);
    }
}

// Packets that arrive closer together than the receive task's period: each tick still
// dispatches one, in order, instead of every arrival putting the next dispatch off.
TEST_F(PumpTest, PacketsArrivingFasterThanTheTaskRunsAreDispatchedOnePerTick) {
    // Arrivals are 60 ms apart. At the pump's 20 ticks a second, the 40 arrivals (2.4 s) span 48
    // ticks, so the pump has room to keep up.
    constexpr int kPackets = 40;
    Main().TimerBong.Enable();
    std::vector<std::uint8_t> order;
    for (int i = 1; i <= kPackets; ++i) {
        platform.socket.Feed(Tagged(static_cast<std::uint8_t>(i)));
        const std::uint8_t before = LastDispatched();
        platform.Advance(*client, 60);
        if (LastDispatched() != before) order.push_back(LastDispatched());
    }
    // 40 arrivals take 2.4 s, 48 ticks: the pump keeps up and at most one waits at the end.
    EXPECT_GE(LastDispatched(), kPackets - 1);
    EXPECT_LE(S().transport.ReceiveRing.Waiting(), kPacketSize);
    // Each dispatch seen follows the previous one in tag order: none is skipped back or repeated.
    for (std::size_t i = 1; i < order.size(); ++i) EXPECT_LT(order[i - 1], order[i]);
}

// A server that accepts the connection and never answers the login: the wait ends at the
// reply time-out with the reason and the user back in the lobby.
TEST_F(PumpTest, AServerSilentAfterTheLoginHandsTheUserBackToTheLobby) {
    // The server gets 4000 ms to answer the login. Byte 3 makes the login packet type 18.
    S().connection.PeerReplyTimeoutMs = 4000;
    S().transport.LoginPacket[3] = 18;
    Main().TimerBong.Enable();
    platform.socket.connected = true;
    S().tasks.LoginTask.Start();
    platform.Advance(*client, 300);
    ASSERT_EQ(platform.socket.SentPackets().size(), 1u);
    EXPECT_TRUE(S().connection.LoginSent);
    // At 3800 ms from the start the link is still up. By 4300 ms the 4000 ms reply limit has run
    // out and the link is closed.
    platform.Advance(*client, 3500);
    EXPECT_TRUE(platform.socket.connected) << "still within the time-out";
    platform.Advance(*client, 500);
    EXPECT_FALSE(platform.socket.connected);
    EXPECT_FALSE(S().connection.LoginSent);
    // A silent server does not end the client. The window is minimized, a final lobby frame is
    // sent, a reason is shown, and one message box appears.
    EXPECT_EQ(Main().state, ui::WindowState::Minimized);
    EXPECT_EQ(platform.lobby.frames.back(), (fake::LobbyFrame{274, 61728, 0, false}));
    EXPECT_EQ(Main().Sysmsg[0].lines,
              std::vector<std::string>{"服务器没有响应，请重新在大厅就座后进入游戏！"});
    EXPECT_EQ(platform.app.boxes.size(), 1u);
    EXPECT_FALSE(client->Ended());

    // An answer in time ends the wait.
    platform.app.boxes.clear();
    platform.socket.connected = true;
    Main().TimerBong.Enable();
    S().tasks.LoginTask.Start();
    platform.Advance(*client, 300);
    Packet verified = PacketOfType(18);
    verified[15] = 1;
    // Here a type-18 reply with byte 15 = 1 arrives after the login. Ten seconds later the link is
    // still open and no box has appeared.
    platform.socket.Feed(verified);
    platform.Advance(*client, 10000);
    EXPECT_TRUE(platform.socket.connected);
    EXPECT_TRUE(S().connection.Verified);
    EXPECT_TRUE(platform.app.boxes.empty());
}

TEST_F(PumpTest, HeldDepartureBlocksEverythingBehindIt) {
    // With HoldTable21 set, a type-21 packet at the head of the ring is held there, and the packet
    // behind it cannot be dispatched either.
    S().seating.HoldTable21 = true;
    platform.socket.Feed(Tagged(1, 21));
    platform.socket.Feed(Tagged(2));
    Pump(6);
    EXPECT_EQ(LastDispatched(), 0);
    // Both packets are still whole in the ring, 2 × 272 bytes.
    EXPECT_EQ(S().transport.ReceiveRing.Waiting(), 2 * kPacketSize);
    S().seating.HoldTable21 = false;
    Pump();
    EXPECT_EQ(LastDispatched(), 1);
    Pump();
    EXPECT_EQ(LastDispatched(), 2);
}

TEST_F(PumpTest, QueuedPacketsWaitForTheConnectionThenLeaveOnePerTick) {
    platform.socket.connected = false;
    // Three type-24 packets are queued while the socket is down. Five steps later nothing has
    // left.
    for (std::uint8_t t = 1; t <= 3; ++t) SendPacket(*client, Tagged(t, 24));
    Pump(5);
    EXPECT_TRUE(platform.socket.sent.empty());
    platform.socket.connected = true;
    Pump();
    EXPECT_EQ(platform.socket.SentPackets().size(), 1u);
    Pump(2);
    ASSERT_EQ(platform.socket.SentPackets().size(), 3u);
    // Order is kept: the third packet out carries tag 3.
    EXPECT_EQ(platform.socket.SentPackets()[2][offset::kToken], 3);
    Pump();
    // Once the send ring is empty, the send task turns itself off.
    EXPECT_FALSE(S().tasks.SendTask.enabled);
}

TEST_F(PumpTest, SendingTheLeaveRequestHandsTheUserBackToTheLobby) {
    platform.socket.connected = true;
    Packet ready = PacketOfType(16);
    // A seat request with byte 15 = 1 is a ready request. The window stays normal and the lobby
    // gets nothing.
    ready[15] = 1;
    SendPacket(*client, ready);
    Pump();
    EXPECT_EQ(Main().state, ui::WindowState::Normal);
    EXPECT_TRUE(platform.lobby.frames.empty());

    // Byte 15 = 0 makes the seat request a leave request. Sending it minimizes the window and
    // sends a final lobby frame. With no lobby present, the same send ends the client.
    Packet leave = PacketOfType(16);
    SendPacket(*client, leave);
    Pump();
    EXPECT_EQ(Main().state, ui::WindowState::Minimized);
    EXPECT_EQ(platform.lobby.frames.back(), (fake::LobbyFrame{274, 61728, 0, false}));

    platform.lobby.present = false;
    SendPacket(*client, leave);
    Pump();
    EXPECT_TRUE(client->Ended());
}

TEST_F(PumpTest, LoginWaitsForTheConnectionThenSendsTheLoginPacketDirectly) {
    S().transport.LoginPacket[3] = 18;
    S().transport.LoginPacket[16] = 'a';
    platform.socket.acceptConnect = false;
    int steps = 0;
    platform.events.onStep = [&] {
        // The connection comes up only on the 30th fake event step. Three pumps pass without
        // anything being sent.
        if (++steps == 30) platform.socket.connected = true;
    };
    S().tasks.LoginTask.Start();
    Pump(3);
    EXPECT_TRUE(platform.socket.sent.empty());
    Pump();
    EXPECT_EQ(platform.lobby.PostedMessages(), (std::vector<std::uint32_t>{22, 771}));
    ASSERT_EQ(platform.socket.SentPackets().size(), 1u);
    EXPECT_EQ(platform.socket.SentPackets()[0], S().transport.LoginPacket);
    EXPECT_TRUE(S().connection.LoginSent);
    EXPECT_TRUE(S().tasks.LinkWatchTask.enabled);
    EXPECT_FALSE(S().tasks.LoginTask.enabled);
    // The login packet goes out unchanged without passing through the send ring, which stays at
    // zero bytes. The link watch starts and the login task stops.
    EXPECT_EQ(S().transport.SendRing.Waiting(), 0u);
}

TEST_F(PumpTest, LoginGivesUpOnAServerThatNeverAcceptsOrRefuses) {
    // Silent: at the bound. Refused: at once, with the same outcome.
    for (bool refuses : {false, true}) {
        SCOPED_TRACE(refuses ? "refused" : "silent");
        Main().state = ui::WindowState::Normal;
        platform.socket.acceptConnect = false;
        platform.socket.failed = refuses;
        S().tasks.LoginTask.Start();
        const std::uint64_t start = platform.clock.now;
        Pump(4);
        if (refuses) {
            // A refused connect gives up within 100 ms. A silent one waits at least
            // kLoginConnectTimeoutMs. Either way nothing is sent, the task stops and the window is
            // minimized, but the client keeps running.
            EXPECT_LT(platform.clock.now - start, 100u);
        } else {
            EXPECT_GE(platform.clock.now - start, kLoginConnectTimeoutMs);
        }
        EXPECT_TRUE(platform.socket.sent.empty());
        EXPECT_FALSE(S().tasks.LoginTask.enabled);
        EXPECT_EQ(Main().state, ui::WindowState::Minimized);
        EXPECT_FALSE(client->Ended());
    }
}

TEST_F(PumpTest, QueuedPacketsWaitForTheLoginAndForTheProxyHandshake) {
    platform.socket.connected = true;
    SendPacket(*client, Tagged(1, 24));
    // A connection whose login has not gone out yet, then one still in the proxy handshake.
    S().tasks.LoginTask.enabled = true;
    S().tasks.LoginTask.counter = -100;
    Pump(3);
    EXPECT_TRUE(platform.socket.sent.empty());
    S().tasks.LoginTask.Stop();
    S().transport.StreamToRing = false;
    Pump(3);
    EXPECT_TRUE(platform.socket.sent.empty());
    S().transport.StreamToRing = true;
    Pump();
    EXPECT_EQ(platform.socket.SentPackets().size(), 1u);
}

TEST_F(PumpTest, BlinkAlternatesAndEndsOnTheNormalPicture) {
    const int normal = S().pictures.ButtonPictures[2];
    const int lit = S().pictures.ButtonPictures[3];
    // BlinkCount 8 with a sample every eight steps: the lit and normal pictures alternate four
    // times each. The ninth sample shows normal again, and the task has turned itself off.
    S().clock.BlinkCount = 8;
    S().tasks.BlinkTask.Start();
    std::vector<int> shown;
    for (int run = 0; run < 9; ++run) {
        Pump(8);
        shown.push_back(Main().AnNiu[1].picture);
    }
    EXPECT_EQ(shown,
              (std::vector<int>{lit, normal, lit, normal, lit, normal, lit, normal, normal}));
    EXPECT_FALSE(S().tasks.BlinkTask.enabled);
}

TEST_F(PumpTest, LostLinkOutsideADealReturnsToTheLobby) {
    S().tasks.LinkWatchTask.Start();
    platform.socket.connected = false;
    S().seats[1].name = "bob";
    Pump(2);
    EXPECT_EQ(Main().state, ui::WindowState::Minimized);
    // A lost link outside a deal clears the seat names, stops the watch, minimizes the window and
    // keeps the client.
    EXPECT_TRUE(S().seats[1].name.empty());
    EXPECT_FALSE(S().tasks.LinkWatchTask.enabled);
    EXPECT_FALSE(client->Ended());
}

TEST_F(PumpTest, LostLinkWithoutTheLobbyEndsTheProgram) {
    S().tasks.LinkWatchTask.Start();
    platform.socket.connected = false;
    platform.lobby.present = false;
    // The same loss with no lobby present ends the client.
    Pump(2);
    EXPECT_TRUE(client->Ended());
}

TEST_F(PumpTest, AnIdleLinkDuringADealEndsAt5000ReceiveRuns) {
    platform.socket.connected = true;
    S().seating.InDeal = true;
    S().tasks.ReceiveTask.Start();
    // 2 × 4999 steps give 4999 idle receives, so the receive task counts once every second step.
    // Two more steps reach 5000, which resets the count, clears InDeal, minimizes the window and
    // sends the lobby frame.
    Pump(2 * 4999);
    EXPECT_EQ(S().connection.IdleReceives, 4999);
    EXPECT_EQ(Main().state, ui::WindowState::Normal);
    Pump(2);
    EXPECT_EQ(S().connection.IdleReceives, 0);
    EXPECT_EQ(Main().state, ui::WindowState::Minimized);
    EXPECT_FALSE(S().seating.InDeal);
    EXPECT_EQ(platform.lobby.frames.back(), (fake::LobbyFrame{274, 61728, 0, false}));
}

TEST_F(PumpTest, KeepAliveRunsOnItsTimerAndCarriesTheSeatBit) {
    S().seats[0].seatMask = 4;
    platform.socket.connected = true;
    Main().TimerBong.Enable();
    Main().TimerKeepAlive.Enable();
    // Nothing is sent by 4999 ms. By 5099 ms exactly one type-24 packet has gone out, carrying the
    // own seat bit 4 in byte 6, and TimerBong is still running.
    platform.Advance(*client, 4999);
    EXPECT_TRUE(platform.socket.sent.empty());
    platform.Advance(*client, 100);
    const auto sent = platform.socket.SentPackets();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][3], 24);
    EXPECT_EQ(sent[0][6], 4);
    EXPECT_TRUE(Main().TimerBong.enabled);
}

}  // namespace
}  // namespace pellora
