/*
 * Drives the client through the end of a deal: one settlement packet per seat bit arrives after a
 * standard deal, and only the fourth packet makes the client build the breakdown lists, standings,
 * gold and level captions, face-up hands and ready countdown. The fixture gives north 100 gold, so
 * north's loss of 150 shows the gold stopping at zero. StandardSet supplies one winner, one loss
 * of zero, that clamped loss and one seat with result 2. The tests share the DealTest client, so a
 * later deal in a test adds to the standings that earlier deals left.
 */
#include <gtest/gtest.h>

#include "rules/titles.h"

#include "deal/deal.h"
#include "deal/deal_fixture.h"
#include "deal/player_windows.h"

namespace pellora {
namespace {

using Lines = std::vector<std::string>;

class SettlementTest : public DealTest {
  protected:
    // North's gold is lowered to 100 before dealing so that its loss of 150 exceeds what it holds;
    // the caption is set by hand to match.
    SettlementTest() {
        S().players[2].gold = 100;
        Main().Cash[2].caption = "100金币";
        DealStandardHand();
    }

    // The user wins; west loses nothing; north loses 150 with only 100 gold; east is neither.
    std::vector<Settlement> StandardSet() {
        Settlement me;
        me.seatBit = 1;
        me.stake = 100;
        me.gain = true;
        me.total = 300;
        me.result = 1;
        me.final = 300;
        me.level = 5;
        me.softBombs = 2;
        me.hardBombs = 1;
        me.twos = 3;
        me.spring = 1;
        Settlement west;
        west.seatBit = 2;
        west.cards = {Card(kClubs, 9), Card(kHearts, 15)};
        west.cardsShown = 2;
        west.level = 41;
        Settlement north;
        north.seatBit = 4;
        north.total = 150;
        north.final = 150;
        north.cards = {Card(kSpades, 3)};
        north.cardsShown = 1;
        Settlement east;
        east.seatBit = 8;
        east.result = 2;
        east.final = 40;
        east.coinUnit = 2;
        east.note = "好牌";  // the note travels in the packet that completes the set
        return {me, west, north, east};
    }

