/*
 * Exercises the own turn's actions: the bytes of a play or pass, where played cards land, the
 * shared wild-card frames, the rule notice, the guards on buttons and right clicks, hints, hover
 * pictures, the last-trick view and the table keys. Cases deal through HandTest and open the turn
 * with OpenTurn, writing any cards to beat straight into S().turn.toBeat. They then raise cards
 * and press an Operation button inside client->RunEvent. Each SentPackets call returns what was
 * sent since the previous call. By index, button 0 plays, 1 hints, 2 passes and 4 shows the last
 * trick.
 */
#include <gtest/gtest.h>

#include "hand/boss_key.h"
#include "hand/card_layout.h"
#include "hand/hand_fixture.h"
#include "hand/play.h"
#include "hand/select_window.h"

namespace pellora {
namespace {

using rules::kBigJoker;
using rules::kSmallJoker;
using rules::PatternCode;

class PlayTest : public HandTest {
  protected:
    void PressPlay() { Operation(0); }
    void Operation(int i) {
        client->RunEvent([&] { Operation_Click(*client, i); });
    }
    // ChuPai is the window that carries the rule notice for a refused play.
    bool NoticeShown() const { return client->ui.ChuPai.visible; }
};

// The play packet carries each card's tag (the low nibble for a natural card, the whole byte
// for a wild card) and, per wild card, the rank it stands for with its own four bytes.
TEST_F(PlayTest, LegalPlaysSendTheirExactBytes) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> hand;
        std::vector<std::uint32_t> raised;
        PatternCode table;
        std::vector<int> tableRanks;
        Packet expected;
    };
    const std::uint32_t h9 = Card(kHearts, 9, 0xA5), c3 = Card(kClubs, 3, 0x07);
    const std::uint32_t c5 = Card(kClubs, 5, 0x12), wJoker = Joker(kBigJoker, true, 0x9A),
                        sK = Card(kSpades, 13, 0x4C);
    const std::uint32_t s8 = Card(kSpades, 8, 0x21), w10 = Wild(kHearts, 10, 0x33);
    const std::uint32_t wSmall = Joker(kSmallJoker, true, 0x41),
                        wBig = Joker(kBigJoker, true, 0x52);
    const std::uint32_t d5 = Card(kDiamonds, 5, 0x61), s4 = Card(kSpades, 4, 0x72),
                        h3 = Card(kHearts, 3, 0x83);
    const std::uint32_t s10 = Card(kSpades, 10, 0x1E), d10 = Card(kDiamonds, 10, 0x2F);
    // Byte 15 is 2 for a play, byte 16 counts the wild cards, byte 17 counts all cards, and byte
    // 18 is the pattern (1 single, 2 pair, 3 straight, 12 rocket). Tags start at byte 20, and each
    // wild card has four bytes from byte 40. For the ten standing for an eight, those four bytes
    // are 8·16 + 4 (the rank it stands for and the hearts suit), 10 (its own rank), 1 and the tag
    // 0x33.
    const Case cases[] = {
        {"single, natural tag keeps its low nibble",
         {h9, c3},
         {h9},
         PatternCode::None,
         {},
         PacketWith({{3, 7}, {6, 1}, {15, 2}, {16, 0}, {17, 1}, {18, 1}, {20, 0x05}})},
        {"5 and a wild joker as a pair",
         {c5, wJoker, sK},
         {c5, wJoker},
         PatternCode::None,
         {},
         PacketWith({{3, 7},
                     {6, 1},
                     {15, 2},
                     {16, 1},
                     {17, 2},
                     {18, 2},
                     {20, 0x02},
                     {21, 0x9A},
                     {40, 5 * 16 + 0},
                     {41, 17},
                     {42, 1},
                     {43, 0x9A}})},
        {"a wild ten of hearts standing for an eight",
         {s8, w10},
         {s8, w10},
         PatternCode::None,
         {},
         PacketWith({{3, 7},
                     {6, 1},
                     {15, 2},
                     {16, 1},
                     {17, 2},
                     {18, 2},
                     {20, 0x01},
                     {21, 0x33},
                     {40, 8 * 16 + 4},
                     {41, 10},
                     {42, 1},
                     {43, 0x33}})},
        {"rocket",
         {wSmall, wBig, c3},
         {wSmall, wBig},
         PatternCode::Pair,
         {9, 9},
         PacketWith({{3, 7},
                     {6, 1},
                     {15, 2},
                     {16, 2},
                     {17, 2},
                     {18, 12},
                     {20, 0x52},
                     {21, 0x41},
                     {40, 1 * 16},
                     {41, 17},
                     {42, 1},
                     {43, 0x52},
                     {44, 2 * 16},
                     {45, 16},
                     {46, 1},
                     {47, 0x41}})},
        {"straight, lowest rank first",
         {d5, s4, h3, sK},
         {d5, s4, h3},
         PatternCode::None,
         {},
         PacketWith(
             {{3, 7}, {6, 1}, {15, 2}, {17, 3}, {18, 3}, {20, 0x03}, {21, 0x02}, {22, 0x01}})},
        {"pair following a pair one rank lower",
         {s10, d10},
         {s10, d10},
         PatternCode::Pair,
         {9, 9},
         PacketWith({{3, 7}, {6, 1}, {15, 2}, {17, 2}, {18, 2}, {20, 0x0E}, {21, 0x0F}})},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SeatState& seat = S().seats[0];
        seat.cardCount = 0;
        for (std::size_t i = 0; i < k.hand.size(); ++i)
            seat.hand[i] = {k.hand[i], static_cast<std::int16_t>(i)};
        seat.cardCount = static_cast<std::int16_t>(k.hand.size());
        // The hand is laid out so that the click helpers can find each card's image.
        client->RunEvent([&] { LayoutHand(*client, 0, seat.cardCount, 1, 0); });
        // The cards to beat are written directly as entries, with their count set afterwards,
        // rather than passed as ranks to OpenTurn.
        OpenTurn(k.table, {});
        for (std::size_t i = 0; i < k.tableRanks.size(); ++i) {
            S().turn.toBeat.CardsToBeat[i] = rules::TableCardEntry(k.tableRanks[i]);
        }
        S().turn.toBeat.CountToBeat = static_cast<std::int16_t>(k.tableRanks.size());
        for (std::uint32_t card : k.raised) Click(card);
        PressPlay();
        const auto sent = SentPackets();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0], k.expected);
        // A legal play shows no notice, and the played cards leave the hand.
        EXPECT_FALSE(NoticeShown());
        EXPECT_EQ(seat.cardCount, static_cast<int>(k.hand.size() - k.raised.size()));
    }
}

