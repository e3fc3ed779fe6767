// A spectator at a table, as the server shows it one: from seat 0's chair (own seat bit 1),
// with deals and draws that carry nobody's cards. Position 0 is then another player: the
// spectator shows no hand, lays that player's plays out from the packets, opens no buttons
// on its turn and never acts for it.

#include <gtest/gtest.h>

#include "deal/deal_fixture.h"

namespace pellora {
namespace {

class SpectatorTest : public DealTest {
  protected:
    SpectatorTest() { S().connection.Spectator = true; }

    int VisibleOwnImagesAt(double top) {
        int n = 0;
        for (const ui::Image& image : Main().cardImage[0]) {
            if (image.visible && image.top == top) ++n;
        }
        return n;
    }
};

TEST_F(SpectatorTest, DealsAndDrawsAreCountedWithoutAHandAndTheViewedSeatsPlaysAreShown) {
    Receive(NewDealPacket({}, 9));
    ASSERT_FALSE(client->Ended()) << "a deal without cards is not a bad card";
    EXPECT_TRUE(S().seating.InDeal);
    for (int pos = 0; pos < 4; ++pos) EXPECT_EQ(S().seats[pos].cardCount, 5) << pos;
    EXPECT_EQ(VisibleOwnImagesAt(S().turn.HandTop), 0);
    EXPECT_TRUE(Main().shanImage[0].visible);

    // The dealer's sixth card goes to position 0: counted, not shown; its turn opens nothing.
    Packet opening = PlayPacket({.actor = 1, .next = 1, .trick = 1, .cards = {}, .left = 6});
    opening[72] = 20;
    opening[76] = 1;
    opening[80] = 1;
    Receive(opening);
    EXPECT_EQ(S().seats[0].cardCount, 6);
    EXPECT_EQ(VisibleOwnImagesAt(S().turn.HandTop), 0);
    EXPECT_FALSE(S().turn.PlayEnabled);
    EXPECT_FALSE(S().turn.MyTurn);
    for (const ui::Image& button : Main().Operation) EXPECT_FALSE(button.visible);

    // The viewed player's play lies in its play area, and the next seat plays over it.
    Receive(PlayPacket({.actor = 1,
                        .next = 2,
                        .pattern = 2,
                        .cards = {Card(kDiamonds, 7), Card(kSpades, 7)},
                        .left = 4}));
    EXPECT_EQ(VisibleOwnImagesAt(S().seats[0].playTop), 2);
    EXPECT_EQ(S().seats[0].cardCount, 4);
    Receive(PlayPacket({.actor = 2,
                        .next = 4,
                        .pattern = 2,
                        .cards = {Card(kDiamonds, 8), Card(kHearts, 8)},
                        .left = 3}));
    EXPECT_EQ(S().turn.toBeat.CountToBeat, 2);

    // Its turn again: the clock runs out and the spectator sends nothing for it.
    Receive(PlayPacket({.actor = 8, .next = 1, .cards = {}, .left = 5}));
    platform.Ticks(*client, 400);
    EXPECT_TRUE(SentOfType(7).empty());
    EXPECT_FALSE(client->Ended());
}

TEST_F(SpectatorTest, TheViewedPlayerLeavingEndsTheWatchingWithItsMessage) {
    // "me" is the account of the player whose chair the spectator looks from.
    Receive(NamePacket(PacketType::PlayerLeft, "me"));
    ASSERT_EQ(platform.app.boxes.size(), 1u);
    EXPECT_EQ(platform.app.boxes[0], "|有用户退出，旁观结束！");
    EXPECT_TRUE(client->Ended());
}

}  // namespace
}  // namespace pellora