    // Sends the packets in vector order; the set completes only on the fourth packet, so a test
    // that needs the waiting state sends fewer.
    void ReceiveSet(const std::vector<Settlement>& set) {
        for (const Settlement& st : set) Receive(SettlementPacket(st));
    }
};

// A running turn clock, a visible timer image and a stray score line are set up first, so each can
// be seen stopped or cleared while the client still waits for the rest of the set.
TEST_F(SettlementTest, TheFirstThreePacketsOnlyWait) {
    S().tasks.TurnClockTask.Start();
    Main().Time_Img.visible = true;
    client->ui.Score.State[5].AddItem("old");
    const auto set = StandardSet();
    for (int i = 0; i < 3; ++i) Receive(SettlementPacket(set[static_cast<std::size_t>(i)]));
    EXPECT_EQ(S().deal.SettlementPackets, 3);
    EXPECT_TRUE(S().seating.HoldTable21);
    EXPECT_FALSE(S().tasks.TurnClockTask.enabled);
    EXPECT_FALSE(Main().Time_Img.visible);
    for (const ui::ListBox& list : client->ui.Score.State) EXPECT_TRUE(list.lines.empty());
    EXPECT_TRUE(S().seating.InDeal);
    EXPECT_EQ(S().players[0].wins, 0);
    EXPECT_FALSE(client->ui.Score.visible);
}

TEST_F(SettlementTest, EverySeatGetsItsBreakdown) {
    S().sound.EffectsOn = true;
    ReceiveSet(StandardSet());
    const ui::ScoreForm& score = client->ui.Score;
    // The multipliers are powers of the counts: 2 soft bombs give × 4, 1 hard bomb gives × 4 and 3
    // remaining twos give × 8. East's note appears in the user's list.
    EXPECT_EQ(score.State[0].lines,
              (Lines{"初始：1000金币", "", "房间底金：100金币", "", "春天： × 2", "软炸：2 次  × 4",
                     "硬炸：1 次  × 4", " ", "剩余2的个数：3个×8", "总分：300金币", "-----------",
                     "", "好牌", "", "最终分：300金币"}));
    EXPECT_EQ(score.State[1].lines,
              (Lines{"初始：1000金币", "", "房间底金：100金币", "剩余的牌：2张", "", " ", " ", " ",
                     "", "总分： 0金币", "-----------", "", "", "", "最终分： 0金币"}));
    // A loss is written with "- " before the amount, while west's loss of zero gets a single space
    // instead.
    EXPECT_EQ(score.State[2].lines,
              (Lines{"初始：100金币", "", "房间底金：100金币", "剩余的牌：1张", "", " ", " ", " ",
                     "", "总分：- 150金币", "-----------", "", "", "", "最终分：- 150金币"}));
    // Lists 4 to 7 hold only each seat's final line, in seat order.
    EXPECT_EQ(score.State[4].lines, Lines{"最终分：300金币"});
    EXPECT_EQ(score.State[5].lines, Lines{"最终分： 0金币"});
    EXPECT_EQ(score.State[6].lines, Lines{"最终分：- 150金币"});
    EXPECT_EQ(score.State[7].lines, Lines{"最终分：- 40金币"});
    // The winner's list and ID are red; a loser's stay black.
    EXPECT_EQ(score.State[0].foreColor, kRed);
    EXPECT_EQ(score.ID[0].foreColor, kRed);
    EXPECT_EQ(score.State[2].foreColor, kBlack);
    EXPECT_EQ(score.ID[2].foreColor, kBlack);

    const ui::HeroForm& hero = client->ui.Hero;
    EXPECT_EQ(hero.Grade[0].lines, Lines{"300"});
    EXPECT_EQ(hero.Grade[1].lines, Lines{"0"});
    EXPECT_EQ(hero.Grade[2].lines, Lines{"-150"});
    EXPECT_EQ(hero.sunScore[2].caption, "-150");
    EXPECT_TRUE(hero.sunScore[2].visible);
    EXPECT_EQ(hero.Num.lines, Lines{"1           "});
    // HeroTotals keeps a running sum for each seat; after one deal the user's sum equals the final
    // of 300.
    EXPECT_EQ(S().deal.HeroTotals[0], 300);
    EXPECT_EQ(S().seating.DealNumber, 1);

    // Records: the winner gains, the losers lose down to 0, "neither" changes nothing.
    EXPECT_EQ(S().players[0].wins, 1);
    // The starting 1000 gold plus the 300 won.
    EXPECT_EQ(S().players[0].gold, 1300);
    EXPECT_EQ(Main().Cash[0].caption, "1300金币");
    EXPECT_EQ(S().players[1].losses, 1);
    // North had 100 and lost 150, so its gold stops at 0 rather than going negative.
    EXPECT_EQ(S().players[2].gold, 0);
    EXPECT_EQ(Main().Cash[2].caption, "0金币");
    // East's result 2 counts as neither a win nor a loss and leaves its 1000 gold alone.
    EXPECT_EQ(S().players[3].wins + S().players[3].losses, 0);
    EXPECT_EQ(S().players[3].gold, 1000);
    EXPECT_EQ(Main().Cash[3].caption, "1000金条");
    // Level 5 maps straight to rules::kRankTitles[5].
    EXPECT_EQ(Main().Level[0].caption, "第五级");
    EXPECT_EQ(Main().Level[1].caption, "");  // level 41 keeps the title

    // The other seats' remaining cards lie face up; the fans are gone.
    EXPECT_EQ(S().seats[1].cardCount, 2);
    // West had two cards left; each image shows the picture for that card's own code.
    for (int k = 0; k < 2; ++k) {
        const ui::Image& image =
            Main().cardImage[1][static_cast<std::size_t>(S().seats[1].hand[k].imageIndex)];
        EXPECT_TRUE(image.visible);
        EXPECT_EQ(image.picture, S().pictures.CardPictures[static_cast<std::size_t>(
                                     rules::CardCode(S().seats[1].hand[k].cardValue))]);
    }
    for (const ui::Image& fan : Main().shanImage) EXPECT_FALSE(fan.visible);
    EXPECT_EQ(S().seats[0].cardCount, 5);  // the user's hand stays as it is

    EXPECT_TRUE(score.visible);
    EXPECT_EQ(Main().Sysmsg[0].lines, Lines{"请点击【继续】按钮继续游戏！"});
    EXPECT_EQ(Main().Sysmsg[1].lines, Lines{"游戏将在15秒内开始"});
    EXPECT_FALSE(S().seating.InDeal);
    EXPECT_FALSE(S().seating.ButtonFlags[2]);
    EXPECT_FALSE(S().seating.HoldTable21);
    EXPECT_EQ(S().deal.SettlementPackets, 0);
    // The ready countdown starts at 15, in green.
    EXPECT_TRUE(S().tasks.ReadyClockTask.enabled);
    EXPECT_EQ(Main().Number.caption, "15");
    EXPECT_EQ(Main().Number.foreColor, kGreen);
    EXPECT_TRUE(Main().Number.visible);
    EXPECT_TRUE(Main().Time_Img.visible);
    EXPECT_EQ(PlayedSounds().back(), Common("pk/sys121.wav"));
}

TEST_F(SettlementTest, StandingsAddUpAcrossDealsAndALossSoundsDifferent) {
    S().sound.EffectsOn = true;
    ReceiveSet(StandardSet());
    DealStandardHand();
    auto set = StandardSet();
    set[0].result = 0;
    set[0].gain = false;
    set[0].final = 500;
    ReceiveSet(set);
    // 300 from the first deal minus 500 from the second.
    EXPECT_EQ(S().deal.HeroTotals[0], -200);
    EXPECT_EQ(client->ui.Hero.sunScore[0].caption, "-200");
    // The second row is negative because gain was cleared, even though the packet's final of 500
    // is a positive number.
    EXPECT_EQ(client->ui.Hero.Grade[0].lines, (Lines{"300", "-500"}));
    EXPECT_EQ(client->ui.Hero.Num.lines, (Lines{"1           ", "2           "}));
    // 1300 after the first deal, minus 500.
    EXPECT_EQ(S().players[0].gold, 800);
    EXPECT_EQ(client->ui.Score.State[0].foreColor, kBlack);
    // A loss plays a different settlement sound from the winning sys121.
    EXPECT_EQ(PlayedSounds().back(), Common("pk/sys150.wav"));
}

// The first settlement loads the window over the table; one the user moved aside and closed
// comes back where the user left it, deal after deal.
TEST_F(SettlementTest, TheSettlementWindowKeepsThePlaceTheUserGaveIt) {
    // The size is set first so that the centring can be checked with known numbers.
    ui::ScoreForm& score = client->ui.Score;
    score.width = 600;
    score.height = 400;
    ReceiveSet(StandardSet());
    ASSERT_TRUE(score.visible);
    // Centred over the main window: left = Main().left + (Main().width − 600) / 2, and top is
    // worked out the same way.
    EXPECT_DOUBLE_EQ(score.left, Main().left + (Main().width - 600) / 2);
    EXPECT_DOUBLE_EQ(score.top, Main().top + (Main().height - 400) / 2);

    score.left = 12;  // dragged aside (the view writes the place back)
    score.top = 34;
    // Closing the window through its image click keeps the place the user left it at.
    client->RunEvent([&] { Score_Image1_Click(*client, 0); });
    for (std::uint32_t deal = 2; deal <= 3; ++deal) {
        DealStandardHand(deal);
        ReceiveSet(StandardSet());
        EXPECT_TRUE(score.visible);
        EXPECT_DOUBLE_EQ(score.left, 12) << deal;
        EXPECT_DOUBLE_EQ(score.top, 34) << deal;
    }
}

TEST_F(SettlementTest, TheReadyCountdownEndsInOneReadyRequest) {
    ReceiveSet(StandardSet());
    // From 15, a run of 15*20 pump steps brings the caption to 0, so each count takes 20 steps;
    // nothing has been sent yet.
    Pump(15 * 20);
    EXPECT_EQ(Main().Number.caption, "0");
    EXPECT_TRUE(SentOfType(16).empty());
    // One more count plus one step sends exactly one ready request, and the five further counts
    // send no second one.
    Pump(20 + 1);
    auto ready = SentOfType(16);
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready[0][6], 1);
    EXPECT_EQ(ready[0][15], 1);
    Pump(5 * 20);
    EXPECT_EQ(SentOfType(16).size(), 1u);
    EXPECT_FALSE(S().tasks.ReadyClockTask.enabled);
    EXPECT_TRUE(S().seating.TableReset);
}

// With effects off, no sound plays at all.
TEST_F(SettlementTest, ASpectatorGetsTheBreakdownButNoCountdown) {
    S().connection.Spectator = true;
    S().sound.EffectsOn = false;
    ReceiveSet(StandardSet());
    EXPECT_FALSE(client->ui.Score.State[0].lines.empty());
    EXPECT_EQ(Main().Sysmsg[0].lines, Lines{"请点击【继续】按钮继续游戏！"});
    EXPECT_FALSE(S().tasks.ReadyClockTask.enabled);
    EXPECT_FALSE(Main().Number.visible);
    EXPECT_TRUE(PlayedSounds().empty());
}

// 40 hard bombs give 4 to the 40th power, which is 2 to the 80th and larger than any 64-bit
// integer; the factor is still written out in full.
TEST_F(SettlementTest, LargeCountsWriteTheirWholeFactor) {
    auto set = StandardSet();
    set[1].hardBombs = 40;
    ReceiveSet(set);
    EXPECT_EQ(client->ui.Score.State[1].lines[6], "硬炸：40 次  × 1208925819614629174706176");
}

// Titles are indexed by the level itself, from 1 to 40.
TEST(RankTitles, FortyLevels) {
    EXPECT_EQ(rules::kRankTitles[1], "第一级");
    EXPECT_EQ(rules::kRankTitles[21], "第二十一级");
    EXPECT_EQ(rules::kRankTitles[40], "第四十级");
}

}  // namespace
}  // namespace pellora
