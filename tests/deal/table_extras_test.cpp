// The table's additions over a scripted deal: the turn alert, the round-trip indicator, the
// step-through of the deals of this run and the four-colour deck.

#include <gtest/gtest.h>

#include "client/user_settings.h"
#include "deal/deal_steps.h"
#include "deal/round_trip.h"
#include "deal_fixture.h"
#include "hand/play.h"
#include "pictures/design_pictures.h"
#include "pictures/picture_catalogue.h"

namespace pellora {
namespace {

// PlaysOf counts the played sounds that equal the common path of `file`, so repeated alerts show
// up as a count.
class ExtrasTest : public DealTest {
  protected:
    int PlaysOf(const std::string& file) {
        int n = 0;
        for (const std::string& s : PlayedSounds()) n += s == Common(file) ? 1 : 0;
        return n;
    }
};

// Each case deals afresh. An attention request depends only on the window being inactive, while
// the alert sound also needs the alert switch, EffectsOn and SoundOn all on.
TEST_F(ExtrasTest, TurnAlertOnlyWhileNoWindowIsActive) {
    struct {
        const char* what;
        bool active;
        bool alertSwitch;
        bool effectsOn;
        bool soundOn;
        int attention;
        int sounds;
    } const cases[] = {
        {"looking at the table", true, true, true, true, 0, 0},
        {"behind another window", false, true, true, true, 1, 1},
        {"behind another window, alert sound off", false, false, true, true, 1, 0},
        {"system sounds off", false, true, false, true, 1, 0},
        {"function sounds off", false, true, true, false, 1, 0},
        {"every sound off", false, true, false, false, 1, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        platform.app.windowActive = k.active;
        // Counters and sound events are reset for each case.
        platform.app.attentionRequests = 0;
        platform.sound.events.clear();
        S().settings.TurnAlert = k.alertSwitch;
        S().sound.EffectsOn = k.effectsOn;
        S().sound.SoundOn = k.soundOn;
        DealStandardHand();
        // West plays, then the turn comes to the user: one alert for that turn only.
        Receive(PlayPacket({.actor = 2, .next = 4, .cards = {Card(kClubs, 3)}}));
        // The next seat is north (bit 4), not the user, so nothing is asked for yet.
        EXPECT_EQ(platform.app.attentionRequests, 0);
        // East plays and names bit 1, the user, as next: this is the user's turn.
        Receive(PlayPacket({.actor = 8, .next = 1, .cards = {Card(kClubs, 4)}}));
        EXPECT_EQ(platform.app.attentionRequests, k.attention);
        EXPECT_EQ(PlaysOf("pk/alert.wav"), k.sounds);
        // The turn moves away and brings no new request, so there is one alert for each of the
        // user's turns.
        Receive(PlayPacket({.actor = 2, .next = 4, .cards = {}}));
        EXPECT_EQ(platform.app.attentionRequests, k.attention);
    }
}

// The turn that a bomb or the settlement opens comes with an announcement in the one buffer:
// the alert asks for attention but leaves the announcement playing.
TEST_F(ExtrasTest, TurnAlertNeverCutsAnAnnouncement) {
    // The window is inactive and every switch is on, so only the announcement rule keeps the alert
    // sound from playing.
    platform.app.windowActive = false;
    S().settings.TurnAlert = true;
    S().sound.EffectsOn = true;
    S().sound.SoundOn = true;
    DealStandardHand();
    platform.sound.events.clear();
    // East's hard bomb, and the turn is the user's.
    Receive(PlayPacket(
        {.actor = 8,
         .next = 1,
         .pattern = 11,
         .cards = {Card(kClubs, 6), Card(kHearts, 6), Card(kSpades, 6), Card(kDiamonds, 6)}}));
    // Attention is still requested once for the user's turn.
    EXPECT_EQ(platform.app.attentionRequests, 1);
    // No alert sound plays; the last sound is the bomb's voice.
    EXPECT_EQ(PlaysOf("pk/alert.wav"), 0);
    ASSERT_FALSE(PlayedSounds().empty());
    EXPECT_NE(PlayedSounds().back().find("04.wav"), std::string::npos) << "the bomb's voice";
    // After 500 ms the voice's follow-up has run and TimerMusic is off again.
    platform.Advance(*client, 500);  // the voice's follow-up
    EXPECT_FALSE(Main().TimerMusic.enabled);

    // The settlement sound and the ready countdown come with the same packet.
    for (std::uint8_t bit : {1, 2, 4, 8}) {
        Settlement st;
        st.seatBit = bit;
        st.result = bit == 1 ? 1 : 0;
        Receive(SettlementPacket(st));
    }
    ASSERT_TRUE(S().tasks.ReadyClockTask.enabled);
    // The countdown brings a second attention request and no alert sound; the last sound is one of
    // the two settlement sounds.
    EXPECT_EQ(platform.app.attentionRequests, 2);
    EXPECT_EQ(PlaysOf("pk/alert.wav"), 0);
    EXPECT_TRUE(PlayedSounds().back() == Common("pk/sys121.wav") ||
                PlayedSounds().back() == Common("pk/sys150.wav"));

    // A later turn with nothing announced sounds the alert again.
    DealStandardHand(2);
    Receive(PlayPacket({.actor = 8, .next = 1, .cards = {Card(kClubs, 4)}}));
    EXPECT_EQ(PlaysOf("pk/alert.wav"), 1);
}

TEST_F(ExtrasTest, ReadyCountdownAlertsOnceWhenItStarts) {
    platform.app.windowActive = false;
    // The clock is started inside an event; the next packet asks for attention once, and a second
    // packet does not ask again.
    client->RunEvent([&] { S().tasks.ReadyClockTask.Start(); });
    Receive(PacketOfType(0));  // any packet: the alert looks after each one
    EXPECT_EQ(platform.app.attentionRequests, 1);
    Receive(PacketOfType(0));
    EXPECT_EQ(platform.app.attentionRequests, 1);
}

TEST_F(ExtrasTest, RoundTripLightsAtTheThresholds) {
    struct {
        std::int64_t ms;
        RoundTripLight light;
    } const cases[] = {
        {0, RoundTripLight::Green},
        {kAmberFromMs - 1, RoundTripLight::Green},
        {kAmberFromMs, RoundTripLight::Amber},
        {kRedFromMs - 1, RoundTripLight::Amber},
        {kRedFromMs, RoundTripLight::Red},
        {60000, RoundTripLight::Red},
    };
    // At each threshold the light moves up, and one millisecond below a threshold keeps the lower
    // light.
    for (const auto& k : cases) EXPECT_EQ(LightForRoundTrip(k.ms), k.light) << k.ms;
}

TEST_F(ExtrasTest, RoundTripFromThePassToItsEcho) {
    DealStandardHand();
    Receive(PlayPacket({.actor = 8, .next = 1, .cards = {Card(kClubs, 4)}}));
    // Before the user acts, the indicator stays hidden.
    EXPECT_FALSE(Main().imgRoundTrip.visible);
    // The pass is sent on the next tick, and sentAt records when it was sent.
    client->RunEvent([&] { Operation_Click(*client, static_cast<int>(OperationButton::Pass)); });
    platform.Ticks(*client, 1);
    ASSERT_EQ(SentOfType(7).size(), 1u);
    const std::uint64_t sent = platform.socket.sentAt.back();
    // Another seat's play is no echo; the user's own is.
    platform.clock.now = sent + 200;
    Receive(PlayPacket({.actor = 2, .next = 4, .cards = {Card(kClubs, 5)}}));
    EXPECT_FALSE(Main().imgRoundTrip.visible);
    // The user's own play is echoed 450 ms after the send; the due timers and two ticks let the
    // indicator update.
    platform.clock.now = sent + 450;
    Receive(PlayPacket({.actor = 1, .next = 2, .cards = {}}), 0);
    client->RunDueTimers();
    platform.Ticks(*client, 2);
    ASSERT_TRUE(Main().imgRoundTrip.visible);
    const std::int64_t ms = S().connection.RoundTripMs;
    // The measured time is no less than the 450 ms set on the clock and under 600.
    EXPECT_GE(ms, 450);
    EXPECT_LT(ms, 600);
    EXPECT_EQ(Main().lblRoundTrip.caption, std::to_string(ms) + " ms");
    // The amber picture places this round trip between kAmberFromMs and kRedFromMs.
    EXPECT_EQ(Main().imgRoundTrip.picture, DesignPictureId(DesignPicture::LightAmber));
}

TEST_F(ExtrasTest, StepsFollowTheScriptedDealInOrder) {
    DealStandardHand(7);
    const std::vector<Packet> script = {
        PlayPacket({.actor = 2, .next = 4, .cards = {Card(kClubs, 3)}}),
        PlayPacket({.actor = 4, .next = 8, .cards = {}}),
        PlayPacket({.actor = 8,
                    .next = 1,
                    .pattern = 2,
                    .cards = {Card(kHearts, 9), PlayedCard(0, 17, 9)}}),
        PlayPacket({.actor = 1, .next = 2, .cards = {}}),
    };
    // The whole script makes one recorded deal, with id 7.
    for (const Packet& p : script) Receive(p);
    ASSERT_EQ(S().history.deals.size(), 1u);
    EXPECT_EQ(S().history.deals.back().dealId, 7u);

    // Opening the window shows only the first step.
    client->RunEvent([&] { OpenDealSteps(*client); });
    ASSERT_TRUE(client->ui.Steps.visible);
    const std::vector<std::string> expected = {"1. 西风：♣3", "2. 北风：过",
                                               "3. 东风：♥9 大王(当9)", "4. 我：过"};
    EXPECT_EQ(client->ui.Steps.List1.lines, std::vector<std::string>{expected[0]});
    // Five clicks over four steps fill the list with all four lines, and the last click changes
    // nothing.
    for (int i = 0; i < 5; ++i) {
        client->RunEvent([&] { DealSteps_Click(*client, StepButton::NextStep); });
    }
    EXPECT_EQ(client->ui.Steps.List1.lines, expected);
    // One step back leaves three lines.
    client->RunEvent([&] { DealSteps_Click(*client, StepButton::PreviousStep); });
    EXPECT_EQ(client->ui.Steps.List1.lines.size(), 3u);

    // A second deal: the window opens on it, and the first can still be stepped through.
    DealStandardHand(8);
    Receive(PlayPacket({.actor = 2, .next = 4, .cards = {Card(kSpades, 6)}}));
    client->RunEvent([&] { OpenDealSteps(*client); });
    // The window opens on the newest deal at its first step.
    EXPECT_EQ(client->ui.Steps.List1.lines, std::vector<std::string>{"1. 西风：♠6"});
    // PreviousDeal goes back to deal 7, also at its first step.
    client->RunEvent([&] { DealSteps_Click(*client, StepButton::PreviousDeal); });
    EXPECT_EQ(client->ui.Steps.List1.lines, std::vector<std::string>{expected[0]});
    client->RunEvent([&] { DealSteps_Click(*client, StepButton::Close); });
    EXPECT_FALSE(client->ui.Steps.visible);
}

// Only a seat's own action is a step: the messages that open a trick or hand a refused play
// back carry no cards either, and must not read as passes.
TEST_F(ExtrasTest, StepsRecordPlaysAndPassesButNotTurnOpenings) {
    struct {
        const char* what;
        Play play;
        std::vector<std::string> lines;
    } const cases[] = {
        {"a play", {.actor = 2, .next = 4, .cards = {Card(kClubs, 3)}}, {"1. 西风：♣3"}},
        {"a pass", {.actor = 4, .next = 8, .cards = {}}, {"1. 北风：过"}},
        {"the pass that closes the trick",
         {.actor = 4, .next = 0, .trick = 10, .cards = {}},
         {"1. 北风：过"}},
        {"the opening of a trick, the user named as actor",
         {.actor = 1, .next = 2, .trick = 1, .cards = {}},
         {}},
        {"an opening without a draw", {.actor = 1, .next = 1, .trick = 9, .cards = {}}, {}},
        {"a refused play handed back", {.actor = 1, .next = 1, .trick = 0, .cards = {}}, {}},
    };
    // Each case deals under a new id from 21 upward, so each starts a fresh history entry.
    std::uint32_t id = 20;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        DealStandardHand(++id);
        Receive(PlayPacket(k.play));
        // The three unrecorded messages all name bit 1 with no cards and a trick of 1, 9 or 0,
        // while north's empty plays, even with trick 10 and next 0, count as passes.
        EXPECT_EQ(S().history.deals.back().plays.size(), k.lines.size());
        client->RunEvent([&] { OpenDealSteps(*client); });
        EXPECT_EQ(client->ui.Steps.List1.lines, k.lines);
    }
}

TEST_F(ExtrasTest, StepsKeepABoundedNumberOfDeals) {
    // After kKeptDeals + 5 deals the five oldest, ids 1 to 5, are gone, and id 6 comes first.
    for (std::uint32_t id = 1; id <= kKeptDeals + 5; ++id) DealStandardHand(id);
    ASSERT_EQ(S().history.deals.size(), kKeptDeals);
    EXPECT_EQ(S().history.deals.front().dealId, 6u);
}

TEST_F(ExtrasTest, FourColourDeckSwapsTheCardsOnTheTableAtOnce) {
    DealStandardHand();
    // The user's 5♦ is slot 0 once sorted or not: find it by value.
    auto pictureOf = [&](rules::CardValue v) {
        for (int i = 0; i < S().seats[0].cardCount; ++i) {
            if (S().seats[0].hand[static_cast<std::size_t>(i)].cardValue == v) {
                return HandImage(i).picture;
            }
        }
        return -1;
    };
    const int diamondFive = pictureOf(Card(kDiamonds, 5));
    const int spadeFive = pictureOf(Card(kSpades, 5));
    // The switch acts on the cards already on the table and stores the choice.
    client->RunEvent([&] { SetFourColourDeck(*client, true); });
    // The diamond's picture moves by kFourColourOffset while the spade keeps its own.
    EXPECT_EQ(pictureOf(Card(kDiamonds, 5)), diamondFive + kFourColourOffset);
    EXPECT_EQ(pictureOf(Card(kSpades, 5)), spadeFive);
    EXPECT_EQ(platform.settings.stored.at("cards/fourColour"), "true");
    // Switching off restores the original picture.
    client->RunEvent([&] { SetFourColourDeck(*client, false); });
    EXPECT_EQ(pictureOf(Card(kDiamonds, 5)), diamondFive);
    EXPECT_EQ(platform.settings.stored.at("cards/fourColour"), "false");
}

TEST(UserSettings, HostileValuesLeaveTheDefaults) {
    const UserSettings defaults;
    // Only exact values are taken: "banana", "TRUE " with a different case and a trailing space, a
    // deeper key, an empty key, and a key and value of 100000 characters each all leave the
    // defaults.
    EXPECT_EQ(ParseUserSettings({}), defaults);
    EXPECT_EQ(ParseUserSettings({{"alert/turn", "banana"},
                                 {"cards/fourColour", "TRUE "},
                                 {"cards/fourColour/x", "true"},
                                 {"", ""},
                                 {std::string(100000, 'k'), std::string(100000, 'v')}}),
              defaults);
    // Chosen settings written out by UserSettingsValues parse back unchanged.
    const UserSettings chosen{.TurnAlert = false, .FourColourDeck = true};
    EXPECT_EQ(ParseUserSettings(UserSettingsValues(chosen)), chosen);
}

}  // namespace
}  // namespace pellora