TEST_F(PlayTest, APlayMovesTheCardsToThePlayedAreaAtOnce) {
    const std::uint32_t s10 = Card(kSpades, 10, 1), d10 = Card(kDiamonds, 10, 2),
                        c4 = Card(kClubs, 4, 3), hA = Card(kHearts, 14, 4),
                        s3 = Card(kSpades, 3, 5);
    Deal({s10, d10, c4, hA, s3});  // hA, s10, d10, c4, s3
    OpenTurn();
    // A nonzero idle count lets the check below show that a play resets it to 0.
    S().turn.IdleActions = 3;
    // Image indices are read before the play, because the hand is rearranged after it.
    const int imageS10 = S().seats[0].hand[static_cast<std::size_t>(SlotOf(s10))].imageIndex;
    const int imageD10 = S().seats[0].hand[static_cast<std::size_t>(SlotOf(d10))].imageIndex;
    // s10 still lands first although it is raised second, so placement does not follow the order
    // of raising.
    Raise({d10, s10});
    PressPlay();
    ASSERT_EQ(SentPackets().size(), 1u);

    const ui::Image& first = Main().cardImage[0][static_cast<std::size_t>(imageS10)];
    const ui::Image& second = Main().cardImage[0][static_cast<std::size_t>(imageD10)];
    // Two played cards fan out as PlayedCardLeft gives for two cards, at 445.1 and 464.9 with top
    // 430. The second card is drawn above the first.
    EXPECT_NEAR(first.left, 445.1, 1e-9);
    EXPECT_NEAR(second.left, 464.9, 1e-9);
    EXPECT_DOUBLE_EQ(first.top, 430);
    EXPECT_DOUBLE_EQ(first.width, 90);
    EXPECT_TRUE(first.visible);
    EXPECT_GT(second.z, first.z);
    // TablePlay and PrevTablePlay hold image indices, with the card count in entry 27.
    EXPECT_EQ(S().deal.TablePlay[0][0], static_cast<std::uint32_t>(imageS10));
    EXPECT_EQ(S().deal.TablePlay[0][1], static_cast<std::uint32_t>(imageD10));
    EXPECT_EQ(S().deal.TablePlay[0][27], 2u);
    EXPECT_EQ(S().deal.PrevTablePlay[0][1], static_cast<std::uint32_t>(imageD10));
    EXPECT_EQ(S().turn.MyLastPlay[0].cardValue, s10);
    EXPECT_EQ(S().turn.MyLastPlay[1].imageIndex, imageD10);

    // The rest of the hand closes up, centred on the seat's anchor.
    EXPECT_EQ(HandValues(), (std::vector<std::uint32_t>{hA, c4, s3}));
    for (int i = 0; i < 3; ++i) {
        // Three cards are left: 500 − 0.72·90 = 435.2, then 455 and 474.8, each 19.8 apart.
        EXPECT_NEAR(ImageOfSlot(i).left, 500 - 0.72 * 90 + 19.8 * i, 1e-9);
        EXPECT_DOUBLE_EQ(ImageOfSlot(i).top, 565);
    }
    // The play also closes the turn: the clock stops and is reset to 10 seconds, the hint button
    // is hidden and the pass button is disabled.
    EXPECT_FALSE(S().turn.PlayEnabled);
    EXPECT_FALSE(S().tasks.TurnClockTask.enabled);
    EXPECT_EQ(S().clock.ClockSeconds, 10);
    EXPECT_EQ(S().turn.IdleActions, 0);
    EXPECT_FALSE(Main().Operation[1].visible);
    EXPECT_FALSE(Main().Operation[2].enabled);
}

