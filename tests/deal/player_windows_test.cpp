// The standings window keeps its five lists on one row; the settlement window closes from
// either picture button and moves with the pointer.

#include <gtest/gtest.h>

#include "deal/player_windows.h"
#include "support/client_fixture.h"

namespace pellora {
namespace {

class PlayerWindowsTest : public ClientTest {
  protected:
    // The main form is 1040 by 796 and Hero 560 by 360, and Num holds 1..5 with each Grade list
    // holding 10..50: five rows in all.
    PlayerWindowsTest() {
        Main().width = 1040;
        Main().height = 796;
        ui::HeroForm& hero = client->ui.Hero;
        hero.width = 560;
        hero.height = 360;
        for (int deal = 1; deal <= 5; ++deal) {
            hero.Num.AddItem(std::to_string(deal));
            for (ui::ListBox& grade : hero.Grade) grade.AddItem(std::to_string(deal * 10));
        }
    }
    ui::HeroForm& Hero() { return client->ui.Hero; }
};

// Seats without player data still say whose column is whose.
TEST_F(PlayerWindowsTest, NamesStartAsThePlayerNumbers) {
    // Score and Hero share the PlayerListForm base, each with four captions 玩家0 to 玩家3.
    for (const ui::PlayerListForm* f : {static_cast<const ui::PlayerListForm*>(&client->ui.Score),
                                        static_cast<const ui::PlayerListForm*>(&client->ui.Hero)}) {
        for (std::size_t p = 0; p < 4; ++p) {
            EXPECT_EQ(f->ID[p].caption, "玩家" + std::to_string(p));
        }
    }
}

TEST_F(PlayerWindowsTest, AClickInAnyStandingsListSelectsAndScrollsTheSameRowInAll) {
    struct Case {
        int clicked;  // -1: Num
        int row;
        int top;
    };
    // Each case sets the clicked list's selection and scroll, then expects every list to copy
    // both; a row of −1 (no selection) is copied too.
    for (const Case k : {Case{-1, 3, 2}, Case{2, 1, 0}, Case{0, 4, 4}, Case{3, -1, 1}}) {
        ui::ListBox& from =
            k.clicked < 0 ? Hero().Num : Hero().Grade[static_cast<std::size_t>(k.clicked)];
        from.listIndex = k.row;
        from.topIndex = k.top;
        if (k.clicked < 0) {
            Num_Click(*client);
        } else {
            Grade_Click(*client, k.clicked);
        }
        EXPECT_EQ(Hero().Num.listIndex, k.row) << k.clicked;
        EXPECT_EQ(Hero().Num.topIndex, k.top) << k.clicked;
        for (const ui::ListBox& grade : Hero().Grade) {
            EXPECT_EQ(grade.listIndex, k.row) << k.clicked;
            EXPECT_EQ(grade.topIndex, k.top) << k.clicked;
        }
    }
    // Index 4 is past the four Grade lists and −1 comes before them; neither call changes anything
    // or shows Score.
    Grade_Click(*client, 4);  // no such list: nothing
    Grade_DblClick(*client, -1);
    EXPECT_FALSE(client->ui.Score.visible);
}

TEST_F(PlayerWindowsTest, ADoubleClickWithoutASelectionShowsTheWindowUnchanged) {
    client->ui.Score.State[0].AddItem("as it was");
    Hero().Grade[1].listIndex = -1;
    // With no row selected, the double click shows Score but leaves its old contents.
    Grade_DblClick(*client, 1);
    EXPECT_TRUE(client->ui.Score.visible);
    EXPECT_EQ(client->ui.Score.State[0].lines, std::vector<std::string>{"as it was"});
}

TEST_F(PlayerWindowsTest, LoadingCentresAndScrollsToTheLatestDeal) {
    Hero().Grade[3].Clear();
    ShowHero(*client);
    EXPECT_TRUE(Hero().visible);
    // Centred: (1040 − 560) / 2 = 240 and (796 − 360) / 2 = 218.
    EXPECT_EQ(Hero().left, (1040 - 560) / 2);
    EXPECT_EQ(Hero().top, (796 - 360) / 2);
    // Each list has five rows, so topIndex 4 brings the last row, the latest deal, to the top.
    for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(Hero().Grade[k].topIndex, 4);
    EXPECT_EQ(Hero().Grade[3].topIndex, 0) << "an empty list stays at its top";
    Hero_Image1_Click(*client, 1);
    EXPECT_FALSE(Hero().visible);

    ui::ScoreForm& score = client->ui.Score;
    ShowScore(*client);
    Score_Form_MouseDown(*client, 2);
    EXPECT_EQ(score.systemMoves, 0) << "only the left button drags";
    Score_Form_MouseDown(*client, 1);
    EXPECT_EQ(score.systemMoves, 1);
    // Either picture button, 0 or 1, hides the score window.
    for (int i : {0, 1}) {
        ShowScore(*client);
        Score_Image1_Click(*client, i);
        EXPECT_FALSE(score.visible) << i;
    }
}

}  // namespace
}  // namespace pellora
