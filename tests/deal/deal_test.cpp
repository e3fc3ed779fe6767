/*
 * Drives a client seated at a full table through deal packets and checks what it leaves on the
 * table: the sorted hand and where its images sit, the face-down fans of the other seats, the deck
 * pile, the multiplier label and the sounds played. Each test starts from the fixture's four
 * seated players, builds packets with the testing_packets helpers and feeds them through Receive,
 * while behaviour that waits on timers is reached with Pump. The last test chains a deal, a
 * timed-out turn, the settlement and the next deal, so the order of its packets matters.
 */
#include <gtest/gtest.h>

#include "deal/deal_fixture.h"

namespace pellora {
namespace {

// Before the deal, effects are on, the ready clock runs and the third OK button shows; the deal
// must stop the clock, hide the button and play the system voice once.
TEST_F(DealTest, ANewDealShowsTheSortedHandTheFansThePileAndTheMultiplier) {
    S().sound.EffectsOn = true;
    S().tasks.ReadyClockTask.Start();
    Main().OK[2].visible = true;
    // The exit dialog, opened between deals, is unloaded: its warning line goes with it.
    client->ui.frmExit.Show();
    client->ui.frmExit.Label2.visible = true;
    // NewDealPacket writes 4242 at byte 268, and it must come back in DealId.
    DealStandardHand(4242);
    EXPECT_FALSE(client->ui.frmExit.visible);
    EXPECT_FALSE(client->ui.frmExit.Label2.visible);

    // The hand is sorted high first: big joker (17), A♠ (14), 9♥, then the two fives with spades
    // (mask 8) before diamonds (mask 1).
    EXPECT_EQ(Hand(),
              (std::vector<rules::CardValue>{Card(0, 17), Card(kSpades, 14), Card(kHearts, 9),
                                             Card(kSpades, 5), Card(kDiamonds, 5)}));
    for (int slot = 0; slot < 5; ++slot) {
        const ui::Image& image = HandImage(slot);
        const int code = rules::CardCode(S().seats[0].hand[slot].cardValue);
        EXPECT_EQ(image.picture, S().pictures.CardPictures[static_cast<std::size_t>(code)]) << slot;
        // Each card lies 0.22 of a 90-wide card right of the one before: slot 3 is at 400 + 19.8 *
        // 3 = 459.4.
        EXPECT_DOUBLE_EQ(image.left, 400 + 0.22 * 90 * slot) << slot;
        EXPECT_DOUBLE_EQ(image.top, 565) << slot;
        EXPECT_TRUE(image.visible) << slot;
    }
    // Every seat, face up or face down, holds five cards after a deal.
    for (int pos = 0; pos < 4; ++pos) EXPECT_EQ(S().seats[pos].cardCount, 5);
    // The deal used image numbers 0..4, so the next free one is 5.
    EXPECT_EQ(S().deal.NextHandImage, 5);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(Main().shanImage[k].picture, 264) << k;  // the fan of five
        EXPECT_TRUE(Main().shanImage[k].visible) << k;
    }
    EXPECT_EQ(Main().imgAllCards.picture, 80);
    EXPECT_TRUE(Main().imgAllCards.visible);
    EXPECT_EQ(Main().lblBeishu.caption, "1");
    EXPECT_TRUE(Main().lblBeishu.visible);
    EXPECT_TRUE(Main().imgBeishu.visible);
    EXPECT_EQ(S().deal.DealId, 4242u);
    // Each seat's 1000 gold is recorded as text with the 金币 suffix.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(S().deal.DealStartCash[k], "1000金币");
    EXPECT_TRUE(S().seating.InDeal);
    EXPECT_TRUE(S().seating.DealStarted);
    EXPECT_TRUE(S().seating.ButtonFlags[2]);
    EXPECT_FALSE(Main().TimerKeepAlive.enabled);
    EXPECT_FALSE(S().tasks.ReadyClockTask.enabled);
    EXPECT_FALSE(Main().OK[2].visible);
    // The voice path runs from the files folder through ../common, as Common builds it.
    EXPECT_EQ(PlayedSounds(), std::vector<std::string>{Common("voices/sys010.wav")});
}

// A draw between deals raises the count to seven; the second deal must reset to five, not add to
// it.
TEST_F(DealTest, ANewDealAfterAFinishedOneStartsEveryCountFromZero) {
    DealStandardHand();
    // Seat mask 0x0F is all four seats, two cards each; the user's two come from the draw bytes: 5
    // + 2 = 7.
    Receive(DrawPacket(2, 0x0F, {Card(kClubs, 7), Card(kClubs, 8)}));
    ASSERT_EQ(S().seats[0].cardCount, 7);
    DealStandardHand();
    for (int pos = 0; pos < 4; ++pos) EXPECT_EQ(S().seats[pos].cardCount, 5);
    EXPECT_EQ(S().deal.NextHandImage, 5);
    EXPECT_EQ(Main().shanImage[1].picture, 264);
    EXPECT_TRUE(platform.sound.events.empty());  // effects off: silent
}

// Seat mask 2|8 is positions 1 and 3; position 2 (bit 4) draws nothing and stays at five.
TEST_F(DealTest, ADrawForOtherSeatsAddsFaceDownCards) {
    DealStandardHand();
    const auto hand = Hand();
    Packet draw = DrawPacket(1, 2 | 8);
    WriteU32(draw, 16, Card(kClubs, 3));  // deal-path bytes: ignored by a draw
    Receive(draw);
    EXPECT_EQ(Hand(), hand);
    EXPECT_EQ(S().seats[1].cardCount, 6);
    EXPECT_EQ(S().seats[2].cardCount, 5);
    EXPECT_EQ(S().seats[3].cardCount, 6);
    // Two seats drew, yet NextHandImage rises only once, from 5 to 6.
    EXPECT_EQ(S().seats[1].hand[5].imageIndex, 5);
    EXPECT_EQ(S().deal.NextHandImage, 6);
    // A fan of six shows 265, one past the 264 shown for five.
    EXPECT_EQ(Main().shanImage[0].picture, 265);
    EXPECT_TRUE(Main().shanImage[0].visible);
    EXPECT_EQ(Main().shanImage[2].picture, 265);
    // No play has told the deck size yet: the pile is taken to be empty.
    EXPECT_FALSE(Main().imgAllCards.visible);
}

// Mask 1|4 is the user and position 2; the user's card is read from byte 84 on, and the value
// written at byte 16 is not used.
TEST_F(DealTest, ADrawForTheUserTakesItsCardsFromTheDrawBytes) {
    DealStandardHand();
    Packet draw = DrawPacket(1, 1 | 4, {Card(kClubs, 15)});
    WriteU32(draw, 16, Card(kClubs, 3));
    Receive(draw);
    EXPECT_EQ(S().seats[0].cardCount, 6);
    // The drawn 15 of clubs sorts in below the big joker and above the ace.
    EXPECT_EQ(Hand(), (std::vector<rules::CardValue>{Card(0, 17), Card(kClubs, 15),
                                                     Card(kSpades, 14), Card(kHearts, 9),
                                                     Card(kSpades, 5), Card(kDiamonds, 5)}));
    EXPECT_EQ(S().seats[2].cardCount, 6);
    EXPECT_EQ(S().deal.NextHandImage, 6);
    // All six slots are laid out again at the same step, so the fan stays unbroken after the
    // insert.
    for (int slot = 0; slot < 6; ++slot) {
        EXPECT_TRUE(HandImage(slot).visible) << slot;
        EXPECT_DOUBLE_EQ(HandImage(slot).left, 400 + 0.22 * 90 * slot) << slot;
    }
}

// Each case deals again and sends a play by the user that passes the turn to position 1 and starts
// a trick, with the deck size at byte 72.
TEST_F(DealTest, APlayPacketDrawShowsTheDeckPileByCardsLeft) {
    struct Case {
        std::uint8_t deck;
        bool visible;
        int picture;
    };
    // Only these points are pinned: 0 hides the pile, 1 shows 80, 2 and 5 show 81, 6 shows 82 and
    // 9 shows 80 again.
    const Case cases[] = {{0, false, 80}, {1, true, 80}, {2, true, 81},
                          {5, true, 81},  {6, true, 82}, {9, true, 80}};
    for (const Case& k : cases) {
        DealStandardHand();
        Play pl;
        pl.actor = 1;
        pl.next = 2;
        pl.trick = 1;
        Packet p = PlayPacket(pl);
        p[72] = k.deck;
        // With bytes 76 and 80 set to 1 and the queen of hearts at byte 84, the user's hand grows
        // from five to six.
        p[76] = 1;
        p[80] = 1;
        WriteU32(p, 84, Card(kHearts, 12));
        Receive(p);
        EXPECT_EQ(S().deal.DeckCount, k.deck);
        EXPECT_EQ(S().seats[0].cardCount, 6) << int(k.deck);
        EXPECT_EQ(Main().imgAllCards.visible, k.visible) << int(k.deck);
        EXPECT_EQ(Main().imgAllCards.picture, k.picture) << int(k.deck);
    }
    // A later type-1 draw goes by the deck size the last play packet told (here 9, then 6).
    Receive(DrawPacket(1, 2));
    // After the case with 9 cards left, a type-1 draw still shows picture 80.
    EXPECT_EQ(Main().imgAllCards.picture, 80);
    EXPECT_TRUE(Main().imgAllCards.visible);
    // Setting DeckCount directly shows that a draw reads the stored count, not any byte of its own
    // packet: 6 gives 82.
    S().deal.DeckCount = 6;
    Receive(DrawPacket(1, 2));
    EXPECT_EQ(Main().imgAllCards.picture, 82);
}

// Same draw bytes as the previous test, but the actor is position 1, so the user's hand stays at
// five.
TEST_F(DealTest, APlayPacketDrawsOnlyForTheUsersOwnClosingPlay) {
    DealStandardHand();
    Play pl;
    pl.actor = 2;  // another seat's packet
    pl.next = 1;
    pl.trick = 1;
    Packet p = PlayPacket(pl);
    p[76] = 1;
    p[80] = 1;
    WriteU32(p, 84, Card(kHearts, 12));
    Receive(p);
    EXPECT_EQ(S().seats[0].cardCount, 5);
}

TEST_F(DealTest, DrawsThatWouldOverflowAHandOrTheHandImagesAreDropped) {
    DealStandardHand();
    // Nine more cards for the user: 14 in hand, images 0..13 used.
    Receive(DrawPacket(
        9, 1,
        {Card(kClubs, 3), Card(kClubs, 4), Card(kClubs, 6), Card(kClubs, 7), Card(kClubs, 8),
         Card(kClubs, 9), Card(kClubs, 10), Card(kClubs, 11), Card(kClubs, 12)}));
    // 5 + 9 = 14 cards in hand, using image numbers 0..13.
    ASSERT_EQ(S().seats[0].cardCount, 14);
    ASSERT_EQ(S().deal.NextHandImage, 14);
    Receive(DrawPacket(1, 2));  // a fresh image number would be 14
    // The draw that needs image 14 is dropped whole: position 1 stays at five, the counter at 14,
    // and the client keeps running.
    EXPECT_EQ(S().seats[1].cardCount, 5);
    EXPECT_EQ(S().deal.NextHandImage, 14);
    EXPECT_FALSE(client->Ended());
}

TEST_F(DealTest, AWholeDealFromTheDealToTheNextReadyRequest) {
    DealStandardHand(9);
    // West plays a single six, north and east pass, and it is the user's turn to follow.
    Play west;
    west.actor = 2;
    // West hands the turn to north (bit 4).
    west.next = 4;
    west.cards = {PlayedCard(kClubs, 6)};
    Receive(PlayPacket(west));
    for (std::uint8_t actor : {4, 8}) {
        Play pass;
        pass.actor = actor;
        // North (4) passes to east (8), and east passes to the user (1).
        pass.next = static_cast<std::uint8_t>(actor == 8 ? 1 : 8);
        Receive(PlayPacket(pass));
    }
    // After two passes the user must follow west's six, not lead.
    ASSERT_TRUE(S().turn.MyTurn);
    ASSERT_FALSE(S().turn.MustLead);
    // The user lets the clock run out; only a seven or a two could follow a six.
    Pump(10 * 20 + 2);
    // Type 7 carries the user's play, and exactly one is sent.
    const auto plays = SentOfType(7);
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_EQ(plays[0][15], 1);  // no seven in hand: a pass

    // The deal ends.
    for (std::uint8_t bit : {1, 2, 4, 8}) {
        // One settlement per seat bit: west (2) gets result 1 and final 90, the others result 0
        // and final 30.
        Settlement st;
        st.seatBit = bit;
        st.result = bit == 2 ? 1 : 0;
        st.final = bit == 2 ? 90 : 30;
        Receive(SettlementPacket(st));
    }
    // The user's line in State[4] shows the 30 as a loss, and cash falls 1000 − 30 = 970.
    EXPECT_EQ(client->ui.Score.State[4].lines, std::vector<std::string>{"最终分：- 30金币"});
    EXPECT_EQ(Main().Cash[0].caption, "970金币");
    EXPECT_FALSE(S().seating.InDeal);
    // After the further pump steps, exactly one type-16 packet, the request for the next deal, has
    // gone out.
    Pump(16 * 20 + 1);
    ASSERT_EQ(SentOfType(16).size(), 1u);

    // The next deal starts from a clean table.
    DealStandardHand(10);
    EXPECT_TRUE(S().seating.InDeal);
    EXPECT_EQ(S().deal.DealId, 10u);
    // The new deal takes the settled 970 as the user's start cash.
    EXPECT_EQ(S().deal.DealStartCash[0], "970金币");
    // West's six from deal 9 is cleared from the table by the new deal.
    EXPECT_FALSE(Main().cardImage[1][0].visible);
    EXPECT_EQ(S().seats[1].cardCount, 5);
}

}  // namespace
}  // namespace pellora
