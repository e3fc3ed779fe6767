/*
 * Drives the main table window's event handlers through a client fixture and checks what they do
 * to table state, forms and the fake platform. Each test sets up state, fires handlers such as
 * button clicks, mouse moves, key presses and web pane callbacks, then runs or pumps events before
 * asserting. The fixture's LayOut builds picture tables and runs the layout steps, so tests that
 * compare positions or pictures call it first. Sent packets are read back from the fake socket,
 * and opened pages and logged lines from the fake shell and app.
 */
#include <gtest/gtest.h>

#include <functional>

#include "audio/sound_settings.h"
#include "support/client_fixture.h"
#include "ui/layout.h"
#include "ui/main_events.h"
#include "ui/web_pane.h"
#include "ui/window_frame.h"

namespace pellora {
namespace {

class MainEventsTest : public ClientTest {
  protected:
    // Counts sent packets whose byte 3 is 16 and whose byte 15 is 1; each match adds 1 to the sum,
    // so two sends that both match would give 2.
    int ReadyRequests() {
        int n = 0;
        for (const Packet& p : platform.socket.SentPackets()) n += p[3] == 16 && p[15] == 1;
        return n;
    }
    // Sets the fake screen size, then inside one event sizes the window, builds the picture tables
    // at the resulting horizontal scale and lays out the table and its details. The tables are
    // built before the layout steps read them. The defaults of 1280 by 1024 give the framed window
    // that the geometry checks expect.
    void LayOut(int width = 1280, int height = 1024) {
        platform.app.screenWidth = width;
        platform.app.screenHeight = height;
        client->RunEvent([&] {
            SizeWindow(*client);
            BuildPictureTables(S().pictures, S().display.ScaleX);
            LayoutTable(*client);
            LayoutDetails(*client);
        });
    }
    // Picture number stored at one entry of the button picture table that LayOut built.
    int ButtonPicture(int entry) {
        return S().pictures.ButtonPictures[static_cast<std::size_t>(entry)];
    }
    // Picture that button b of the bottom row shows right now.
    int Shown(int b) { return Main().AnNiu[static_cast<std::size_t>(b)].picture; }
};

// Two clicks before the pump yield one ready request, because the row's Start flag blocks the
// second click. Clearing that flag is what lets a third click send again.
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
    // Byte 6 of the ready packet carries seat 0's mask, which was set to 4 above.
    EXPECT_EQ(platform.socket.SentPackets()[0][6], 4);
    EXPECT_TRUE(S().seating.ReadySent);
    EXPECT_TRUE(Main().OK[0].visible);
    EXPECT_FALSE(S().tasks.ReadyClockTask.enabled);
    EXPECT_FALSE(Main().Time_Img.visible);
    EXPECT_TRUE(S().seating.TableReset);
    EXPECT_EQ(S().seats[1].cardCount, 0);
    // After a send, the start button shows entry 6 of the button picture table instead of its
    // start picture.
    EXPECT_EQ(Main().AnNiu[2].picture, S().pictures.ButtonPictures[6]);

