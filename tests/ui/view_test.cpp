// Mouse presses on the table surface reach the control the user sees under the pointer, by
// the name and index the handlers are written against.

#include <gtest/gtest.h>

#include "support/client_fixture.h"
#include "ui/layout.h"
#include "qt/ui/dispatcher.h"
#include "qt/ui/hit_test.h"
#include "qt/ui/surface.h"

namespace pellora::ui::qt {
namespace {

// Fixture whose helpers lay the table out at a chosen screen size and press points inside a
// control, so hit tests can be checked against the controls the layout placed.
class HitTestOnTheTable : public ClientTest {
  protected:
    // Sets the fake platform's screen size first, then runs window sizing, table layout and
    // details layout as one client event, in that order, so each later step sees the sizes the
    // earlier one set.
    void LayOut(int width, int height) {
        platform.app.screenWidth = width;
        platform.app.screenHeight = height;
        client->RunEvent([&] {
            SizeWindow(*client);
            LayoutTable(*client);
            LayoutDetails(*client);
        });
    }
    // Turns a fraction of the control into form coordinates: a control at left 100 and width 80
    // pressed at dx 0.5 is hit at x 140.
    ControlHit At(const ui::Control& c, double dx = 0.5, double dy = 0.5) {
        return HitTest(Main(), c.left + c.width * dx, c.top + c.height * dy);
    }
};

TEST_F(HitTestOnTheTable, FindsButtonsAndAvatarsByNameAndIndexInBothLayouts) {
    // Both screen sizes run, so the names and indices must hold in either layout.
    for (auto [w, h] : {std::pair{1280, 1024}, std::pair{800, 600}}) {
        LayOut(w, h);
        // Nine buttons, indices 0 to 8, each pressed at its centre.
        for (int b = 0; b < 9; ++b) {
            const ControlHit hit = At(Main().AnNiu[static_cast<std::size_t>(b)]);
            EXPECT_EQ(hit.name, "AnNiu") << w;
            EXPECT_EQ(hit.index, b) << w;
        }
        const ControlHit avatar = At(Main().Tou[2], 0.25, 0.75);
        EXPECT_EQ(avatar.name, "Tou");
        EXPECT_EQ(avatar.index, 2);
        // The hit's x and y are measured from the control's own top-left corner, not from the
        // form.
        EXPECT_NEAR(avatar.x, Main().Tou[2].width * 0.25, 1e-9) << "relative to the control";
        EXPECT_NEAR(avatar.y, Main().Tou[2].height * 0.75, 1e-9);
    }
}

TEST_F(HitTestOnTheTable, FrontmostWinsAndHiddenOrDisabledLetThePressThrough) {
    LayOut(1280, 1024);
    auto& hand = Main().cardImage[0];
    // Two overlapping cards: the later one brought to the front covers the earlier one.
    for (std::size_t i : {4u, 5u}) {
        // Card 4 spans x 380 to 470 and card 5 spans x 400 to 490, both 90 by 120 from y 560, so
        // they overlap from x 400 to 470.
        hand[i].Move(300 + 20.0 * static_cast<double>(i), 560, 90, 120);
        hand[i].visible = true;
        // Cards are brought forward in loop order, so card 5 ends up frontmost.
        Main().BringToFront(hand[i]);
    }
    // x 410 lies inside both cards; against card 5 at (400, 560), the press at (410, 600) gives
    // the relative point (10, 40).
    const double overlapX = 300 + 20.0 * 5 + 10;
    EXPECT_EQ(HitTest(Main(), overlapX, 600), (ControlHit{"cardImage0", 5, 10, 40}));
    // Bringing card 4 forward again reverses the order, so it now takes the press.
    Main().BringToFront(hand[4]);
    EXPECT_EQ(HitTest(Main(), overlapX, 600).index, 4);

    // A hidden control and then a disabled one both pass the press to whatever lies below.
    hand[4].visible = false;
    EXPECT_EQ(HitTest(Main(), overlapX, 600).index, 5);
    hand[5].enabled = false;
    const ControlHit bare = HitTest(Main(), overlapX, 600);
    // With both cards passed over, the press lands on Pic1, which is reported with index -1.
    EXPECT_EQ(bare.name, "Pic1");
    EXPECT_EQ(bare.index, -1);
}

TEST_F(HitTestOnTheTable, DispatcherRunsTheHandlerForTheHitAsAnEventOfTheClient) {
    // Handlers are keyed by form, control name and event; Dispatch returns true only when a
    // handler ran.
    Dispatcher d;
    std::vector<int> clicked;
    d.On("MainForm", "AnNiu", ControlEvent::Click,
         [&](Client&, const EventArgs& a) { clicked.push_back(a.hit.index); });
    d.On("MainForm", "Tou", ControlEvent::Click, [](Client& c, const EventArgs&) {
        c.EndProgram();  // unwinds like any event that ends the program
    });
    EventArgs args;
    args.hit = {"AnNiu", 7, 1, 1};
    EXPECT_TRUE(d.Dispatch(*client, "MainForm", ControlEvent::Click, args));
    // Same control, but no handler is registered for MouseDown.
    EXPECT_FALSE(d.Dispatch(*client, "MainForm", ControlEvent::MouseDown, args));
    args.hit = {"Pic1", -1, 1, 1};
    // Pic1 has no handler, so nothing runs and the list keeps only the 7.
    EXPECT_FALSE(d.Dispatch(*client, "MainForm", ControlEvent::Click, args));
    EXPECT_EQ(clicked, std::vector<int>{7});

    args.hit = {"Tou", 0, 1, 1};
    // The handler ends the program, yet Dispatch still reports that it ran.
    EXPECT_TRUE(d.Dispatch(*client, "MainForm", ControlEvent::Click, args));
    EXPECT_TRUE(client->Ended());
}

TEST_F(HitTestOnTheTable, AFallbackHandlerTakesWhatNoControlOfItsOwnTakes) {
    Dispatcher d;
    std::vector<std::string> moves;
    d.On("MainForm", "Operation", ControlEvent::MouseMove, [&](Client&, const EventArgs& a) {
        moves.push_back("Operation" + std::to_string(a.hit.index));
    });
    // The fallback runs for MouseMove on MainForm whenever the hit control has no handler of its
    // own, so Operation never reaches it.
    d.On("MainForm", Dispatcher::kAnyOtherControl, ControlEvent::MouseMove,
         [&](Client&, const EventArgs& a) { moves.push_back("off:" + a.hit.name); });
    EventArgs args;
    for (ControlHit hit : {ControlHit{"Operation", 1, 0, 0}, ControlHit{"Pic1", -1, 0, 0},
                           ControlHit{"cardImage0", 3, 0, 0}}) {
        args.hit = hit;
        EXPECT_TRUE(d.Dispatch(*client, "MainForm", ControlEvent::MouseMove, args));
    }
    EXPECT_EQ(moves, (std::vector<std::string>{"Operation1", "off:Pic1", "off:cardImage0"}));
    // Only its own form and event.
    EXPECT_FALSE(d.Dispatch(*client, "MainForm", ControlEvent::Click, args));
    EXPECT_FALSE(d.Dispatch(*client, "frmSelect", ControlEvent::MouseMove, args));
}

TEST(VirtualKeys, TheTableKeysGetTheCodesItsHandlersExpect) {
    const std::pair<int, int> cases[] = {
        {Qt::Key_Escape, 27}, {Qt::Key_F1, 112},   {Qt::Key_F12, 123}, {Qt::Key_Alt, 18},
        {Qt::Key_C, 67},      {Qt::Key_A, 65},     {Qt::Key_0, 48},    {Qt::Key_Return, 13},
        {Qt::Key_Enter, 13},  {Qt::Key_Space, 32}, {Qt::Key_Left, 37}, {Qt::Key_Meta, 0}};
    // Return and Enter share 13, and a key with no code, such as Meta, gives 0.
    for (auto [qt, vk] : cases) EXPECT_EQ(VirtualKey(qt), vk) << std::hex << qt;
    const EventArgs alt = KeyDownArgs("Pic1", Qt::Key_C, Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_EQ(alt.hit.name, "Pic1");
    EXPECT_EQ(alt.keyCode, 67);
    // The two modifiers combine as the bits 1 and 4, so shift is 5, while keyCode stays that of
    // the bare key.
    EXPECT_EQ(alt.shift, 1 | 4);
}

}  // namespace
}  // namespace pellora::ui::qt
