/*
 * Tests how the table layout sizes the window, picks a scale and places every control: at design
 * coordinates on a 1024x768 screen, multiplied by 0.78125 on smaller ones. Each LayOut call builds
 * a fresh client on the fake platform and runs the start-up steps inside one event. SizeWindow
 * runs first, then BuildPictureTables, which is given the ScaleX value as it stands after
 * SizeWindow, then LayoutTable, Show and LayoutDetails. The final test drives Form_Resize through
 * its three paths: normal, minimised and lobby gone.
 */
#include <gtest/gtest.h>

#include <memory>

#include "client/client.h"
#include "pictures/design_pictures.h"
#include "support/client_fixture.h"
#include "support/fake_platform.h"
#include "transport/lobby_link.h"
#include "ui/layout.h"

namespace pellora {
namespace {

// Expected rectangle in the same units as a control's left, top, width and height.
struct Box {
    double left, top, width, height;
};

// EXPECT_DOUBLE_EQ allows a few units in the last place, so products such as 117 * 0.78125 can be
// written directly as the expectation.
void ExpectBox(const ui::Control& c, Box b, const char* what) {
    EXPECT_DOUBLE_EQ(c.left, b.left) << what;
    EXPECT_DOUBLE_EQ(c.top, b.top) << what;
    EXPECT_DOUBLE_EQ(c.width, b.width) << what;
    EXPECT_DOUBLE_EQ(c.height, b.height) << what;
}

void ExpectAt(const ui::Control& c, double left, double top, const char* what) {
    EXPECT_DOUBLE_EQ(c.left, left) << what;
    EXPECT_DOUBLE_EQ(c.top, top) << what;
}

class LayoutTest : public ::testing::Test {
  protected:
    // Lays the table out as the start-up does, for a screen of the given size.
    void LayOut(int width, int height) {
        platform.app.screenWidth = width;
        platform.app.screenHeight = height;
        // Reassigning the pointer destroys the previous client, so one test may call LayOut twice.
        // The fake platform is kept, so its recorded frames and counters carry over.
        client = NewClient(platform);
        client->state.connection.LobbyTitle = "Tarnholm";
        client->RunEvent([&] {
            SizeWindow(*client);
            BuildPictureTables(client->state.pictures, client->state.display.ScaleX);
            LayoutTable(*client);
            client->ui.main.Show();
            LayoutDetails(*client);
        });
    }
    ui::MainForm& Main() { return client->ui.main; }