    S().seating.ButtonFlags[Index(TableButton::Start)] = false;  // as a new seat message would
    AnNiu_Click(*client, 2);
    Pump(2);
    EXPECT_EQ(ReadyRequests(), 2);
}

// The incoming packet is fed before the click. After pumping, both its effect (seat 1 named from
// the account bytes at offset 168) and the ready request show, so the click does not drop what was
// already queued.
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

// When a seat change is both pending and allowed, the start button starts the change and shows the
// shuffle label.
TEST_F(MainEventsTest, TheStartButtonStartsAPendingSeatChange) {
    S().seating.SeatChangePending = true;
    S().seating.SeatChangeAllowed = true;
    AnNiu_Click(*client, 2);
    EXPECT_TRUE(S().seating.SeatChangeRunning);
    EXPECT_FALSE(S().seating.SeatChangePending);
    EXPECT_TRUE(Main().LblShuffle.visible);
}

// Cases run in order on one client, so each click sees the state the previous one left. A second
// click on the same button therefore hides what the first click showed.
TEST_F(MainEventsTest, EachButtonOfTheRowDoesItsOwnThing) {
    LayOut();
    ui::Windows& w = client->ui;
    w.VosSet.width = 300;
    w.VosSet.height = 320;
    struct Case {
        int button;
        std::function<void()> before;
        std::function<void()> check;
    };
    const Case cases[] = {
        {3, [] {},
         [&] {
             EXPECT_TRUE(w.VosSet.visible);
             // Worked: top is 796 - 1.35 * 320 = 364 and left is 1040 - 1.1 * 300 = 710.
             EXPECT_EQ(w.VosSet.top, 796 - 1.35 * 320);
             EXPECT_EQ(w.VosSet.left, 1040 - 1.1 * 300);
         }},
        {3, [] {}, [&] { EXPECT_FALSE(w.VosSet.visible); }},
        {4,
         [&] {
             // Shows the four forms that the minimize button must hide.
             for (ui::Form* f :
                  {static_cast<ui::Form*>(&w.Hero), static_cast<ui::Form*>(&w.Score),
                   static_cast<ui::Form*>(&w.Talk), static_cast<ui::Form*>(&w.VosSet)}) {
                 f->Show();
             }
         },
         [&] {
             EXPECT_EQ(Main().state, ui::WindowState::Minimized);
             EXPECT_FALSE(w.Hero.visible || w.Score.visible || w.Talk.visible || w.VosSet.visible);
             // Puts the window back to Normal so later cases start unminimized.
             Main().state = ui::WindowState::Normal;
         }},
        {5, [&] { w.Score.State[0].AddItem("shown as it was"); },
         [&] {
             // The line added before the click is still the only one, so opening the form reads no
             // results into it.
             EXPECT_TRUE(w.Score.visible);
             EXPECT_EQ(w.Score.State[0].lines.size(), 1u) << "no deal yet: nothing read";
         }},
        {5, [] {}, [&] { EXPECT_FALSE(w.Score.visible); }},
        {6, [] {}, [&] { EXPECT_TRUE(w.Hero.visible && w.Hero.loaded); }},
        {6, [] {}, [&] { EXPECT_FALSE(w.Hero.visible); }},
        {7, [] {},
         [&] { EXPECT_EQ(platform.shell.opened, std::vector<std::string>{kDefaultRulesPage}); }},
        {8, [&] { S().seating.InDeal = true; },
         [&] {
             // InDeal stays true for the next case, where a second click hides the form again.
             EXPECT_TRUE(w.frmExit.visible);
             EXPECT_TRUE(w.frmExit.Label2.visible) << "leaving a deal costs points";
         }},
        {8, [] {}, [&] { EXPECT_FALSE(w.frmExit.visible); }},
        {8, [&] { S().connection.Spectator = true; },
         [&] {
             // Spectator is set while InDeal is still true, and the penalty label stays hidden
             // anyway.
             EXPECT_TRUE(w.frmExit.visible);
             EXPECT_FALSE(w.frmExit.Label2.visible) << "a spectator loses nothing";
         }},
    };
    // Each case's before step runs outside any event, while the click runs inside RunEvent so that
    // deferred work finishes before the check.
    for (const Case& k : cases) {
        k.before();
        client->RunEvent([&] { AnNiu_Click(*client, k.button); });
        // The trace only labels failures of the check that follows it.
        SCOPED_TRACE(k.button);
        k.check();
    }
    // Checked once after all the cases: no click in the list sent anything.
    EXPECT_TRUE(platform.socket.SentPackets().empty()) << "none of them talks to the server";
}

// Each row button highlights on hover. A move over imgDilan returns every button to its normal
// picture, resets a hovered action button and hides the player pop-up.
TEST_F(MainEventsTest, HoverPicturesAndTheirResetOnTheBottomStrip) {
    LayOut();
    struct Case {
        int button;
        int highlighted;
        int normal;
    };
    // Before the first start the start button highlights and returns to "start".
    const Case cases[] = {{0, 1, 0},   {1, 3, 2},   {2, 5, 4},   {3, 9, 8},  {4, 11, 10},
                          {5, 13, 12}, {6, 15, 14}, {7, 17, 16}, {8, 19, 18}};
    // Moves over every button before checking anything, so a later hover does not undo the
    // highlight of buttons hovered earlier.
    for (const Case& k : cases) AnNiu_MouseMove(*client, k.button);
    for (const Case& k : cases)
        EXPECT_EQ(Shown(k.button), ButtonPicture(k.highlighted)) << k.button;
    // Marks an action button as hovered with picture 0, so the reset has to set it to
    // ActionPictures[3].
    Main().Operation[1].picture = 0;
    Main().OperationHover[1] = true;
    client->ui.Information.Show();
    imgDilan_MouseMove(*client);
    for (const Case& k : cases) EXPECT_EQ(Shown(k.button), ButtonPicture(k.normal)) << k.button;
    EXPECT_EQ(Main().Operation[1].picture, S().pictures.ActionPictures[3]);
    EXPECT_FALSE(client->ui.Information.visible);

    // After the first start the pair is "continue".
    S().seating.StartShowing = false;
    AnNiu_MouseMove(*client, 2);
    EXPECT_EQ(Shown(2), ButtonPicture(7));
    imgDilan_MouseMove(*client);
    EXPECT_EQ(Shown(2), ButtonPicture(6));

    // The two word images highlight together to pictures 508 and 509, and go back to 506 and 507
    // when the mouse moves over imgLocation.
    imgword1_MouseMove(*client);
    imgword2_MouseMove(*client);
    EXPECT_EQ(Main().imgword1.picture, 508);
    EXPECT_EQ(Main().imgword2.picture, 509);
    imgLocation_MouseMove(*client);
    EXPECT_EQ(Main().imgword1.picture, 506);
    EXPECT_EQ(Main().imgword2.picture, 507);
}

// The pop-up appears only for a seat with a nickname and takes its position from that seat. It is
// not refilled while it is already shown.
TEST_F(MainEventsTest, ThePlayerPopUpShowsTheNineFactsUnderTheAvatar) {
    LayOut();
    ui::InformationForm& info = client->ui.Information;
    Tou_MouseMove(*client, 2);
    EXPECT_FALSE(info.visible) << "an empty seat has nothing to show";

    PlayerInfo& p = S().players[2];
    p.nickname = "北风";
    p.gender = 1;
    p.location = "山城";
    p.points = 1200;
    p.credit = 99.5;
    p.logins = 7;
    p.disconnects = 1;
    p.wins = 4;
    p.losses = 3;
    Tou_MouseMove(*client, 2);
    ASSERT_TRUE(info.visible);
    // Worked: for seat 2 the top is 0.11 * 796 = 87.56 and the left is the integer division 1040 /
    // 3 = 346.
    EXPECT_EQ(info.top, 0.11 * 796);
    EXPECT_EQ(info.left, 346);  // 1040 \ 3
    std::vector<std::string> shown;
    for (const ui::Label& l : info.Inf) shown.push_back(l.caption);
    // The nine captions follow the fields in order; gender 1 shows as 男 and the credit keeps its
    // decimal.
    EXPECT_EQ(shown,
              (std::vector<std::string>{"北风", "男", "山城", "1200", "99.5", "7", "1", "4", "3"}));
    EXPECT_EQ(info.Inf[0].fontSize, 12);

    // Shown already: another avatar does not move it.
    S().players[0].nickname = "我";
    // The pop-up is still visible from seat 2, so hovering seat 0 leaves seat 2's captions in
    // place.
    Tou_MouseMove(*client, 0);
    EXPECT_EQ(info.Inf[0].caption, "北风");
    // Hiding the pop-up through imgDinglan lets seat 0 fill it: left 0, top 0.42 * 796 = 334.32,
    // and the gender never set for seat 0 shows 女.
    imgDinglan_MouseMove(*client);
    EXPECT_FALSE(info.visible);
    Tou_MouseMove(*client, 0);
    EXPECT_EQ(info.left, 0);
    EXPECT_EQ(info.top, 0.42 * 796);
    EXPECT_EQ(info.Inf[1].caption, "女");
}

// F1 (key code 112) hides the shown forms, minimizes the window and zeroes the turn clock. A
// resize back to Normal clears the three flags and sets the clock to 10.
TEST_F(MainEventsTest, F1InTheChatBoxHidesEverythingUntilTheWindowIsRestored) {
    LayOut();
    ui::Windows& w = client->ui;
    for (ui::Form* f : {static_cast<ui::Form*>(&w.Information), static_cast<ui::Form*>(&w.Talk),
                        static_cast<ui::Form*>(&w.VosSet), static_cast<ui::Form*>(&w.frmExit),
                        static_cast<ui::Form*>(&w.Hero), static_cast<ui::Form*>(&w.Score),
                        static_cast<ui::Form*>(&w.ChuPai), static_cast<ui::Form*>(&w.huifu)}) {
        f->Show();
    }
    // Code 65 stands for any key other than F1 and must leave the boss key state untouched.
    client->RunEvent([&] { Chat_KeyDown(*client, 65); });
    EXPECT_FALSE(S().turn.BossKeyHidden) << "only F1";
    client->RunEvent([&] { Chat_KeyDown(*client, 112); });
    EXPECT_TRUE(S().turn.BossKeyHidden && S().turn.BossKeyUsed && S().turn.BossKeyRestore);
    EXPECT_FALSE(w.Information.visible || w.Talk.visible || w.VosSet.visible || w.frmExit.visible ||
                 w.Hero.visible || w.Score.visible || w.ChuPai.visible);
    EXPECT_EQ(Main().state, ui::WindowState::Minimized);
    EXPECT_EQ(S().clock.ClockReset, 0) << "the turn clock restarts from 0 while hidden";
    ASSERT_FALSE(platform.lobby.frames.empty());
    // The last frame posted to the lobby must match these values exactly.
    EXPECT_EQ(platform.lobby.frames.back(), (fake::LobbyFrame{274, 61472, 0, false}));

    Main().state = ui::WindowState::Normal;
    // The restore happens only if the state is already Normal when the resize runs, so the state
    // is set first.
    client->RunEvent([&] { Form_Resize(*client); });
    EXPECT_EQ(S().clock.ClockReset, 10);
    EXPECT_FALSE(S().turn.BossKeyHidden || S().turn.BossKeyUsed || S().turn.BossKeyRestore);
}

// Only https web addresses navigate; anything else is refused with a log line. After a navigation
// error the pane is not shown again for the rest of the run.
TEST_F(MainEventsTest, TheWebPaneShowsOnlyWebPagesAndNothingAfterAFailure) {
    LayOut();
    ui::WebView& pane = Main().WebBrowser1;
    // Covers non-web schemes, an empty host, a space and a newline in the address; each is refused
    // before any navigation.
    for (const char* hostile : {"file:///etc/passwd", "javascript:alert(1)", "http://", "ftp://x/y",
                                "https://a b/", "https://host/\nx"}) {
        NavigateWebPane(*client, hostile);
        EXPECT_FALSE(pane.visible) << hostile;
        EXPECT_EQ(pane.navigations, 0) << hostile;
    }
    // One log line for each refused address, six in all.
    EXPECT_EQ(platform.app.logged.size(), 6u);

    // The logged address keeps scheme, host and path but drops the query and fragment, so the key
    // value never reaches the log.
    const std::string keyed = "file:///home/u/x?key=secret#frag";
    NavigateWebPane(*client, keyed);
    ASSERT_FALSE(platform.app.logged.empty());
    EXPECT_EQ(platform.app.logged.back().find("secret"), std::string::npos);
    EXPECT_NE(platform.app.logged.back().find("file:///home/u/x"), std::string::npos);

    NavigateWebPane(*client, "https://pellora.example/ad");
    EXPECT_EQ(pane.navigations, 1);
    // The pane becomes visible only once the page completes, and it is placed 2 to the right of
    // the Bird image.
    WebBrowser1_DocumentComplete(*client);
    EXPECT_TRUE(pane.visible);
    EXPECT_EQ(pane.left, Main().Bird.left + 2);

    WebBrowser1_NavigateError(*client);
    EXPECT_FALSE(pane.visible);
    // After the error, the next navigation is not issued, so the count stays 1 and completing the
    // page shows nothing.
    NavigateWebPane(*client, "https://pellora.example/next");
    WebBrowser1_DocumentComplete(*client);
    EXPECT_FALSE(pane.visible) << "one failure keeps the pane hidden for the run";
    EXPECT_EQ(pane.navigations, 1);
}

// The welcome line names the deployment's platform: the address it was given, else the host
// of the page the server names, else our own. Whatever a server writes there, only a plain
// host name reaches the line.
TEST_F(MainEventsTest, TheWelcomeLineNamesThePlatformOfTheDeployment) {
    // Each row gives the configured address, the page text the server sends and the host expected
    // after the welcome prefix.
    const struct {
        const char* configured;
        std::string page;
        const char* shown;
    } cases[] = {
        {"", "", "Pellora"},
        {"", "https://games.example.org:8443/ad?x=1", "games.example.org"},
        {"", "http://user:pw@cards.example.net/", "cards.example.net"},
        {"tables.example.com", "https://games.example.org/ad", "tables.example.com"},
        {"not a host\n", "https://games.example.org/ad", "games.example.org"},
        {"", "ftp://files.example.org/", "Pellora"},
        {"", "https://evil.example/\x01", "Pellora"},
        {"", "https://\xbb\xb6\xd3\xad.example/", "Pellora"},
        {"", "https://" + std::string(70, 'a') + ".example/", "Pellora"},
        {"", "https://-x.example/", "Pellora"},
    };
    // The port, query and user info are stripped from the page host. An ftp page, a control byte,
    // non-ASCII bytes, a 70-character label or a leading hyphen all fall back to the default name.
    // A configured address that is not a plain host falls back to the page host.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.page);
        S().connection.PlatformAddress = k.configured;
        // The packet is type 18 with byte 15 set to 1, and the page bytes are copied from offset
        // 16, at most 99 of them. The longest page here, 8 + 70 + 9 = 87 bytes, fits whole.
        Packet p = PacketOfType(18);
        p[15] = 1;
        for (std::size_t i = 0; i < k.page.size() && i < 99; ++i) {
            p[16 + i] = static_cast<std::uint8_t>(k.page[i]);
        }
        Receive(p);
        // There is exactly one line after each packet, so a new welcome replaces the old one
        // instead of being appended.
        ASSERT_EQ(Main().Sysmsg[1].lines.size(), 1u);
        EXPECT_EQ(Main().Sysmsg[1].lines[0], std::string("欢迎进入") + k.shown);
    }
}

