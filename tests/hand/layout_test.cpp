/*
 * Checks how cards are placed, raised, sorted and pictured, for the own hand and for other seats.
 * Each test sets the scale, the seat slots or the image state, runs the code under test inside
 * client->RunEvent, and reads back slot values, image positions, pictures and sounds. A slot holds
 * a card value and the index of the image that shows it. The sorts move values between slots while
 * each slot keeps its own image, so position checks go through ImageOfSlot or an image index. A
 * test that changes the scale clears the table first, and rebuilds the picture tables when
 * pictures are checked.
 */
#include <gtest/gtest.h>

#include "hand/card_layout.h"
#include "hand/hand_fixture.h"
#include "hand/play.h"
#include "hand/show_card.h"
#include "table/reset.h"
#include "pictures/picture_tables.h"

namespace pellora {
namespace {

using rules::kBigJoker;
using rules::kSmallJoker;

// Distinct tags give each card its own value, so order checks and SlotOf lookups cannot confuse
// the two fives.
constexpr std::uint32_t k5D = Card(kDiamonds, 5, 0x11);
constexpr std::uint32_t kAS = Card(kSpades, 14, 0x12);
constexpr std::uint32_t kJoker = Joker(kBigJoker, false, 0x13);
constexpr std::uint32_t k5S = Card(kSpades, 5, 0x14);
constexpr std::uint32_t k9H = Card(kHearts, 9, 0x15);

class LayoutTest : public HandTest {};

TEST_F(LayoutTest, DealOrderAndPositionsAtBothScales) {
    struct Case {
        double scale;
        double firstLeft;
        // 0.22 of the hand card width, scaled once more: the width is scaled already, and
        // the small hand stands closer together (the first sort order widens its step).
        double step;
        double top;
    };
    // At scale 1.0 slot i sits at 400 + 19.8·i with top 565, so slot 2 is at 439.6. At 0.78125 the
    // first left is 312.5, the step is 19.8 × 0.78125 × 0.78125 ≈ 12.085 and the top is 441.40625.
    const Case cases[] = {
        {1.0, 400, 0.22 * 90, 565},
        {0.78125, 0.78125 * 400, 0.78125 * 0.22 * 90 * 0.78125, 565 * 0.78125},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.scale);
        S().display.ScaleX = S().display.ScaleY = k.scale;
        ClearTable(*client);
        // The expected picture is read from S().pictures.CardPictures, so the tables are rebuilt
        // at the case's scale before the deal uses them.
        BuildPictureTables(S().pictures, k.scale);
        Deal({k5D, kAS, kJoker, k5S, k9H});
        // The highest rank comes first, and the five of spades ends up ahead of the five of
        // diamonds although it was dealt after it.
        EXPECT_EQ(HandValues(), (std::vector<std::uint32_t>{kJoker, kAS, k9H, k5S, k5D}));
        for (int i = 0; i < 5; ++i) {
            const ui::Image& img = ImageOfSlot(i);
            EXPECT_NEAR(img.left, k.firstLeft + k.step * i, 1e-9) << i;
            EXPECT_DOUBLE_EQ(img.top, k.top);
            EXPECT_TRUE(img.visible);
            const int code =
                rules::CardCode(S().seats[0].hand[static_cast<std::size_t>(i)].cardValue);
            EXPECT_EQ(img.picture, S().pictures.CardPictures[static_cast<std::size_t>(code)]);
        }
    }
}

TEST_F(LayoutTest, LayoutHandLowersRaisedCards) {
    Deal({k5D, kAS, kJoker});
    Raise({k5D, kJoker});
    // Laying the hand out again puts every image back at the hand top, which lowers both raised
    // cards.
    client->RunEvent([&] { LayoutHand(*client, 0, 3, 1, 0); });
    for (std::uint32_t card : {k5D, kAS, kJoker}) EXPECT_FALSE(Raised(card));
}

TEST_F(LayoutTest, OpponentRevealIsFaceUpInItsPlayedArea) {
    SeatState& seat = S().seats[2];
    // Only image 0 of seat 2 gets width 80. The expected step of 17.6 comes from that width, while
    // the starting offset is still worked from 90.
    Main().cardImage[2][0].width = 80;
    // The slots use images 4 and 5, so the checks read those images. After the sort, image 4 is at
    // the first position and shows the queen.
    seat.hand[0] = {Card(kClubs, 3), 4};
    seat.hand[1] = {Card(kHearts, 12), 5};
    seat.cardCount = 2;
    client->RunEvent([&] { LayoutHand(*client, 2, 2, 1, 0); });
    // Sorted: queen first. 390 - 0.61 x 90 + 40 = 375.1, then + 0.22 x 80.
    EXPECT_EQ(seat.hand[0].cardValue, Card(kHearts, 12));
    EXPECT_NEAR(Main().cardImage[2][4].left, 375.1, 1e-9);
    EXPECT_NEAR(Main().cardImage[2][5].left, 375.1 + 17.6, 1e-9);
    EXPECT_DOUBLE_EQ(Main().cardImage[2][4].top, 190);
    EXPECT_EQ(Main().cardImage[2][4].picture, 2 * 16 + 12);  // queen of hearts
    EXPECT_TRUE(Main().cardImage[2][5].visible);
}

TEST_F(LayoutTest, ClickRaisesAndLowersByAFifthOfTheHeight) {
    Deal({k5D, kAS, kJoker});
    Click(kAS);
    // At scale 1.0 a click raises the card 24 units above the hand top of 565, and a second click
    // puts it back.
    EXPECT_DOUBLE_EQ(ImageOf(kAS).top, 565 - 24);
    Click(kAS);
    EXPECT_DOUBLE_EQ(ImageOf(kAS).top, 565);
    // Raising plays sys020; lowering stops that sound and then plays sys030.
    EXPECT_EQ(Sounds(),
              (std::vector<std::string>{"play /opt/pellora/bin/../common/pk/sys020.wav", "stop",
                                        "play /opt/pellora/bin/../common/pk/sys030.wav"}));

    // The events are cleared after effects are switched off, so the empty check sees only this
    // click; the raise still happens, without sound.
    S().sound.EffectsOn = false;
    platform.sound.events.clear();
    Click(k5D);
    EXPECT_TRUE(Raised(k5D));
    EXPECT_TRUE(Sounds().empty());
}

TEST_F(LayoutTest, ImagesOutsideTheHandIgnoreTheLeftButton) {
    Deal({k5D, kAS});
    Main().cardImage[0][5].top = 565;
    // Images 5 and 13 hold no card of the two-card hand, and -1, 14 and 1000 must be turned away
    // without touching any image. Image 5 was set to the hand top above so that a stray raise
    // would show.
    for (int index : {5, 13, -1, 14, 1000}) {
        client->RunEvent([&] { cardImage0_MouseDown(*client, index, kLeftButton); });
    }
    EXPECT_DOUBLE_EQ(Main().cardImage[0][5].top, 565);
    EXPECT_FALSE(Raised(k5D));
    EXPECT_FALSE(Raised(kAS));
}

TEST_F(LayoutTest, PlayedAreaLeftsCentreTheFanOnTheAnchor) {
    struct Case {
        int n;
        int p;
        double width;
        double left;
    };
    // Each expected left is 500 − (0.5 + 0.11·(n − 1))·90 + p·0.22·width. The centring offset uses
    // 90 in every case, while the step follows the passed width, so three cards at width 80 put
    // the third at 435.2 + 35.2 = 470.4.
    const Case cases[] = {
        {1, 0, 90, 455}, {2, 0, 90, 445.1}, {2, 1, 90, 464.9}, {3, 2, 80, 435.2 + 35.2}};
    for (const Case& k : cases) {
        EXPECT_NEAR(PlayedCardLeft(*client, k.n, k.p, k.width), k.left, 1e-9) << k.n << "/" << k.p;
    }
}

// The sort button's second order, applied to every card of the hand.
// Own and other seats' wild cards share the deal's five frames: a frame's number is the sum of
// the four positions' counts; once five are out a wild card records its number, gets no frame
// and leaves its position's count as it was.
TEST_F(LayoutTest, WildCardsOfAllSeatsShareTheDealsFiveFrames) {
    struct Step {
        int pos;
        int frame;
        bool framed;
    };
    // The counts for positions 0..3 are 1,1,0,1 after the first three steps, so the fourth card
    // gets frame 3. After the fifth step they are 2,1,1,1, so the last two cards both record 5 and
    // get no frame.
    const Step steps[] = {{1, 0, true}, {0, 1, true},  {3, 2, true}, {0, 3, true},
                          {2, 4, true}, {1, 5, false}, {0, 5, false}};
    client->RunEvent([&] { ClearTable(*client); });
    double left = 100;
    for (const Step& st : steps) {
        SCOPED_TRACE(st.frame);
        const auto p = static_cast<std::size_t>(st.pos);
        const std::int16_t before = S().deal.WildFrameCount[p];
        // Each step moves 30 units right, so a frame's left shows which step placed it. Frame 4
        // must still sit at 250 after the sixth step, at 280.
        left += 30;
        client->RunEvent([&] { PlaceWildFrame(*client, st.pos, left, 200 + st.pos); });
        EXPECT_EQ(S().deal.WildFrames[p][static_cast<std::size_t>(before)], st.frame);
        EXPECT_EQ(S().deal.WildFrameCount[p], before + (st.framed ? 1 : 0));
        if (!st.framed) continue;
        const ui::Image& frame = Main().imgZvkuang[static_cast<std::size_t>(st.frame)];
        EXPECT_TRUE(frame.visible);
        EXPECT_DOUBLE_EQ(frame.left, left);
        EXPECT_DOUBLE_EQ(frame.top, 200 + st.pos);
    }
    int shown = 0;
    for (const ui::Image& frame : Main().imgZvkuang) shown += frame.visible ? 1 : 0;
    EXPECT_EQ(shown, 5);
    EXPECT_DOUBLE_EQ(Main().imgZvkuang[4].left, 100 + 5 * 30) << "the sixth moved no frame";
}

TEST_F(LayoutTest, ArrangeHandBGroupsFourOfAColourAndSortsTheRest) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> hand;
        std::vector<std::uint32_t> expected;
    };
    // Tags 1 to 16 make every card unique, so the expected lists fix which copy of a rank lands
    // where.
    const std::uint32_t s7 = Card(kSpades, 7, 1), c7 = Card(kClubs, 7, 2),
                        s7b = Card(kSpades, 7, 3), c7b = Card(kClubs, 7, 4),
                        h7 = Card(kHearts, 7, 5), sQ = Card(kSpades, 12, 6);
    const std::uint32_t j16a = Joker(kSmallJoker, false, 7), j16b = Joker(kSmallJoker, false, 8),
                        j17a = Joker(kBigJoker, false, 9), j17b = Joker(kBigJoker, false, 10);
    const std::uint32_t h4 = Card(kHearts, 4, 11), d4 = Card(kDiamonds, 4, 12),
                        h4b = Card(kHearts, 4, 13), d4b = Card(kDiamonds, 4, 14),
                        sA = Card(kSpades, 14, 15), c3 = Card(kClubs, 3, 16);
    // A group is four cards of one rank and one colour, and the four jokers count as one group.
    // The black sevens keep their order from the hand, while the red fours follow as h4b, d4, d4b,
    // h4. Cards outside a group come after the groups, highest first.
    const Case cases[] = {
        {"four black sevens", {h7, s7, sQ, c7, s7b, c7b}, {s7, c7, s7b, c7b, sQ, h7}},
        {"four jokers first", {sA, j16a, j17a, c3, j16b, j17b}, {j16a, j17a, j16b, j17b, sA, c3}},
        {"nine cards: red fours grouped after black sevens",
         {h4, s7, d4, c7, sA, h4b, s7b, d4b, c7b},
         {s7, c7, s7b, c7b, h4b, d4, d4b, h4, sA}},
        {"no group: plain sort", {c3, sA, h7}, {sA, h7, c3}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SeatState& seat = S().seats[0];
        for (std::size_t i = 0; i < k.hand.size(); ++i)
            seat.hand[i] = {k.hand[i], static_cast<std::int16_t>(i)};
        seat.cardCount = static_cast<std::int16_t>(k.hand.size());
        client->RunEvent([&] { ArrangeHandB(*client, seat.cardCount); });
        EXPECT_EQ(HandValues(), k.expected);
    }
}