    fake::Platform platform;
    std::unique_ptr<Client> client;
};

TEST_F(LayoutTest, WindowSizeAndScaleFollowTheScreen) {
    struct Case {
        int screenWidth, screenHeight;
        Box window;
        Box pic1;
        bool framed;
        double scale;
    };
    // Any screen narrower or shorter than 1024x768 gets scale 0.78125, even 1280x720. A larger
    // screen gets a framed 1040x796 window whose surface sits at 8,20, and a height under 796 is
    // capped at the screen's height.
    const Case cases[] = {
        {1024, 768, {0, 0, 1024, 768}, {0, 0, 1024, 768}, false, 1.0},
        {1280, 1024, {0, 0, 1040, 796}, {8, 20, 1024, 768}, true, 1.0},
        {800, 600, {0, 0, 800, 600}, {0, 0, 800, 600}, false, 0.78125},
        {1280, 720, {0, 0, 1040, 720}, {8, 0, 1024, 720}, true, 0.78125},
    };
    for (const Case& k : cases) {
        LayOut(k.screenWidth, k.screenHeight);
        const std::string name =
            std::to_string(k.screenWidth) + "x" + std::to_string(k.screenHeight);
        const ui::MainForm& m = Main();
        EXPECT_EQ(m.left, k.window.left) << name;
        EXPECT_EQ(m.top, k.window.top) << name;
        EXPECT_EQ(m.width, k.window.width) << name;
        EXPECT_EQ(m.height, k.window.height) << name;
        ExpectBox(m.Pic1, k.pic1, name.c_str());
        EXPECT_EQ(m.framed, k.framed) << name;
        EXPECT_EQ(client->state.display.ScaleX, k.scale) << name;
        EXPECT_EQ(client->state.display.ScaleY, k.scale) << name;
        // The bottom strip sits on the surface's bottom edge, the top strip at its top.
        EXPECT_DOUBLE_EQ(m.imgDilan.top + m.imgDilan.height, m.Pic1.height) << name;
        ExpectAt(m.imgDinglan, 0, 0, name.c_str());
    }
}

TEST_F(LayoutTest, SmallScreenUsesTheSmallTablePictureAndFonts) {
    LayOut(800, 600);
    const ui::MainForm& m = Main();
    EXPECT_EQ(m.Pic1.picture, DesignPictureId(DesignPicture::TableBlueSmall));
    // A negative z keeps the table picture underneath all other controls.
    EXPECT_LT(m.Pic1.z, 0);  // behind every control
    EXPECT_EQ(m.Sysmsg[0].fontSize, 8);
    EXPECT_EQ(m.Sysmsg[1].fontSize, 8);
    ExpectBox(m.imgDilan, {0, 600 - 117 * 0.78125, 800, 117 * 0.78125}, "imgDilan");
    ExpectBox(m.imgDinglan, {0, 0, 800, 96 * 0.78125}, "imgDinglan");
    EXPECT_EQ(m.Cash[1].fontSize, 8);
    EXPECT_EQ(m.Level[0].fontSize, 8);
    EXPECT_EQ(m.Number.fontSize, 12);
    // Small cards and small main buttons come with the small scale.
    PictureTables small;
    // Builds a separate table at the small scale only to learn which picture id the small send
    // button should carry.
    BuildPictureTables(small, 0.78125);
    EXPECT_EQ(m.AnNiu[0].picture, small.ButtonPictures[0]);

    // Laying out again on a large screen must switch the picture and fonts back, not keep the
    // small ones.
    LayOut(1024, 768);
    EXPECT_EQ(Main().Pic1.picture, DesignPictureId(DesignPicture::TableBlueLarge));
    EXPECT_EQ(Main().Sysmsg[0].fontSize, 9);
    EXPECT_EQ(Main().Number.fontSize, 9);
}

TEST_F(LayoutTest, LargeLayoutPlacesTheTableAtItsDesignCoordinates) {
    LayOut(1280, 1024);
    const ui::MainForm& m = Main();
    ExpectBox(m.Tou[0], {10, 668, 85, 90}, "Tou(0)");
    ExpectBox(m.Tou[1], {7, 15, 70, 62}, "Tou(1)");
    ExpectBox(m.Tou[2], {350, 15, 70, 62}, "Tou(2)");
    ExpectBox(m.Tou[3], {693, 15, 70, 62}, "Tou(3)");

    // Two rows of buttons: send on its own, then chat..hide above record..exit.
    ExpectBox(m.AnNiu[0], {573, 730, 50, 30}, "AnNiu(0)");
    // Each step is 70: a 60-wide button plus a 10 gap. The upper row sits at 699 and the lower at
    // 731.
    const double rowLefts[] = {648, 718, 788, 858};
    for (std::size_t i = 0; i < 4; ++i) {
        ExpectBox(m.AnNiu[1 + i], {rowLefts[i], 699, 60, 30}, "upper row");
        ExpectBox(m.AnNiu[5 + i], {rowLefts[i], 731, 60, 30}, "lower row");
    }
    const auto& buttons = client->state.pictures.ButtonPictures;
    EXPECT_EQ(m.AnNiu[2].picture, buttons[4]);
    EXPECT_EQ(m.AnNiu[3].picture, buttons[8]);
    EXPECT_EQ(m.AnNiu[8].picture, buttons[18]);
    // After layout, the start button's flag is set and the chat button's is not.
    EXPECT_TRUE(client->state.seating.ButtonFlags[Index(TableButton::Start)]);
    EXPECT_FALSE(client->state.seating.ButtonFlags[Index(TableButton::Chat)]);

    ExpectAt(m.Nid[0], 181, 700, "Nid(0)");
    ExpectAt(m.Level[0], 181, 744, "Level(0)");
    ExpectAt(m.Nid[2], 509, 15, "Nid(2)");
    ExpectAt(m.Cash[3], 852, 40, "Cash(3)");
    ExpectAt(m.Level[1], 165, 64, "Level(1)");
    ExpectAt(m.Location, 760, 668, "Location");
    ExpectBox(m.imgword1, {640, 659, 57, 13}, "imgword1");
    ExpectBox(m.imgword2, {640, 675, 57, 13}, "imgword2");
    ExpectBox(m.imgLocation, {632, 654, 394, 39}, "imgLocation");
    ExpectAt(m.OK[3], 900, 280, "OK(3)");
    EXPECT_FALSE(m.OK[0].visible);
    EXPECT_FALSE(m.imgAllCards.visible);
    for (const auto& frame : m.imgZvkuang) EXPECT_FALSE(frame.visible);

    ExpectBox(m.Time_Img, {920, 778, 81, 38}, "Time_Img");
    ExpectBox(m.Number, {968, 783, 24, 24}, "Number");
    ExpectBox(m.Operation[0], {400, 470, 60, 40}, "play");
    ExpectBox(m.Operation[1], {478, 470, 60, 40}, "hint");
    ExpectBox(m.Operation[2], {556, 470, 60, 40}, "pass");
    // Sort, last trick, restore: stacked upwards from the location strip at the table's
    // right edge, disabled and hidden.
    ExpectBox(m.Operation[3], {1024 - 62 - 10, 654 - 25, 62, 25}, "sort");
    // The three buttons are stacked in 25-high slots above 654: sort at 629, last trick
    // (Operation[4]) at 604, restore at 579.
    ExpectBox(m.Operation[5], {1024 - 62 - 10, 654 - 75, 62, 25}, "restore");
    EXPECT_FALSE(m.Operation[4].visible);
    EXPECT_FALSE(m.Operation[4].enabled);
    EXPECT_EQ(m.Operation[4].picture, client->state.pictures.ActionPictures[11]);

    // Before any deal, hand cards are 90x120 and table cards 80x108, both parked at the origin.
    ExpectBox(m.cardImage[0][13], {0, 0, 90, 120}, "hand card");
    ExpectBox(m.cardImage[3][0], {0, 0, 80, 108}, "table card");
    ExpectBox(m.shanImage[2], {800, 260, 200, 200}, "shanImage(2)");
    ExpectAt(m.Speak[0], 94, 513, "Speak(0)");
    // The speech bubble is offset from Tou(2) at 350,15 by 0.8 of its size: 0.8 * 70 = 56 and 0.8
    // * 62 = 49.6.
    ExpectAt(m.Speak[2], 350 + 56, 15 + 49.6, "Speak(2)");

    ExpectBox(m.Sysmsg[0], {312, 696, 281, 13}, "Sysmsg(0)");
    ExpectBox(m.Sysmsg[1], {312, 709, 281, 13}, "Sysmsg(1)");
    ExpectBox(m.Lbchat, {594, 695, 25, 33}, "Lbchat");
    ExpectBox(m.Chat, {312, 732, 250, 33}, "Chat");
    EXPECT_EQ(m.fontSize, 10);
    ExpectBox(m.Bird, {936, 680, 82, 80}, "Bird");
    ExpectBox(m.WebBrowser1, {938, 682, 82, 80}, "WebBrowser1");
    EXPECT_FALSE(m.WebBrowser1.visible);
}

TEST_F(LayoutTest, SmallLayoutScalesEveryDesignCoordinate) {
    LayOut(800, 600);
    const ui::MainForm& m = Main();
    const double s = 0.78125;
    ExpectBox(m.Tou[0], {10 * s, 668 * s, 85 * s, 90 * s}, "Tou(0)");
    ExpectBox(m.AnNiu[0], {573 * s, 730 * s, 50 * s, 30 * s}, "AnNiu(0)");
    ExpectBox(m.AnNiu[4], {858 * s, 699 * s, 60 * s, 30 * s}, "AnNiu(4)");
    ExpectBox(m.AnNiu[8], {858 * s, 731 * s, 60 * s, 30 * s}, "AnNiu(8)");
    ExpectAt(m.Cash[2], 509 * s, 40 * s, "Cash(2)");
    ExpectBox(m.imgLocation, {632 * s, 654 * s, 394 * s, 39 * s}, "imgLocation");
    // The clock keeps its design left; the number is placed by its own rule.
    ExpectBox(m.Time_Img, {920, 778 * s, 81 * s, 38 * s}, "Time_Img");
    // Worked through: 668 * 0.78125 = 521.875, plus 48 * 0.78125 = 37.5, plus 2, gives 561.375.
    EXPECT_DOUBLE_EQ(m.Number.left, 668 * s + 48 * s + 2);
    ExpectBox(m.Operation[1], {478 * s, 470 * s, 60 * s, 40 * s}, "hint");
    // The sort button is anchored to the window's right edge: 800 - 48.4375 - 10 = 741.5625.
    ExpectBox(m.Operation[3], {800 - 62 * s - 10, 654 * s - 25 * s, 62 * s, 25 * s}, "sort");
    ExpectBox(m.cardImage[0][0], {0, 0, 90 * s, 120 * s}, "hand card");
    // Each message line is (26 * 0.78125 + 4) / 2 = 12.15625 high. The first starts at 543.75 - 2
    // = 541.75 and the second directly below it.
    const double line = (26 * s + 4) / 2;
    ExpectBox(m.Sysmsg[0], {312 * s, 696 * s - 2, 281 * s, line}, "Sysmsg(0)");
    ExpectBox(m.Sysmsg[1], {312 * s, 696 * s - 2 + line, 281 * s, line}, "Sysmsg(1)");
    ExpectBox(m.Lbchat, {594 * s, 695 * s, 25 * s, 33 * s}, "Lbchat");
    ExpectBox(m.Chat, {312 * s, 732 * s, 250 * s, 33 * s}, "Chat");
    // The browser sits 2 in from the bird on both axes, as on the large layout: 731.25 + 2 =
    // 733.25.
    ExpectBox(m.WebBrowser1, {936 * s + 2, 680 * s + 2, 82 * s, 80 * s}, "WebBrowser1");
}

// Controls whose picture belongs to the window from the start show it without waiting for an
// event: the quick-phrase buttons before the pointer crosses them, the corner bird, the
// seat-change picture before its first animation.
TEST_F(LayoutTest, FixedPicturesAreLoadedWithTheLayout) {
    for (auto [w, h] : {std::pair{1280, 1024}, std::pair{800, 600}}) {
        LayOut(w, h);
        // The cases are rebuilt after each LayOut because they hold references into the current
        // client's controls, and LayOut replaces that client.
        const struct {
            const char* what;
            const ui::Image& control;
            int picture;
        } cases[] = {
            {"imgword1", Main().imgword1, kPhrase1Normal},
            {"imgword2", Main().imgword2, kPhrase2Normal},
            {"Bird", Main().Bird, DesignPictureId(DesignPicture::Bird)},
            {"ImgShuffle", Main().ImgShuffle, DesignPictureId(DesignPicture::SeatShuffle)},
        };
        for (const auto& k : cases) {
            EXPECT_EQ(k.control.picture, k.picture) << k.what << " " << w;
            // A positive width shows the picture was placed at a real size, not merely assigned.
            EXPECT_GT(k.control.width, 0) << k.what << " " << w;
        }
        EXPECT_TRUE(Main().imgword1.visible && Main().imgword2.visible && Main().Bird.visible);
    }
}

// Covers the three resize paths: normal, minimised, and with the lobby gone.
TEST_F(LayoutTest, ResizeRaisesTheWindowMinimisesTheLobbyAndUndoesTheBossKey) {
    LayOut(1024, 768);
    TableState& s = client->state;
    s.turn.BossKeyRestore = true;
    s.turn.BossKeyUsed = true;
    s.clock.ClockReset = 3;
    s.turn.IdleActions = 2;
    s.turn.BossKeyHidden = true;
    // Clears the frames the layout produced, so only frames sent by this resize are compared.
    platform.lobby.frames.clear();
    client->RunEvent([&] { Form_Resize(*client); });
    EXPECT_EQ(Main().raiseCount, 1);
    EXPECT_FALSE(Main().topmost);
    // The lobby must receive exactly one minimise system command.
    EXPECT_EQ(platform.lobby.frames,
              (std::vector<fake::LobbyFrame>{{kSysCommand, kScMinimize, 0, false}}));
    EXPECT_FALSE(s.turn.BossKeyRestore);
    EXPECT_FALSE(s.turn.BossKeyUsed);
    // The resize sets the clock reset to 10 and clears the idle count and all three boss-key
    // flags.
    EXPECT_EQ(s.clock.ClockReset, 10);
    EXPECT_EQ(s.turn.IdleActions, 0);
    EXPECT_FALSE(s.turn.BossKeyHidden);

    // Minimised: nothing at all.
    Main().state = ui::WindowState::Minimized;
    s.turn.IdleActions = 2;
    client->RunEvent([&] { Form_Resize(*client); });
    EXPECT_EQ(Main().raiseCount, 1);
    EXPECT_EQ(s.turn.IdleActions, 2);

    // Without the lobby the client ends.
    Main().state = ui::WindowState::Normal;
    // A missing lobby makes the resize end the client instead of raising the window.
    platform.lobby.present = false;
    client->RunEvent([&] { Form_Resize(*client); });
    EXPECT_TRUE(client->Ended());
}

}  // namespace
}  // namespace pellora
