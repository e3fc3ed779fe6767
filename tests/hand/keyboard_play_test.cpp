// Playing with the keyboard: the focus ring over the hand, Space, Enter, P and H, and the
// chat input keeping its keys.

#include <gtest/gtest.h>

#include "chat/chat.h"
#include "deal/deal_fixture.h"
#include "hand/card_layout.h"
#include "hand/keyboard_play.h"
#include "hand/play.h"

namespace pellora {
namespace {

class KeyboardTest : public DealTest {
  protected:
    KeyboardTest() {
        DealStandardHand();
        // East plays a single four; the user follows (a five beats it).
        Receive(PlayPacket({.actor = 8, .next = 1, .cards = {Card(kClubs, 4)}}));
    }
    void Key(int code) {
        client->RunEvent([&] { Pic1_KeyDown(*client, code); });
    }
    // The hand's slots left to right on screen.
    std::vector<int> ScreenOrder() {
        std::vector<int> slots;
        for (int i = 0; i < S().seats[0].cardCount; ++i) slots.push_back(i);
        std::sort(slots.begin(), slots.end(),
                  [&](int a, int b) { return HandImage(a).left < HandImage(b).left; });
        return slots;
    }
};

TEST_F(KeyboardTest, ArrowsMoveTheRingAlongTheHandAndStopAtItsEnds) {
    EXPECT_FALSE(Main().imgKeyFocus.visible);
    const std::vector<int> order = ScreenOrder();
    Key(kKeyRight);
    EXPECT_EQ(S().turn.KeyFocusSlot, order.front());
    ASSERT_TRUE(Main().imgKeyFocus.visible);
    EXPECT_LT(Main().imgKeyFocus.left, HandImage(order.front()).left);
    EXPECT_GT(Main().imgKeyFocus.left + Main().imgKeyFocus.width,
              HandImage(order.front()).left + HandImage(order.front()).width);
    for (std::size_t i = 1; i < order.size() + 2; ++i) Key(kKeyRight);
    EXPECT_EQ(S().turn.KeyFocusSlot, order.back());
    Key(kKeyLeft);
    EXPECT_EQ(S().turn.KeyFocusSlot, order[order.size() - 2]);
}

TEST_F(KeyboardTest, SpaceRaisesAndLowersEnterPlaysTheRaisedCard) {
    Key(kKeyRight);
    const int slot = S().turn.KeyFocusSlot;
    Key(kKeySpace);
    EXPECT_TRUE(IsSlotRaised(*client, slot));
    EXPECT_LT(Main().imgKeyFocus.top, HandImage(slot).top);  // the ring went up with the card
    Key(kKeySpace);
    EXPECT_FALSE(IsSlotRaised(*client, slot));

    // Raise the 5♦ and play it with Enter.
    for (int i = 0; i < S().seats[0].cardCount; ++i) {
        if (S().seats[0].hand[static_cast<std::size_t>(i)].cardValue == Card(kDiamonds, 5)) {
            const int image = S().seats[0].hand[static_cast<std::size_t>(i)].imageIndex;
            client->RunEvent([&] { cardImage0_MouseDown(*client, image, kLeftButton); });
        }
    }
    Key(kKeyReturn);
    platform.Ticks(*client, 2);
    const std::vector<Packet> plays = SentOfType(7);
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_EQ(plays[0][17], 1);  // one card
}

TEST_F(KeyboardTest, PPassesHRaisesAHintButtonsMustBeThere) {
    Key(kKeyH);
    int raised = 0;
    for (int i = 0; i < S().seats[0].cardCount; ++i) raised += IsSlotRaised(*client, i) ? 1 : 0;
    EXPECT_GT(raised, 0);
    Key(kKeyP);
    platform.Ticks(*client, 2);
    ASSERT_EQ(SentOfType(7).size(), 1u);
    EXPECT_EQ(SentOfType(7)[0][15], 1);  // a pass
    // Off turn the buttons are gone and the keys do nothing.
    Key(kKeyP);
    Key(kKeyReturn);
    platform.Ticks(*client, 2);
    EXPECT_EQ(SentOfType(7).size(), 1u);
}

TEST_F(KeyboardTest, KeysIgnoredWhileTheChatInputHasTheKeyboard) {
    Main().Chat.keyboardFocus = true;
    for (int key : {kKeyRight, kKeySpace, kKeyH, kKeyP, kKeyReturn}) Key(key);
    platform.Ticks(*client, 2);
    EXPECT_EQ(S().turn.KeyFocusSlot, -1);
    EXPECT_FALSE(Main().imgKeyFocus.visible);
    EXPECT_TRUE(SentOfType(7).empty());
    for (int i = 0; i < S().seats[0].cardCount; ++i) EXPECT_FALSE(IsSlotRaised(*client, i));
    // Back on the table, the same keys act.
    Main().Chat.keyboardFocus = false;
    Key(kKeyP);
    platform.Ticks(*client, 2);
    EXPECT_EQ(SentOfType(7).size(), 1u);
}

TEST_F(KeyboardTest, TheTablesOldKeysKeepTheirMeaning) {
    Key(kKeyEscape);
    EXPECT_TRUE(client->ui.frmExit.visible);
    Key(kKeyAlt);
    Key(kKeyC);
    EXPECT_TRUE(client->ui.Talk.visible);
}

}  // namespace
}  // namespace pellora