TEST_F(PlayTest, WildCardsGetTheNextFreeFrameUpToFive) {
    struct Case {
        std::array<std::int16_t, 4> counts;
        bool framed;
    };
    for (const Case& k : {Case{{0, 2, 1, 0}, true}, Case{{0, 3, 1, 1}, false}}) {
        S().deal.WildFrameCount = k.counts;
        // All frames are hidden first, so the unframed case can check that none shows.
        for (auto& f : Main().imgZvkuang) f.visible = false;
        const std::uint32_t c5 = Card(kClubs, 5, 1), w = Joker(kBigJoker, true, 2);
        Deal({c5, w});
        OpenTurn();
        const int jokerImage = S().seats[0].hand[static_cast<std::size_t>(SlotOf(w))].imageIndex;
        Raise({c5, w});
        PressPlay();
        // The frame number is the sum of the counts, and position 0's count is zero here. The
        // first case gets 0 + 2 + 1 + 0 = 3 and a frame. The second case reaches 5, gets no frame,
        // and leaves position 0's count at 0.
        const int frame = k.counts[1] + k.counts[2] + k.counts[3];
        EXPECT_EQ(S().deal.WildFrames[0][0], frame);
        const ui::Image& card = Main().cardImage[0][static_cast<std::size_t>(jokerImage)];
        EXPECT_NEAR(card.left, 464.9, 1e-9);  // played second: natural cards come first
        if (k.framed) {
            const ui::Image& f = Main().imgZvkuang[static_cast<std::size_t>(frame)];
            EXPECT_TRUE(f.visible);
            EXPECT_DOUBLE_EQ(f.left, card.left);
            EXPECT_DOUBLE_EQ(f.top, card.top);
            EXPECT_EQ(S().deal.WildFrameCount[0], 1);
        } else {
            for (const auto& f : Main().imgZvkuang) EXPECT_FALSE(f.visible);
            EXPECT_EQ(S().deal.WildFrameCount[0], 0);
        }
        // Drains this case's packet so that the next case sees only its own.
        SentPackets();
    }
}

// A wild card that stands for its own rank is matched like a natural card; the position that
// then needs a wild card must get the other wild card, not the same one a second time.
TEST_F(PlayTest, EachCollectedCardIsSentOnce) {
    const std::uint32_t n6 = Card(kClubs, 6, 0x01), w6 = Wild(kHearts, 6, 0x22),
                        w3 = Wild(kSpades, 3, 0x33);
    Deal({n6, w6, w3});
    OpenTurn();
    Raise({n6, w6, w3});
    PressPlay();
    // The raised cards can be read in more than one way, so the triple is looked up among the
    // readings by its pattern.
    const auto& readings = S().turn.classification;
    int triple = -1;
    for (int i = 0; i < readings.InterpretationCount; ++i) {
        if (rules::RowPattern(readings.Interpretations[static_cast<std::size_t>(i)]) ==
            PatternCode::Triple)
            triple = i;
    }
    ASSERT_GE(triple, 0);
    // With several readings, the choice made in the select list is what sends the play.
    if (readings.InterpretationCount > 1) {
        client->RunEvent([&] { lbSelect_Click(*client, triple); });
    }
    const auto sent = SentPackets();
    ASSERT_EQ(sent.size(), 1u);
    // Byte 18 is 5 for a triple, and the natural six's tag comes first.
    EXPECT_EQ(sent[0][18], 5);
    EXPECT_EQ(sent[0][20], 0x01);
    EXPECT_EQ(sent[0][21], 0x02);  // the wild six as itself
    EXPECT_EQ(sent[0][22], 0x33);  // the wild three, standing for a six
    // The wild three of spades stands for a six: 6·16 + 8.
    EXPECT_EQ(sent[0][40], 6 * 16 + kSpades);
    EXPECT_EQ(sent[0][43], 0x33);
    EXPECT_EQ(S().seats[0].cardCount, 0);
}

