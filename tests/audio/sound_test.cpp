/*
 * Exercises the sound module against a fake platform that records each start, stop and play as a
 * text event. The tests check how the sound table and voice file names are built from the program
 * folder, how an event sound stops the loop before playing, and what happens with a missing file,
 * an out-of-range volume or no sound device. The start-up order matters: the table and device come
 * first, then a stop, the loop from slot 1 and full volume. A last test checks that a follow-up
 * sound plays once when the music timer fires.
 */
#include <gtest/gtest.h>

#include "audio/sound.h"
#include "support/client_fixture.h"
#include "ui/startup.h"

namespace pellora {
namespace {

// The common folder is reached from the binary folder through "bin/../common/", so every path
// below keeps the ".." part.
const std::string kCommon = "/opt/pellora/bin/../common/";
const std::string kLoop = kCommon + "music/majiang.wav";
const std::string kRaise = kCommon + "pk/sys020.wav";
const std::string kPass = kCommon + "pk/sys080.wav";

class SoundTest : public ClientTest {
  protected:
    // The start-up's sound steps: switches on, table built, device opened, loop started.
    void StartSound() {
        S().sound.MusicOn = S().sound.EffectsOn = S().sound.SoundOn = true;
        BuildSoundTable(*client);
        InitSound(*client);
        // Nothing is loaded yet, so this stop records no event; the first recorded event is the
        // loop.
        StopSound(*client);
        PlaySound(*client, S().sound.SoundTable[1], true);
        SetSoundVolume(*client, kFullVolume);
    }
    std::vector<std::string>& Events() { return platform.sound.events; }
};

TEST_F(SoundTest, TableAndVoiceNamesFollowTheProgramFolder) {
    BuildSoundTable(*client);
    const auto& table = S().sound.SoundTable;
    EXPECT_EQ(table[1], kLoop);
    EXPECT_EQ(table[6], kCommon + "music/tishi.wav");
    EXPECT_EQ(S().sound.VoiceFolder, kCommon + "rqmpx/");

    S().players[2].voiceCode1 = "000";
    S().players[2].voiceCode2 = "1";
    S().players[2].gender = 1;
    // The file name is built as "v", both voice codes and the gender digit, then "0" and the
    // suffix: codes "000" and "1" with gender 1 and "05.wav" give v00011005.wav.
    EXPECT_EQ(VoiceFileName(*client, 2, "05.wav"), kCommon + "rqmpx/v00011005.wav");
    S().players[2].gender = 0;
    EXPECT_EQ(VoiceFileName(*client, 2, "a3.wav"), kCommon + "rqmpx/v000100a3.wav");
}

TEST_F(SoundTest, AnEventSoundEndsTheLoopAndTheNextCutsItOff) {
    StartSound();
    EXPECT_EQ(Events(), std::vector<std::string>{"loop " + kLoop});
    PlaySound(*client, kRaise, false);
    PlaySound(*client, kPass, false);
    // Every play of a one-shot sound is preceded by a stop, whether a loop or another one-shot
    // sound was playing.
    EXPECT_EQ(Events(), (std::vector<std::string>{"loop " + kLoop, "stop", "play " + kRaise, "stop",
                                                  "play " + kPass}));
}

TEST_F(SoundTest, MissingFilePlaysNothingAndChangesNoSwitch) {
    StartSound();
    // Only the loop file now exists, so the raise sound cannot be found.
    platform.sound.existingFiles = {kLoop};
    PlaySound(*client, kRaise, false);
    // The loop is still stopped before the missing file is looked up, but no play is recorded.
    EXPECT_EQ(Events(), (std::vector<std::string>{"loop " + kLoop, "stop"}));
    EXPECT_TRUE(S().sound.SoundOn);
    EXPECT_TRUE(S().sound.EffectsOn);
    EXPECT_TRUE(S().sound.MusicOn);
    // Nothing is loaded now: stop and volume have nothing to act on.
    platform.sound.volume = 77;
    StopSound(*client);
    SetSoundVolume(*client, kFullVolume);
    // Without a loaded sound, neither stop nor volume reaches the platform, so the event count
    // stays 2 and the volume stays 77.
    EXPECT_EQ(Events().size(), 2u);
    EXPECT_EQ(platform.sound.volume, 77);
}

TEST_F(SoundTest, VolumeOnlyWithinRangeAndOnlyWithALoadedSound) {
    platform.sound.volume = 77;
    SetSoundVolume(*client, kFullVolume);  // no device, no sound yet
    EXPECT_EQ(platform.sound.volume, 77);
    StartSound();
    // Full volume reaches the platform as 0, that is, no attenuation.
    EXPECT_EQ(platform.sound.volume, 0);
    // Levels just outside the accepted range, -1 and 3001, leave the platform volume unchanged.
    for (int level : {-1, 3001}) {
        SetSoundVolume(*client, level);
        EXPECT_EQ(platform.sound.volume, 0) << level;
    }
    SetSoundVolume(*client, 0);
    EXPECT_EQ(platform.sound.volume, 3000);  // 30 dB down
}

TEST_F(SoundTest, WithoutADeviceTheClientIsSilentWithSoundOnCleared) {
    platform.sound.deviceAvailable = false;
    StartSound();
    // A failed device open clears only SoundOn; the music and effects switches keep their values,
    // and later plays record nothing.
    EXPECT_FALSE(S().sound.SoundOn);
    EXPECT_TRUE(S().sound.MusicOn);
    EXPECT_TRUE(S().sound.EffectsOn);
    PlaySound(*client, kRaise, false);
    EXPECT_TRUE(Events().empty());
}

TEST_F(SoundTest, StartUpWithoutADeviceRunsSilently) {
    platform.sound.deviceAvailable = false;
    client->state.connection.LobbyTitle.clear();
    // Start-up goes on without sound: the client does not end and still makes exactly one connect
    // call.
    client->RunEvent([&] { Form_Load(*client, "abc$xy$host$7000$T$0$$0$$$0$$$"); });
    EXPECT_FALSE(client->Ended());
    EXPECT_FALSE(S().sound.SoundOn);
    EXPECT_TRUE(Events().empty());
    EXPECT_EQ(platform.socket.connectCalls, 1);
}

TEST_F(SoundTest, TimerMusicPlaysTheFollowUpOnceHalfASecondLater) {
    StartSound();
    const std::string voice = kCommon + "rqmpx/v00010005.wav";
    const std::string follow = kCommon + "rqmpx/sys060.wav";
    S().sound.FollowUpSoundPath = follow;
    PlaySound(*client, voice, false);
    Main().TimerMusic.Enable();
    // At 499 ms the follow-up has not played; at 500 ms it plays and the timer disables itself, so
    // 2000 ms more adds no events.
    platform.Advance(*client, 499);
    EXPECT_EQ(Events().back(), "play " + voice);
    platform.Advance(*client, 1);
    EXPECT_EQ(Events().back(), "play " + follow);
    EXPECT_FALSE(Main().TimerMusic.enabled);
    const std::size_t n = Events().size();
    platform.Advance(*client, 2000);
    EXPECT_EQ(Events().size(), n);
}

}  // namespace
}  // namespace pellora
