#include <gtest/gtest.h>

#include "support/client_fixture.h"
#include "ui/main_events.h"

namespace pellora {
namespace {

class MainEventsTest : public ClientTest {
  protected:
    int ReadyRequests() {
        int n = 0;
        for (const Packet& p : platform.socket.SentPackets()) n += p[3] == 16 && p[15] == 1;
        return n;
    }
};

TEST_F(MainEventsTest, TheStartButtonSendsOneReadyRequestUntilRearmed) {
    platform.socket.connected = true;
    S().seats[0].seatMask = 4;
    S().tasks.ReadyClockTask.Start();
    Main().Time_Img.visible = true;
    S().seats[1].cardCount = 5;
    AnNiu_Click(*client, 2);
    AnNiu_Click(*client, 2);
    Pump(3);
    ASSERT_EQ(ReadyRequests(), 1);
    EXPECT_EQ(platform.socket.SentPackets()[0][6], 4);
    EXPECT_TRUE(S().seating.ReadySent);
    EXPECT_TRUE(Main().OK[0].visible);
    EXPECT_FALSE(S().tasks.ReadyClockTask.enabled);
    EXPECT_FALSE(Main().Time_Img.visible);
    EXPECT_TRUE(S().seating.TableReset);
    EXPECT_EQ(S().seats[1].cardCount, 0);
    EXPECT_EQ(Main().AnNiu[2].picture, S().pictures.ButtonPictures[6]);

    S().seating.ButtonFlags[Index(TableButton::Start)] = false;  // as a new seat message would
    AnNiu_Click(*client, 2);
    Pump(2);
    EXPECT_EQ(ReadyRequests(), 2);
}

TEST_F(MainEventsTest, PacketsWaitingWhenTheStartButtonIsPressedAreStillDispatched) {
    platform.socket.connected = true;
    Packet info = PacketOfType(20);
    info[226] = 2;
    const std::string account = "bob";
    std::copy(account.begin(), account.end(), info.begin() + 168);
    platform.socket.Feed(info);
    AnNiu_Click(*client, 2);
    Pump(2);
    EXPECT_EQ(S().seats[1].name, "bob");
    EXPECT_EQ(ReadyRequests(), 1);
}

TEST_F(MainEventsTest, TheStartButtonStartsAPendingSeatChange) {
    S().seating.SeatChangePending = true;
    S().seating.SeatChangeAllowed = true;
    AnNiu_Click(*client, 2);
    EXPECT_TRUE(S().seating.SeatChangeRunning);
    EXPECT_FALSE(S().seating.SeatChangePending);
    EXPECT_TRUE(Main().LblShuffle.visible);
}

}  // namespace
}  // namespace pellora