TEST_F(PlayTest, PassSendsExactlyThreeBytes) {
    Deal({Card(kClubs, 5), Card(kHearts, 9)});
    OpenTurn(PatternCode::Single, {7});
    Click(Card(kHearts, 9));
    // Button 1 is left in its hover picture, 182, so the check after the pass shows it reset to
    // 181.
    Main().Operation[1].picture = 182;
    Operation(2);
    const auto sent = SentPackets();
    ASSERT_EQ(sent.size(), 1u);
    // A pass carries only bytes 3, 6 and 15, with byte 15 set to 1 instead of the play's 2.
    EXPECT_EQ(sent[0], PacketWith({{3, 7}, {6, 1}, {15, 1}}));
    EXPECT_TRUE(S().turn.TurnActed);
    EXPECT_FALSE(S().turn.PlayEnabled);
    EXPECT_FALSE(S().tasks.TurnClockTask.enabled);
    EXPECT_EQ(S().clock.ClockSeconds, 10);
    EXPECT_FALSE(Main().Number.visible);
    // The pass also lowers the raised nine and ends with sys080.
    EXPECT_FALSE(Raised(Card(kHearts, 9)));
    EXPECT_FALSE(Main().Operation[1].visible);
    EXPECT_FALSE(Main().Operation[2].enabled);
    EXPECT_EQ(Main().Operation[1].picture, 181);
    EXPECT_EQ(Main().Operation[2].picture, 184);
    EXPECT_EQ(Sounds().back(), "play /opt/pellora/bin/../common/pk/sys080.wav");
}

TEST_F(PlayTest, IllegalPlaysAreRefusedLocallyWithTheRuleNotice) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> raised;
        PatternCode table;
        std::vector<int> tableRanks;
    };
    const std::uint32_t s7 = Card(kSpades, 7), d7 = Card(kDiamonds, 7), h9 = Card(kHearts, 9),
                        c2 = Card(kClubs, 15), sK = Card(kSpades, 13);
    // A single two ranks above the table is refused, and so are a two on a two and a single on a
    // pair. The hint test shows that only the eight and the two are offered on a seven.
    const Case cases[] = {
        {"no pattern", {s7, h9}, PatternCode::None, {}},
        {"pair too low", {s7, d7}, PatternCode::Pair, {9, 9}},
        {"single two ranks higher", {h9}, PatternCode::Single, {7}},
        {"two on a two", {c2}, PatternCode::Single, {15}},
        {"single on a pair", {sK}, PatternCode::Pair, {12, 12}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The notice is hidden before each case, so NoticeShown reflects only this press.
        client->ui.ChuPai.Hide();
        Deal({s7, d7, h9, c2, sK});
        OpenTurn(k.table, {});
        for (std::size_t i = 0; i < k.tableRanks.size(); ++i) {
            S().turn.toBeat.CardsToBeat[i] = rules::TableCardEntry(k.tableRanks[i]);
        }
        S().turn.toBeat.CountToBeat = static_cast<std::int16_t>(k.tableRanks.size());
        for (std::uint32_t card : k.raised) Click(card);
        PressPlay();
        EXPECT_TRUE(SentPackets().empty());
        EXPECT_TRUE(NoticeShown());
        EXPECT_EQ(client->ui.ChuPai.caption, "出牌非法");
        EXPECT_EQ(client->ui.ChuPai.Label2.caption, "不符合规则！");
        EXPECT_TRUE(client->ui.ChuPai.topmost);
        // A refused play keeps the cards raised, the hand whole and the play button usable.
        for (std::uint32_t card : k.raised) EXPECT_TRUE(Raised(card));
        EXPECT_EQ(S().seats[0].cardCount, 5);
        EXPECT_TRUE(S().turn.PlayEnabled);
    }
}

