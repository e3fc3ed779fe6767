// The sound settings act at once; cancel takes back exactly the switches left changed.

#include <gtest/gtest.h>

#include "audio/sound.h"
#include "audio/sound_settings.h"
#include "support/client_fixture.h"
#include "pictures/design_pictures.h"

namespace pellora {
namespace {

// Each test starts with music, effects and sound on, a sound device, a loop file in table slot 1
// and the blue large table, then loads and shows the settings window so the switch pictures
// already reflect that state.
class SoundSettingsTest : public ClientTest {
  protected:
    SoundSettingsTest() {
        SoundState& s = S().sound;
        s.MusicOn = s.EffectsOn = s.SoundOn = true;
        s.SoundDevice = true;
        s.SoundTable[1] = "/music/loop.wav";
        Main().Pic1.picture = DesignPictureId(DesignPicture::TableBlueLarge);
        VosSet_Form_Load(*client);
        client->ui.VosSet.Show();
    }
    // The picture on switch button i, compared against dialog pictures: a switch that is on shows
    // the picture offering to turn it off.
    int Switch(int i) { return client->ui.VosSet.Command2[static_cast<std::size_t>(i)].picture; }
    int Dialog(DialogPicture p) { return S().pictures.DialogPictures[static_cast<std::size_t>(p)]; }
    // Ordered to match switch buttons 0 to 3, so index i of this array is the state that switch i
    // toggles.
    std::array<bool, 4> Switches() {
        const SoundState& s = S().sound;
        return {s.MusicOn, s.EffectsOn, s.SoundOn, s.GreenTable};
    }
};

TEST_F(SoundSettingsTest, CancelUndoesSwitchesToggledAnOddNumberOfTimes) {
    struct Case {
        std::array<int, 4> clicks;
    };
    // Each case gives click counts per switch; for example {3, 0, 2, 1} flips switches 0 and 3 and
    // leaves 1 and 2 as they were.
    for (const Case k :
         {Case{{1, 1, 1, 1}}, Case{{2, 2, 2, 2}}, Case{{3, 0, 2, 1}}, Case{{0, 1, 0, 2}}}) {
        const auto before = Switches();
        const int pic1 = Main().Pic1.picture;
        // Cancel hides the window at the end of each case, so every case shows it again before
        // clicking.
        client->ui.VosSet.Show();
        for (int i = 0; i < 4; ++i) {
            for (int n = 0; n < k.clicks[static_cast<std::size_t>(i)]; ++n)
                Command2_Click(*client, i);
        }
        for (std::size_t i = 0; i < 4; ++i) {
            // A switch changes at once exactly when its count is odd, so the expected state is the
            // saved state XOR the count's parity.
            EXPECT_EQ(Switches()[i], before[i] != (k.clicks[i] % 2 == 1)) << "at once: " << i;
        }
        // Command1 button 1 is cancel; it must restore the state saved before the clicks, whatever
        // the click counts were.
        Command1_Click(*client, 1);
        EXPECT_FALSE(client->ui.VosSet.visible);
        EXPECT_EQ(Switches(), before);
        EXPECT_EQ(Main().Pic1.picture, pic1);
        // After cancel, effects are on again and the table is blue again, so the pictures offer
        // Off and the blue table.
        EXPECT_EQ(Switch(1), Dialog(DialogPicture::Off)) << "the picture follows the switch";
        EXPECT_EQ(Switch(3), Dialog(DialogPicture::BlueTable));
    }
}

TEST_F(SoundSettingsTest, OkKeepsTheChangesAndCancelAfterwardsChangesNothing) {
    // Switch 3 is the table colour: turning it green also swaps the main table picture to the
    // large green one.
    Command2_Click(*client, 3);
    EXPECT_TRUE(S().sound.GreenTable);
    EXPECT_EQ(Main().Pic1.picture, DesignPictureId(DesignPicture::TableGreenLarge));
    EXPECT_LT(Main().Pic1.z, 0) << "the table goes to the back";
    EXPECT_EQ(Switch(3), Dialog(DialogPicture::GreenTable));
    Command2_Click(*client, 2);
    EXPECT_EQ(Switch(2), Dialog(DialogPicture::On)) << "off: the button offers to turn it on";
    // Command1 button 0 is OK; a cancel after reopening must leave what OK kept.
    Command1_Click(*client, 0);
    EXPECT_FALSE(client->ui.VosSet.visible);
    client->ui.VosSet.Show();
    Command1_Click(*client, 1);
    EXPECT_TRUE(S().sound.GreenTable);
    EXPECT_FALSE(S().sound.SoundOn);
}

TEST_F(SoundSettingsTest, TheBackgroundSoundStopsAndCancelStartsTheLoopAgain) {
    // Events recorded during setup are dropped so that only the restart after cancel is checked.
    platform.sound.events.clear();
    Command2_Click(*client, 0);
    EXPECT_FALSE(S().sound.MusicOn);
    EXPECT_EQ(Switch(0), Dialog(DialogPicture::On));
    Command1_Click(*client, 1);
    EXPECT_TRUE(S().sound.MusicOn);
    EXPECT_EQ(Switch(0), Dialog(DialogPicture::Off));
    // Cancelling the music switch restarts the background loop from table slot 1 rather than
    // leaving it silent.
    EXPECT_EQ(platform.sound.events.back(), "loop /music/loop.wav");
}

TEST_F(SoundSettingsTest, TheSmallLayoutKeepsItsOneTableColour) {
    // With the small scale the table switch does nothing: neither the flag nor the table picture
    // changes.
    S().display.ScaleX = kSmallScale;
    const int table = Main().Pic1.picture;
    Command2_Click(*client, 3);
    EXPECT_FALSE(S().sound.GreenTable);
    EXPECT_EQ(Main().Pic1.picture, table);
    Command1_Click(*client, 1);
    EXPECT_FALSE(S().sound.GreenTable);
}

TEST_F(SoundSettingsTest, ASwitchShowsTheStateItFindsWhenTheWindowFirstLoads) {
    // A sound error may have turned the function sounds off before the window opened.
    client->ui.VosSet = ui::VosSetForm{};
    S().sound.SoundOn = false;
    VosSet_Form_Load(*client);
    EXPECT_EQ(Switch(2), Dialog(DialogPicture::On));
    EXPECT_EQ(Switch(1), Dialog(DialogPicture::Off));
    // Load builds six switch buttons: the four sound and table switches plus the alert and
    // four-colour switches.
    EXPECT_EQ(client->ui.VosSet.Command2.size(), 6u);
    EXPECT_EQ(client->ui.VosSet.Command1[1].left, 28 + 1.4 * 70);
}

TEST_F(SoundSettingsTest, AlertAndFourColourSwitchesActAtOnceAreKeptAndCancelled) {
    EXPECT_EQ(Switch(4), Dialog(DialogPicture::Off));  // the alert is on by default
    EXPECT_EQ(Switch(5), Dialog(DialogPicture::On));   // the four-colour deck is off
    // Both clicks run in one client event so that settings storage writes are made as in a real
    // click.
    client->RunEvent([&] {
        Command2_Click(*client, 4);
        Command2_Click(*client, 5);
    });
    EXPECT_FALSE(S().settings.TurnAlert);
    EXPECT_TRUE(S().settings.FourColourDeck);
    // Switching to the four-colour deck changes card picture 5 by an offset of 1100.
    EXPECT_EQ(S().pictures.CardPictures[5], 5 + 1100);
    EXPECT_EQ(platform.settings.stored.at("alert/turn"), "false");
    EXPECT_EQ(platform.settings.stored.at("cards/fourColour"), "true");
    client->RunEvent([&] { Command1_Click(*client, 1); });
    // Cancel returns the settings to their defaults, restores card picture 5 and stores the flag
    // as "false" again.
    EXPECT_EQ(S().settings, UserSettings{});
    EXPECT_EQ(S().pictures.CardPictures[5], 5);
    EXPECT_EQ(platform.settings.stored.at("cards/fourColour"), "false");
}

}  // namespace
}  // namespace pellora
