// Muting a player from the avatar menu: that player's lines and voice phrases are dropped for
// the rest of the run, everyone else's and the server's own lines still show.

#include <gtest/gtest.h>

#include "chat/chat.h"
#include "chat_fixture.h"

namespace pellora {
namespace {

class MuteTest : public ChatTest {
  protected:
    MuteTest() {
        const char* accounts[] = {"ann", "bob", "cat", "dan"};
        for (std::size_t p = 0; p < 4; ++p) S().players[p].account = accounts[p];
    }

    void RightClickAvatar(int position) {
        client->RunEvent([&] { Tou_MouseDown(*client, position, 2); });
    }
    void PickMenuItem() {
        client->RunEvent([&] { TouMenu_Click(*client, 0); });
    }
    std::size_t Shown() { return History().size(); }
};

TEST_F(MuteTest, MenuOffersMuteThenUnmuteAndOnlyForOthersAvatars) {
    RightClickAvatar(2);
    ASSERT_TRUE(Main().TouMenu.visible);
    EXPECT_EQ(Main().TouMenu.items, std::vector<std::string>{kMuteItem});
    PickMenuItem();
    EXPECT_FALSE(Main().TouMenu.visible);
    EXPECT_TRUE(IsMuted(*client, 2));
    RightClickAvatar(2);
    EXPECT_EQ(Main().TouMenu.items, std::vector<std::string>{kUnmuteItem});
    PickMenuItem();
    EXPECT_FALSE(IsMuted(*client, 2));

    // The user's own avatar, an empty seat and the left button open nothing.
    const int opened = Main().TouMenu.opened;
    RightClickAvatar(0);
    S().players[3] = PlayerInfo{};
    RightClickAvatar(3);
    client->RunEvent([&] { Tou_MouseDown(*client, 1, 1); });
    EXPECT_EQ(Main().TouMenu.opened, opened);
}

TEST_F(MuteTest, MutedLinesAndPhrasesDroppedSystemAndOtherLinesKept) {
    RightClickAvatar(1);
    PickMenuItem();
    platform.sound.events.clear();

    Packet phrase = Line(2, 0, "Bob说道： 快点吧");
    phrase[9] = 1;
    phrase[13] = 'a';
    phrase[15] = 1;
    Receive(phrase);
    Receive(Line(2, 1, "psst"));  // a whisper from the muted player to the user
    EXPECT_EQ(Shown(), 0u);
    EXPECT_TRUE(platform.sound.events.empty());
    EXPECT_FALSE(S().tasks.BlinkTask.enabled);

    Receive(Line(0, 0, "系统：牌局将在10秒后开始"));
    Receive(Line(4, 0, "Cat说道： hello"));
    Receive(Line(1, 2, "hi"));  // the user's own whisper to the muted player still shows
    ASSERT_EQ(Shown(), 3u);
    EXPECT_EQ(History()[0], "系统：牌局将在10秒后开始");
    EXPECT_EQ(History()[1], "Cat说道： hello");
    EXPECT_EQ(History()[2], "你对Bob说道： hi");
}

TEST_F(MuteTest, MuteFollowsTheAccountNotTheSeat) {
    RightClickAvatar(1);
    PickMenuItem();
    // Bob moves to position 3 and a newcomer takes position 1.
    S().players[3] = S().players[1];
    S().players[1] = PlayerInfo{};
    S().players[1].account = "eve";
    S().players[1].nickname = "Eve";
    EXPECT_TRUE(IsMuted(*client, 3));
    EXPECT_FALSE(IsMuted(*client, 1));
    Receive(Line(8, 0, "Bob说道： back again"));
    Receive(Line(2, 0, "Eve说道： hi"));
    ASSERT_EQ(Shown(), 1u);
    EXPECT_EQ(History()[0], "Eve说道： hi");
}

}  // namespace
}  // namespace pellora