TEST_F(PlayTest, TheRuleNoticeClosesByItsLabelOrAnyOperationButton) {
    Deal({Card(kSpades, 7), Card(kHearts, 9)});
    OpenTurn();
    // The notice is reloaded before each press of buttons 5, 1, 2, 3, 4 and 5; the first pass uses
    // 5 in place of 0, the play button.
    for (int i = 0; i < 6; ++i) {
        client->RunEvent([&] { ChuPai_Load(*client); });
        Operation(i == 0 ? 5 : i);
        EXPECT_FALSE(NoticeShown()) << i;
    }
    client->RunEvent([&] { ChuPai_Load(*client); });
    // Label1 lies above Label2, and clicking it also closes the notice.
    EXPECT_GT(client->ui.ChuPai.Label1.z, client->ui.ChuPai.Label2.z);
    client->RunEvent([&] { ChuPai_Label1_Click(*client); });
    EXPECT_FALSE(NoticeShown());
}

TEST_F(PlayTest, NothingIsSentOrMovedWhileTheTurnIsNotPending) {
    const std::uint32_t h9 = Card(kHearts, 9);
    Deal({h9, Card(kClubs, 3)});
    OpenTurn();
    // Once the turn is no longer pending, SubmitPlay sends nothing and the card stays raised.
    S().turn.TurnPending = false;
    Click(h9);
    client->RunEvent([&] { SubmitPlay(*client); });
    EXPECT_TRUE(SentPackets().empty());
    EXPECT_EQ(S().seats[0].cardCount, 2);
    EXPECT_TRUE(Raised(h9));
    // The clock and button steps still happen.
    EXPECT_FALSE(S().turn.PlayEnabled);
    EXPECT_FALSE(S().tasks.TurnClockTask.enabled);
    EXPECT_FALSE(Main().Operation[2].visible);
}

TEST_F(PlayTest, ADisconnectedSocketStopsTheSubmission) {
    Deal({Card(kHearts, 9), Card(kClubs, 3)});
    OpenTurn();
    platform.socket.connected = false;
    Raise({Card(kHearts, 9), Card(kClubs, 3)});  // no pattern: would show the notice
    PressPlay();
    // The socket check comes before validation, so no notice shows. It also comes before the turn
    // is closed, so PlayEnabled stays set.
    EXPECT_TRUE(SentPackets().empty());
    EXPECT_FALSE(NoticeShown());
    EXPECT_TRUE(S().turn.PlayEnabled);
}

TEST_F(PlayTest, OperationButtonsNeedTheVerifiedLinkAndPlayHintPassThePendingTurn) {
    const std::uint32_t h9 = Card(kHearts, 9);
    struct Case {
        bool verified;
        bool pending;
        int button;
        bool acts;
    };
    // Without the verified link, no listed button acts. With the link but off turn, only button 5
    // acts, while on a pending turn the pass button does.
    const Case cases[] = {
        {false, true, 0, false}, {false, true, 1, false}, {false, true, 2, false},
        {false, true, 5, false}, {true, false, 0, false}, {true, false, 1, false},
        {true, false, 2, false}, {true, false, 5, true},  {true, true, 2, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.verified << k.pending << k.button);
        Deal({h9, Card(kClubs, 3)});
        OpenTurn();
        S().connection.Verified = k.verified;
        S().turn.TurnPending = k.pending;
        Click(h9);
        Operation(k.button);
        const bool lowered = !Raised(h9);
        const bool sent = !SentPackets().empty();
        EXPECT_EQ(lowered || sent, k.acts);
    }
}