TEST_F(LayoutTest, RaisedStateTravelsWithTheCardThroughArrangeHandB) {
    // Equal cards are identical here, so the expected order does not depend on which of two
    // equal cards the exchange sort moves first.
    const std::uint32_t s7 = Card(kSpades, 7, 1), c7 = Card(kClubs, 7, 2), s7b = s7, c7b = c7,
                        h7 = Card(kHearts, 7, 5), sQ = Card(kSpades, 12, 6),
                        d3 = Card(kDiamonds, 3, 7), h9 = Card(kHearts, 9, 8);
    Deal({s7, c7, s7b, c7b, h7, sQ, d3, h9});
    Raise({sQ, h7, d3});
    // Lefts are recorded per slot before the sort. Afterwards each slot keeps its left, while the
    // card value, its picture and its raised height move to the card's new slot.
    std::vector<double> lefts;
    for (int i = 0; i < 8; ++i) lefts.push_back(ImageOfSlot(i).left);
    client->RunEvent([&] { ArrangeHandB(*client, 8); });
    // s7b equals s7 and c7b equals c7, so the grouped sevens read s7, s7b, c7, c7b; the queen,
    // nine, seven and three follow.
    EXPECT_EQ(HandValues(), (std::vector<std::uint32_t>{s7, s7b, c7, c7b, sQ, h9, h7, d3}));
    for (std::uint32_t card : {sQ, h7, d3}) EXPECT_TRUE(Raised(card)) << card;
    for (std::uint32_t card : {s7, c7, s7b, c7b, h9}) EXPECT_FALSE(Raised(card)) << card;
    for (int i = 0; i < 8; ++i) {
        EXPECT_DOUBLE_EQ(ImageOfSlot(i).left, lefts[static_cast<std::size_t>(i)]);
        const int code = rules::CardCode(S().seats[0].hand[static_cast<std::size_t>(i)].cardValue);
        EXPECT_EQ(ImageOfSlot(i).picture, code);
    }
}

