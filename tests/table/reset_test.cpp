/*
 * Runs the three reset routines one after another on one client. It checks that ClearTable
 * recomputes positions and sizes from the display scale and resets the multiplier, and that
 * ResetSeats and ResetAll clear a fixed range of hand slots. The last checks show that packets
 * waiting in the send and receive rings survive every reset.
 */
#include <gtest/gtest.h>

#include "support/client_fixture.h"
#include "table/reset.h"
#include "transport/rings.h"

namespace pellora {
namespace {

using ResetTest = ClientTest;

TEST_F(ResetTest, ResetsClearWhatTheyOwn) {
    // With scale 0.78125, every layout value below is its base value times this factor, rounded
    // where stored as an integer.
    S().display.ScaleX = S().display.ScaleY = 0.78125;
    for (auto& seat : S().seats) {
        for (auto& slot : seat.hand) slot.imageIndex = 3;
        seat.cardCount = 5;
    }
    S().deal.Multiplier = 8;
    S().seating.InDeal = true;
    // Leaves one packet waiting in the send ring, so the later checks show the resets kept it.
    SendPacket(*client, PacketOfType(24));

    ClearTable(*client);
    EXPECT_EQ(S().seats[3].playLeft, 508);  // 650 x 0.78125 = 507.8
    EXPECT_EQ(S().seats[2].playTop, 148);   // 190 x 0.78125 = 148.4
    EXPECT_DOUBLE_EQ(S().turn.HandTop, 565 * 0.78125);
    EXPECT_DOUBLE_EQ(Main().cardImage[0][13].width, 90 * 0.78125);
    EXPECT_EQ(S().deal.Multiplier, 1);

    ResetSeats(*client);
    // ResetSeats clears slots only through index 5; slot 6 keeps the value set above.
    EXPECT_EQ(S().seats[2].hand[5].imageIndex, -1);
    EXPECT_EQ(S().seats[2].hand[6].imageIndex, 3);
    EXPECT_EQ(S().seats[2].cardCount, 0);
    EXPECT_FALSE(S().seating.InDeal);
    EXPECT_EQ(S().transport.SendRing.Waiting(), kPacketSize);

    // Feeding raises the data-arrival event; the last check expects these bytes waiting in the
    // receive ring after ResetAll.
    platform.socket.Feed(PacketOfType(20));
    ResetAll(*client);
    // ResetAll clears slots through index 12 and leaves slot 13.
    EXPECT_EQ(S().seats[2].hand[12].imageIndex, -1);
    EXPECT_EQ(S().seats[2].hand[13].imageIndex, 3);
    // Nothing waiting in either ring is lost.
    EXPECT_EQ(S().transport.SendRing.Waiting(), kPacketSize);
    EXPECT_EQ(S().transport.ReceiveRing.Waiting(), kPacketSize);
}

}  // namespace
}  // namespace pellora