TEST_F(PlayTest, RightClicksPlayDuringTheOwnTurn) {
    const std::uint32_t h9 = Card(kHearts, 9), c3 = Card(kClubs, 3);
    struct Case {
        const char* name;
        int target;  // 0 card, 1 Pic1, 2 Pic2
        bool playEnabled;
        bool verified;
        bool raise;
        bool plays;
    };
    // A right click on a card needs the turn enabled, the verified link and a raised card. The
    // table (Pic1) needs the verified link, and the panel (Pic2) needs only the enabled turn. No
    // case shows the notice, even with nothing raised.
    const Case cases[] = {
        {"card", 0, true, true, true, true},
        {"card, nothing raised", 0, true, true, false, false},
        {"card, turn not enabled", 0, false, true, true, false},
        {"card, not verified", 0, true, false, true, false},
        {"table", 1, true, true, true, true},
        {"table, not verified", 1, true, false, true, false},
        {"panel", 2, true, true, true, true},
        {"panel needs no verified link", 2, true, false, true, true},
        {"panel, turn not enabled", 2, false, true, true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        client->ui.ChuPai.Hide();
        Deal({h9, c3});
        OpenTurn();
        S().turn.PlayEnabled = k.playEnabled;
        S().connection.Verified = k.verified;
        if (k.raise) Click(h9);
        client->RunEvent([&] {
            // Image 1 holds a hand card, since Deal gives the cards images 0..n−1.
            if (k.target == 0) cardImage0_MouseDown(*client, 1, kRightButton);
            if (k.target == 1) Pic1_MouseDown(*client, kRightButton);
            if (k.target == 2) Pic2_MouseDown(*client, kRightButton);
        });
        EXPECT_EQ(SentPackets().size(), k.plays ? 1u : 0u);
        EXPECT_FALSE(NoticeShown());
    }
}

TEST_F(PlayTest, Pic1ClosesTheChatAndResultWindowsUnlessAnUnverifiedRightClickStopsEarly) {
    for (bool verified : {true, false}) {
        client->ui.Talk.Show();
        client->ui.Score.Show();
        Deal({Card(kHearts, 9)});
        OpenTurn();
        S().connection.Verified = verified;
        // The chat window closes before the verified check and the result window only after it, so
        // an unverified right click leaves Score open.
        client->RunEvent([&] { Pic1_MouseDown(*client, kRightButton); });
        EXPECT_FALSE(client->ui.Talk.visible);
        EXPECT_EQ(client->ui.Score.visible, !verified);
    }
}

TEST_F(PlayTest, HintPressesCycleThroughTheCandidates) {
    const std::uint32_t c2 = Card(kClubs, 15), d9 = Card(kDiamonds, 9), s8 = Card(kSpades, 8),
                        h8 = Card(kHearts, 8);
    Deal({d9, s8, h8, c2});
    OpenTurn(PatternCode::Single, {7});
    // On a single seven the candidates are the eight of spades and the two, and the third press
    // returns to the eight. The nine and the other eight are never raised.
    const std::vector<std::uint32_t> expected = {s8, c2, s8, c2};
    for (std::uint32_t card : expected) {
        Operation(1);
        for (std::uint32_t other : {c2, d9, s8, h8}) {
            if (other == card) {
                // A hint raises a card by the same 24 units as a click.
                EXPECT_DOUBLE_EQ(ImageOf(other).top, 565 - 24);
            } else {
                EXPECT_DOUBLE_EQ(ImageOf(other).top, 565);
            }
        }
    }
    EXPECT_EQ(S().turn.hint.HintCount, 2);
    EXPECT_EQ(Sounds().back(), "play /opt/pellora/bin/../common/pk/sys110.wav");
    EXPECT_TRUE(SentPackets().empty());
    // The raised candidate plays.
    PressPlay();
    const auto sent = SentPackets();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][17], 1);
    // One card of the four has been played.
    EXPECT_EQ(S().seats[0].cardCount, 3);
}

TEST_F(PlayTest, HintRaisesTheWildCardItNeeds) {
    const std::uint32_t s10 = Card(kSpades, 10, 0x05), joker = Joker(kBigJoker, true, 0x66),
                        c4 = Card(kClubs, 4);
    Deal({s10, joker, c4});
    OpenTurn(PatternCode::Pair, {9, 9});
    Operation(1);
    // To follow the pair of nines, the hint pairs the ten with the wild joker. The packet sends
    // the joker standing for a ten: byte 40 is 10·16 plus the joker's suit, 0.
    EXPECT_TRUE(Raised(s10));
    EXPECT_TRUE(Raised(joker));
    EXPECT_FALSE(Raised(c4));
    PressPlay();
    const auto sent = SentPackets();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], PacketWith({{3, 7},
                                   {6, 1},
                                   {15, 2},
                                   {16, 1},
                                   {17, 2},
                                   {18, 2},
                                   {20, 0x05},
                                   {21, 0x66},
                                   {40, 10 * 16},
                                   {41, 17},
                                   {42, 1},
                                   {43, 0x66}}));
}