// Only addresses starting with https, in either of the two cases tested, are opened. Every other
// address is logged once with its credentials and query removed.
TEST_F(MainEventsTest, TheRulesButtonOpensOnlyAWebPage) {
    for (const char* address : {"file:///etc/passwd", "smb://share/x", "https://user:pw@h/?k=v",
                                "ftp://user:pw@host/x?k=v#f", "HTTPS://pellora.example/r"}) {
        platform.shell.opened.clear();
        platform.app.logged.clear();
        S().connection.RulesPageAddress = address;
        AnNiu_Click(*client, 7);
        // Applies the same prefix rule as the handler, so the address with user info and a query
        // counts as web and is opened.
        const bool web = std::string(address).rfind("https", 0) == 0 ||
                         std::string(address).rfind("HTTPS", 0) == 0;
        EXPECT_EQ(platform.shell.opened.size(), web ? 1u : 0u) << address;
        ASSERT_EQ(platform.app.logged.size(), web ? 0u : 1u) << address;
        if (!web) {
            const std::string& line = platform.app.logged.front();
            // Neither the password nor the query value may appear in the logged line.
            EXPECT_EQ(line.find("pw"), std::string::npos) << line;
            EXPECT_EQ(line.find("k=v"), std::string::npos) << line;
        }
    }
}

