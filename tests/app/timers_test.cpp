#include <gtest/gtest.h>

#include "support/client_fixture.h"

namespace pellora {
namespace {

class TimersTest : public ClientTest {
  protected:
    TimersTest() { platform.socket.connected = true; }

    std::vector<Packet> SentOfType(std::uint8_t type) {
        std::vector<Packet> out;
        for (const Packet& p : platform.socket.SentPackets()) {
            if (TypeOf(p) == type) out.push_back(p);
        }
        return out;
    }
};

Packet AcceptedVerification() {
    Packet p = PacketOfType(18);
    p[15] = 1;
    p[11] = 15;
    return p;
}

TEST_F(TimersTest, FirstKeepAliveLeavesAFullPeriodAfterTheVerificationReply) {
    // The seats are not known yet when the reply arrives.
    S().seats[0].seatMask = 0;
    const std::uint64_t dispatched = ReceiveThroughTimer(AcceptedVerification());
    ASSERT_TRUE(S().connection.Verified);
    S().seats[0].seatMask = 4;

    platform.Advance(*client, dispatched + 4999 - platform.clock.now);
    EXPECT_TRUE(SentOfType(24).empty());
    // Queued at 5000 ms, it leaves with the next pump tick.
    platform.Advance(*client, 5000 + 50 - 4999);
    const auto keepAlives = SentOfType(24);
    ASSERT_EQ(keepAlives.size(), 1u);
    EXPECT_EQ(keepAlives[0][6], 4);
}

// Each timer a dispatched packet starts fires one interval after the tick that dispatched
// it, not in the same pass.
TEST_F(TimersTest, TimersStartedByADispatchedPacketWaitTheirWholeInterval) {
    struct Case {
        const char* name;
        Packet packet;
        void (*prepare)(TableState&);
        ui::Timer ui::MainForm::*timer;
        int interval;
        bool (*fired)(const Client&);
    };
    Packet tableNotice = PacketOfType(16);
    tableNotice[11] = 1;
    tableNotice[13] = 1;
    const Case cases[] = {
        {"keep-alive after the verification reply", AcceptedVerification(), [](TableState&) {},
         &ui::MainForm::TimerKeepAlive, 5000,
         [](const Client& c) { return c.state.transport.SendRing.Waiting() > 0; }},
        {"seat change after the table notice", tableNotice,
         [](TableState& s) { s.seating.TableNoticePending = true; }, &ui::MainForm::TimerShuffle,
         300,
         [](const Client& c) {
             return c.ui.main.LblShuffle.caption != c.state.seating.SeatChangeTexts[0];
         }},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        client = NewClient(platform);
        client->state.connection.LobbyTitle = "Tarnholm";
        client->state.transport.StreamToRing = true;
        client->state.seats[0].seatMask = 1;
        BuildPictureTables(client->state.pictures, 1.0);
        tc.prepare(S());
        // Let a long time pass first, so a timer armed with a stale period would be overdue.
        platform.clock.now += 100000;
        const std::uint64_t dispatched = ReceiveThroughTimer(tc.packet);
        const ui::Timer& timer = Main().*tc.timer;
        ASSERT_TRUE(timer.enabled);
        EXPECT_EQ(timer.interval, tc.interval);
        EXPECT_FALSE(tc.fired(*client));
        Main().TimerBong.Disable();
        platform.Advance(*client,
                         dispatched + static_cast<unsigned>(tc.interval) - 1 - platform.clock.now);
        EXPECT_FALSE(tc.fired(*client));
        platform.Advance(*client, 1);
        EXPECT_TRUE(tc.fired(*client));
    }
}

}  // namespace
}  // namespace pellora