TEST_F(LayoutTest, ArrangeHandASortsFromThreeHundredAndLowers) {
    struct Case {
        double scale;
        double k;
    };
    // Order A starts at 300 and steps by 0.22 of the card width at scale 1.0 and by 0.3 of it at
    // 0.78125, everything times the scale. At 1.0 with width 90, slot 3 is at 300 + 59.4 = 359.4.
    for (const Case& c : {Case{1.0, 0.22}, Case{0.78125, 0.3}}) {
        SCOPED_TRACE(c.scale);
        S().display.ScaleX = S().display.ScaleY = c.scale;
        ClearTable(*client);
        Deal({k5D, kAS, kJoker, k5S});
        Raise({k5S});
        // B runs first, so A is checked on a hand that B has already arranged; A still lowers the
        // raised five of spades.
        client->RunEvent([&] { ArrangeHandB(*client, 4); });
        client->RunEvent([&] { ArrangeHandA(*client, 4); });
        EXPECT_EQ(HandValues(), (std::vector<std::uint32_t>{kJoker, kAS, k5S, k5D}));
        const double w = Main().cardImage[0][0].width;
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(ImageOfSlot(i).left, c.scale * (300 + c.k * w * i), 1e-9);
            EXPECT_DOUBLE_EQ(ImageOfSlot(i).top, S().turn.HandTop);
        }
    }
}