// The close and minimize images at index 0 are the ones shown. Indices 1, 2 and 3 of ImgClose
// store its normal, highlighted and pressed pictures.
TEST_F(MainEventsTest, TheTitleBarHighlightsItsButtonsAndItsCloseButtonIsTheExitButton) {
    LayOut(1280, 1024);
    ASSERT_TRUE(Main().framed);
    ui::Image& close = Main().ImgClose[0];
    ui::Image& min = Main().ImgMin[0];
    EXPECT_TRUE(close.visible && min.visible && Main().LbMove.visible);
    // Worked: the close button's right edge is at 1040 - 70 / 15 = 1035.33.
    EXPECT_DOUBLE_EQ(close.left + close.width, 1040 - 70.0 / 15);
    // The move bar ends exactly where the minimize button starts.
    EXPECT_EQ(Main().LbMove.left + Main().LbMove.width, min.left);
    EXPECT_EQ(Main().lcaption.caption, "Pellora");
    const int normal = Main().ImgClose[1].picture;
    const int highlighted = Main().ImgClose[2].picture;
    const int pressed = Main().ImgClose[3].picture;
    EXPECT_EQ(close.picture, normal);

    ImgClose_MouseMove(*client, 0);
    EXPECT_EQ(close.picture, highlighted);
    ImgClose_MouseDown(*client, 0);
    EXPECT_EQ(close.picture, pressed);
    ImgClose_MouseUp(*client, 0);
    EXPECT_EQ(close.picture, highlighted);
    // Moving over the form resets the close picture, and moving over the move bar resets the
    // minimize picture.
    Form_MouseMove(*client);
    EXPECT_EQ(close.picture, normal);
    ImgMin_MouseMove(*client, 0);
    EXPECT_EQ(min.picture, Main().ImgMin[2].picture);
    LbMove_MouseMove(*client);
    EXPECT_EQ(min.picture, Main().ImgMin[1].picture);

    // Closing is the exit button, also in a deal.
    S().seating.InDeal = true;
    // Closing opens the exit form with the penalty label and does not end the client; a second
    // click hides the form.
    client->RunEvent([&] { ImgClose_Click(*client, 0); });
    EXPECT_TRUE(client->ui.frmExit.visible);
    EXPECT_TRUE(client->ui.frmExit.Label2.visible);
    EXPECT_FALSE(client->Ended());
    client->RunEvent([&] { ImgClose_Click(*client, 0); });
    EXPECT_FALSE(client->ui.frmExit.visible);
    ImgClose_Click(*client, 1);
    EXPECT_FALSE(client->ui.frmExit.visible) << "only the button on show";

    ImgMin_Click(*client, 0);
    EXPECT_EQ(Main().state, ui::WindowState::Minimized);

    client->ui.Talk.Show();
    client->ui.huifu.Show();
    // A press with argument 2 starts no system move. Argument 1 starts one and hides the chat and
    // reply forms.
    LbMove_MouseDown(*client, 2);
    EXPECT_EQ(Main().systemMoves, 0);
    LbMove_MouseDown(*client, 1);
    EXPECT_EQ(Main().systemMoves, 1);
    EXPECT_FALSE(client->ui.Talk.visible || client->ui.huifu.visible);
}

// At 1024 by 768 and at 800 by 600 the window fills the screen, so it is unframed and the title
// bar controls stay hidden.
TEST_F(MainEventsTest, AWindowThatFillsTheScreenHasNoTitleBar) {
    for (auto [w, h] : {std::pair{1024, 768}, std::pair{800, 600}}) {
        LayOut(w, h);
        EXPECT_FALSE(Main().framed) << w;
        EXPECT_FALSE(Main().ImgClose[0].visible || Main().ImgMin[0].visible ||
                     Main().LbMove.visible)
            << w;
    }
}

}  // namespace
}  // namespace pellora