TEST_F(PlayTest, LeadHintRaisesTheLowestGroupTwentyUnits) {
    const std::uint32_t s3 = Card(kSpades, 3), d3 = Card(kDiamonds, 3), h5 = Card(kHearts, 5),
                        joker = Joker(kBigJoker);
    Deal({s3, d3, h5, joker});
    // The five is raised before the turn opens, and the lead hint lowers it.
    Click(h5);
    OpenTurn();
    Operation(1);
    // A lead hint raises the pair of threes by 20 units, to 545, instead of the 24 units of a
    // click.
    EXPECT_DOUBLE_EQ(ImageOf(s3).top, 545);
    EXPECT_DOUBLE_EQ(ImageOf(d3).top, 545);
    EXPECT_FALSE(Raised(h5));
    EXPECT_FALSE(Raised(joker));

    // The turn clock's lead: the lead hint alone, then the play.
    client->RunEvent([&] { LowerAllCards(*client); });
    client->RunEvent([&] { HintLeadPress(*client); });
    client->RunEvent([&] { SubmitPlay(*client); });
    const auto sent = SentPackets();
    ASSERT_EQ(sent.size(), 1u);
    // Byte 18 is 2, so the lead hint chose the pair.
    EXPECT_EQ(sent[0][18], 2);
}

TEST_F(PlayTest, AHintWithNothingToFollowPasses) {
    Deal({Card(kClubs, 3), Card(kHearts, 4)});
    // Neither a three nor a four follows a two (rank 15), so the hint passes at once: the hint
    // sound plays, then stop, then the pass sound.
    OpenTurn(PatternCode::Single, {15});
    Operation(1);
    const auto sent = SentPackets();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], PacketWith({{3, 7}, {6, 1}, {15, 1}}));
    EXPECT_FALSE(S().turn.PlayEnabled);
    EXPECT_EQ(Sounds(),
              (std::vector<std::string>{"play /opt/pellora/bin/../common/pk/sys110.wav", "stop",
                                        "play /opt/pellora/bin/../common/pk/sys080.wav"}));
}

TEST_F(PlayTest, HoverPicturesAndTheirReset) {
    // Every button starts from its normal picture.
    for (int i = 0; i < 6; ++i)
        Main().Operation[static_cast<std::size_t>(i)].picture =
            OperationNormalPicture(S().pictures, i);
    // Button 2's hover picture equals its normal one, 184, and its hover flag stays off; each
    // other button switches picture and sets its flag.
    const int hover[6] = {179, 182, 184, 188, 190, 192};
    const int normal[6] = {178, 181, 184, 187, 189, 191};
    for (int i = 0; i < 6; ++i) {
        client->RunEvent([&] { Operation_MouseMove(*client, i); });
        EXPECT_EQ(Main().Operation[static_cast<std::size_t>(i)].picture, hover[i]) << i;
        EXPECT_EQ(Main().OperationHover[static_cast<std::size_t>(i)], i != 2);
    }
    // Restoring puts back each normal picture and clears every hover flag.
    client->RunEvent([&] { RestoreOperationPictures(*client); });
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(Main().Operation[static_cast<std::size_t>(i)].picture, normal[i]) << i;
        EXPECT_FALSE(Main().OperationHover[static_cast<std::size_t>(i)]);
    }
}

TEST_F(PlayTest, LastTrickShowsThePreviousPlaysForThreeSeconds) {
    auto& d = S().deal;
    // Seat 1 shows images 2 and 3 now and showed images 0 and 1 before; entry 27 holds each count.
    d.TablePlay[1][0] = 2;
    d.TablePlay[1][1] = 3;
    d.TablePlay[1][27] = 2;
    d.PrevTablePlay[1][0] = 0;
    d.PrevTablePlay[1][1] = 1;
    d.PrevTablePlay[1][27] = 2;
    d.TablePlay[2][0] = 40;  // an index outside the image array is skipped
    d.TablePlay[2][27] = 1;
    auto& images = Main().cardImage[1];
    images[2].visible = images[3].visible = true;
    S().turn.LastTrickArmed = true;
    // When armed, button 4 hides the current play, shows the previous one and disarms, so the
    // second press does nothing.
    Operation(4);
    EXPECT_FALSE(images[2].visible);
    EXPECT_TRUE(images[0].visible);
    EXPECT_TRUE(images[1].visible);
    EXPECT_FALSE(S().turn.LastTrickArmed);
    Operation(4);  // not armed: nothing
    EXPECT_TRUE(images[0].visible);

    // The view lasts exactly 3000 ms. At 2999 the old cards still show; one more millisecond
    // restores the current play, rearms the button and leaves Timerformer disabled.
    platform.Advance(*client, 2999);
    EXPECT_TRUE(images[0].visible);
    platform.Advance(*client, 1);
    EXPECT_FALSE(images[0].visible);
    EXPECT_TRUE(images[2].visible);
    EXPECT_TRUE(images[3].visible);
    EXPECT_TRUE(S().turn.LastTrickArmed);
    EXPECT_FALSE(Main().Timerformer.enabled);
}