// Images of played cards stay in the played area: the sort keeps each slot's own image.
TEST_F(LayoutTest, ArrangeHandAKeepsTheSlotsImages) {
    SeatState& seat = S().seats[0];
    seat.hand[0] = {k9H, 3};
    seat.hand[1] = {kAS, 5};
    seat.cardCount = 2;
    Main().cardImage[0][0].top = 430;  // a played card in front of the seat
    Main().cardImage[0][0].visible = true;
    client->RunEvent([&] { ArrangeHandA(*client, 2); });
    EXPECT_EQ(seat.hand[0].cardValue, kAS);
    EXPECT_EQ(seat.hand[0].imageIndex, 3);
    EXPECT_EQ(seat.hand[1].imageIndex, 5);
    // Slot 0 owns image 3 and now holds the ace, so image 3 shows the ace's code. Image 0, a
    // played card, keeps its top and stays visible.
    EXPECT_EQ(Main().cardImage[0][3].picture, rules::CardCode(kAS));
    EXPECT_DOUBLE_EQ(Main().cardImage[0][0].top, 430);
    EXPECT_TRUE(Main().cardImage[0][0].visible);
}

TEST_F(LayoutTest, SortOrdersClearTheWildFlagOfKingsTensAndFives) {
    const std::uint32_t w10 = Wild(kHearts, 10, 1), wK = Wild(kSpades, 13, 2),
                        w5 = Wild(kClubs, 5, 3), w9 = Wild(kHearts, 9, 4),
                        wJoker = Joker(kBigJoker, true, 5);
    for (bool orderB : {false, true}) {
        SCOPED_TRACE(orderB ? "B" : "A");
        Deal({w10, wK, w5, w9, wJoker});
        client->RunEvent([&] { orderB ? ArrangeHandB(*client, 5) : ArrangeHandA(*client, 5); });
        // The expected values drop bit 0x10000 from the king, ten and five only. The wild nine and
        // the wild joker keep it, and both orders give the same list.
        std::vector<std::uint32_t> expected = {wJoker, wK & ~0x10000u, w10 & ~0x10000u, w9,
                                               w5 & ~0x10000u};
        EXPECT_EQ(HandValues(), expected);
    }
}

TEST_F(LayoutTest, SortButtonAlternatesTheTwoOrdersDuringADeal) {
    const std::uint32_t s7 = Card(kSpades, 7, 1), c7 = Card(kClubs, 7, 2), s7b = s7, c7b = c7,
                        sQ = Card(kSpades, 12, 6);
    Deal({s7, c7, s7b, c7b, sQ});
    S().turn.SortToggle = true;  // set by a new deal
    // With SortToggle set, the first press of button 3 applies order A, a plain sort starting at
    // 300. The second press applies order B, which puts the four black sevens ahead of the queen.
    client->RunEvent([&] { Operation_Click(*client, 3); });
    EXPECT_EQ(HandValues(), (std::vector<std::uint32_t>{sQ, s7, s7b, c7, c7b}));
    EXPECT_NEAR(ImageOfSlot(0).left, 300, 1e-9);
    client->RunEvent([&] { Operation_Click(*client, 3); });
    EXPECT_EQ(HandValues(), (std::vector<std::uint32_t>{s7, s7b, c7, c7b, sQ}));

    // Outside a deal the same button leaves the hand as it is.
    S().seating.InDeal = false;
    client->RunEvent([&] { Operation_Click(*client, 3); });
    EXPECT_EQ(HandValues(), (std::vector<std::uint32_t>{s7, s7b, c7, c7b, sQ}));
}

TEST_F(LayoutTest, ShowCardRefusesCodesWithoutAPicture) {
    struct Case {
        int code;
        bool valid;
    };
    const Case cases[] = {{3, true},   {16, true},   {17, true},  {18, true},  {62, true},
                          {0, false},  {2, false},   {32, false}, {50, false}, {66, false},
                          {80, false}, {128, false}, {-1, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.code);
        Main().state = ui::WindowState::Normal;
        // Picture 999 marks the image as untouched. For a refused code, the main window is
        // minimised and one lobby frame is recorded instead.
        Main().cardImage[0][2].picture = 999;
        platform.lobby.frames.clear();
        client->RunEvent([&] { ShowCard(*client, 0, 2, k.code); });
        if (k.valid) {
            EXPECT_EQ(Main().cardImage[0][2].picture, k.code);
            EXPECT_EQ(Main().state, ui::WindowState::Normal);
            EXPECT_TRUE(platform.lobby.frames.empty());
        } else {
            EXPECT_EQ(Main().cardImage[0][2].picture, 999);
            EXPECT_EQ(Main().state, ui::WindowState::Minimized);
            EXPECT_EQ(platform.lobby.frames.size(), 1u);
        }
    }
    // Seat 4 and image 14 are out of range, and these calls must leave image [0][2] as it was.
    client->RunEvent([&] { ShowCard(*client, 4, 2, 3); });
    client->RunEvent([&] { ShowCard(*client, 0, 14, 3); });
    EXPECT_EQ(Main().cardImage[0][2].picture, 999);
}

}  // namespace
}  // namespace pellora