TEST_F(PlayTest, KeysOfTheTable) {
    // Esc toggles the exit dialog; its warning only during a deal and not for a spectator.
    struct Case {
        bool inDeal;
        bool spectator;
        bool warning;
    };
    // Escape opens the exit dialog and a second Escape closes it. Label2, the warning, shows only
    // during a deal and for a seated player.
    for (const Case& k :
         {Case{true, false, true}, Case{false, false, false}, Case{true, true, false}}) {
        S().seating.InDeal = k.inDeal;
        S().connection.Spectator = k.spectator;
        client->RunEvent([&] { Pic1_KeyDown(*client, kKeyEscape); });
        EXPECT_TRUE(client->ui.frmExit.visible);
        EXPECT_EQ(client->ui.frmExit.Label2.visible, k.warning);
        client->RunEvent([&] { Pic1_KeyDown(*client, kKeyEscape); });
        EXPECT_FALSE(client->ui.frmExit.visible);
    }

    // Alt then C opens the chat window; another key in between clears the latches.
    Main().width = 1000;
    Main().height = 700;
    // Key 65 between Alt and C clears both latches, so the C that follows opens nothing.
    for (int key : {kKeyAlt, 65, kKeyC, 65}) client->RunEvent([&] { Pic1_KeyDown(*client, key); });
    EXPECT_FALSE(client->ui.Talk.visible);
    for (int key : {kKeyAlt, kKeyC}) client->RunEvent([&] { Pic1_KeyDown(*client, key); });
    EXPECT_TRUE(client->ui.Talk.visible);
    EXPECT_TRUE(client->ui.Talk.topmost);
    // With the main window at 1000 by 700, the chat window opens at left 300 and top 462, and both
    // latches are cleared afterwards.
    EXPECT_DOUBLE_EQ(client->ui.Talk.top, 462);
    EXPECT_DOUBLE_EQ(client->ui.Talk.left, 300);
    EXPECT_FALSE(Main().altLatch || Main().cLatch);
}

TEST_F(PlayTest, F1HidesTheTableAndClosesTheNotices) {
    for (bool onPic1 : {true, false}) {
        Main().state = ui::WindowState::Normal;
        // A nonzero clock reset lets the check show that F1 sets it to 0. S().turn is cleared so
        // that the boss-key flags start off.
        S().clock.ClockReset = 10;
        S().turn = {};
        client->ui.Score.Show();
        client->RunEvent([&] { ChuPai_Load(*client); });
        client->ui.frmExit.Show();
        client->ui.Information.loaded = true;
        client->ui.Information.Show();
        // The sound settings, open with a switch toggled but not confirmed.
        client->ui.VosSet.loaded = true;
        client->ui.VosSet.Show();
        client->ui.VosSet.Changed[1] = true;
        platform.lobby.frames.clear();
        // F1 on either the table (Pic1) or the panel (Pic2) minimises the main window and the
        // lobby and sets the three boss-key flags. It also closes the notice, the exit dialog, the
        // result window and the information window.
        client->RunEvent(
            [&] { onPic1 ? Pic1_KeyDown(*client, kKeyF1) : Pic2_KeyDown(*client, kKeyF1); });
        EXPECT_EQ(Main().state, ui::WindowState::Minimized);
        EXPECT_TRUE(S().turn.BossKeyHidden);
        EXPECT_TRUE(S().turn.BossKeyUsed);
        EXPECT_TRUE(S().turn.BossKeyRestore);
        EXPECT_EQ(S().clock.ClockReset, 0);
        EXPECT_FALSE(client->ui.ChuPai.visible);
        EXPECT_FALSE(client->ui.ChuPai.loaded);
        EXPECT_FALSE(client->ui.frmExit.visible);
        EXPECT_FALSE(client->ui.Score.visible);
        EXPECT_FALSE(client->ui.Information.visible);
        EXPECT_FALSE(client->ui.Information.loaded) << "unloaded, not only hidden";
        EXPECT_FALSE(client->ui.VosSet.visible);
        // Only the table's F1 unloads the sound settings; the next opening loads them afresh.
        EXPECT_EQ(client->ui.VosSet.loaded, !onPic1);
        EXPECT_EQ(platform.lobby.frames.size(), 1u);  // the lobby is minimised too
    }
}

}  // namespace
}  // namespace pellora
