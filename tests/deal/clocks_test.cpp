/*
 * Runs the turn clock and the ready countdown through simulated ticks on dealt hands and checks
 * what the client sends when time runs out. The fixture deals a standard hand and lets another
 * seat hand the turn to the user. Outgoing packets of type 7 are plays and type 16 ready requests.
 * Their bytes carry the sender at 6, the action at 15, the card count at 17 and the pattern at 18,
 * with the wild rank in the high nibble of 40. The cases cover the display and warning sounds,
 * automatic plays and passes, windows left open, other seats' time-outs, repeated time-outs and
 * the ready request.
 */
#include <gtest/gtest.h>

#include "deal/deal.h"
#include "deal/deal_fixture.h"
#include "hand/play.h"

namespace pellora {
namespace {

// The tests count 20 ticks per second, so Seconds(n) pumps n times that.
constexpr int kTicksPerSecond = 20;

class ClockTest : public DealTest {
  protected:
    ClockTest() { DealStandardHand(); }

    // Another seat's single was played; now it is the user's turn.
    void UsersTurnAfter(std::uint8_t trick, std::vector<rules::CardValue> onTable) {
        // Seat bit 8 plays a single and seat bit 1, the user, is next. In the cases, a trick value
        // of 1 goes with an empty table (leading) and 0 with following.
        Play pl;
        pl.actor = 8;
        pl.next = 1;
        pl.trick = trick;
        pl.pattern = 1;
        pl.cards = std::move(onTable);
        Receive(PlayPacket(pl));
    }

    void Seconds(int n) { Pump(n * kTicksPerSecond); }

    std::vector<Packet> Plays() { return SentOfType(7); }
};

// The display shows 9 down to 1 after successive seconds. 9 to 6 are green, while 5 to 1 are red
// and each sounds the warning.
TEST_F(ClockTest, TheTurnClockCountsGreenThenRed) {
    S().sound.SoundOn = true;
    UsersTurnAfter(0, {PlayedCard(kClubs, 8)});
    platform.sound.events.clear();
    for (int shown = 9; shown >= 1; --shown) {
        Seconds(1);
        EXPECT_EQ(Main().Number.caption, std::to_string(shown));
        EXPECT_EQ(Main().Number.foreColor, shown < 6 ? kRed : kGreen) << shown;
    }
    // Five warning ticks: 5, 4, 3, 2, 1.
    EXPECT_EQ(PlayedSounds(), std::vector<std::string>(5, S().sound.SoundTable[6]));
    EXPECT_TRUE(Main().Time_Img.visible);
}

// Each case redeals, waits 10 seconds plus 2 ticks and expects exactly one play with byte 6 = 1.
// Leading plays a pair (count 2, pattern 2) and following an 8 plays one card. After a ten nothing
// follows, so the user passes. IdleActions is not reset between cases, so it reads 1, 2, 3,
// matching &k - cases + 1.
TEST_F(ClockTest, TimeOutPlaysForTheUser) {
    struct Case {
        const char* what;
        std::uint8_t trick;
        std::vector<rules::CardValue> onTable;
        std::uint8_t action;  // 2 play, 1 pass
        std::uint8_t count;
        std::uint8_t pattern;
    };
    const Case cases[] = {
        {"leading plays the lowest group", 1, {}, 2, 2, 2},
        {"following plays the first candidate", 0, {PlayedCard(kClubs, 8)}, 2, 1, 1},
        {"nothing follows a ten: pass", 0, {PlayedCard(kClubs, 10)}, 1, 0, 0},
    };
    for (const Case& k : cases) {
        DealStandardHand();
        platform.socket.sent.clear();
        UsersTurnAfter(k.trick, k.onTable);
        Seconds(10);
        Pump(2);
        const auto plays = Plays();
        ASSERT_EQ(plays.size(), 1u) << k.what;
        EXPECT_EQ(plays[0][6], 1) << k.what;
        EXPECT_EQ(plays[0][15], k.action) << k.what;
        if (k.action == 2) {
            EXPECT_EQ(plays[0][17], k.count) << k.what;
            EXPECT_EQ(plays[0][18], k.pattern) << k.what;
        }
        EXPECT_FALSE(S().turn.TurnPending) << k.what;
        EXPECT_FALSE(Main().Time_Img.visible) << k.what;
        EXPECT_FALSE(Main().Number.visible) << k.what;
        EXPECT_FALSE(S().tasks.TurnClockTask.enabled) << k.what;
        EXPECT_EQ(S().clock.ClockSeconds, S().clock.ClockReset) << k.what;
        EXPECT_EQ(S().turn.IdleActions, &k - cases + 1) << k.what;
        // The clock does not restart on its own.
        Seconds(3);
        EXPECT_EQ(Plays().size(), 1u) << k.what;
    }
}

// Against a three-card run the hand holds 5, 6 and a wild joker. The automatic play takes the
// classification's last reading: three cards as pattern 3, with that reading's wild rank in byte
// 40, and no choice window appears.
TEST_F(ClockTest, TheLastReadingIsChosenWhenWildCardsAllowSeveral) {
    // 5, 6 and a wild joker beat the run 3-4-5 as 4-5-6 or as 5-6-7.
    Receive(NewDealPacket({Card(kDiamonds, 5), rules::MakeCardValue(0, 16, true), Card(kClubs, 6),
                           Card(kHearts, 12), Card(kClubs, 13)}));
    Play pl;
    pl.actor = 8;
    pl.next = 1;
    pl.pattern = 3;
    pl.cards = {PlayedCard(kClubs, 3), PlayedCard(kHearts, 4), PlayedCard(kSpades, 5)};
    Receive(PlayPacket(pl));
    Seconds(10);
    Pump(2);
    const auto plays = Plays();
    ASSERT_EQ(plays.size(), 1u);
    const auto& readings = S().turn.classification;
    ASSERT_GT(readings.InterpretationCount, 1);
    const auto& last =
        readings.Interpretations[static_cast<std::size_t>(readings.InterpretationCount - 1)];
    EXPECT_EQ(plays[0][15], 2);
    EXPECT_EQ(plays[0][17], 3);
    EXPECT_EQ(plays[0][18], 3);
    EXPECT_EQ(plays[0][40] >> 4, rules::WildRank(last, 0));
    EXPECT_FALSE(client->ui.frmSelect.visible);
}

// The user acted before the time ran out: raised cards and pressed play, which opened the
// choice window or the rule notice. The time-out answers what the user left open, and never
// leaves the table disabled behind a window.
TEST_F(ClockTest, TimeOutAnswersTheWindowTheUserLeftOpen) {
    const rules::CardValue wild = rules::MakeCardValue(0, 16, true);
    struct Case {
        const char* what;
        std::vector<rules::CardValue> hand;
        std::uint8_t trick;
        std::uint8_t pattern;
        std::vector<rules::CardValue> onTable;
        std::vector<rules::CardValue> raised;
        bool choiceOpen;      // pressing play opened the choice window
        std::uint8_t action;  // 2 play, 1 pass
        std::uint8_t count;
    };
    const Case cases[] = {
        // The hint would follow with the natural 4-5-6; the user chose 6, 7 and the wild card.
        {"following a run, the choice window open",
         {Card(kDiamonds, 4), Card(kDiamonds, 5), Card(kClubs, 6), Card(kClubs, 7), wild},
         0,
         3,
         {PlayedCard(kClubs, 3), PlayedCard(kHearts, 4), PlayedCard(kSpades, 5)},
         {Card(kClubs, 6), Card(kClubs, 7), wild},
         true,
         2,
         3},
        {"leading, the choice window open",
         {Card(kDiamonds, 7), Card(kClubs, 8), wild, Card(kHearts, 12), Card(kClubs, 13)},
         1,
         0,
         {},
         {Card(kDiamonds, 7), Card(kClubs, 8), wild},
         true,
         2,
         3},
        {"nothing follows, the rule notice up: a pass that closes it",
         {Card(kDiamonds, 5), Card(kSpades, 14), Card(0, 17), Card(kSpades, 5), Card(kHearts, 9)},
         0,
         1,
         {PlayedCard(kClubs, 10)},
         {Card(kDiamonds, 5)},
         false,
         1,
         0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Only five cards are dealt, so seat 0's card count bounds the slot search below.
        Receive(NewDealPacket({k.hand[0], k.hand[1], k.hand[2], k.hand[3], k.hand[4]}));
        platform.socket.sent.clear();
        Play pl;
        pl.actor = 8;
        pl.next = 1;
        pl.trick = k.trick;
        pl.pattern = k.pattern;
        pl.cards = k.onTable;
        Receive(PlayPacket(pl));
        // Each chosen value is raised by clicking every image that holds it, and then the play
        // button is pressed. Exactly one of frmSelect and ChuPai must be showing, and nothing is
        // sent before the time-out.
        for (rules::CardValue v : k.raised) {
            for (int slot = 0; slot < S().seats[0].cardCount; ++slot) {
                if (S().seats[0].hand[slot].cardValue != v) continue;
                client->RunEvent([&] {
                    cardImage0_MouseDown(*client, S().seats[0].hand[slot].imageIndex, kLeftButton);
                });
            }
        }
        client->RunEvent([&] { Operation_Click(*client, 0); });
        ASSERT_EQ(client->ui.frmSelect.visible, k.choiceOpen);
        ASSERT_EQ(client->ui.ChuPai.visible, !k.choiceOpen);
        ASSERT_TRUE(Plays().empty());

        Seconds(10);
        Pump(2);
        const auto plays = Plays();
        ASSERT_EQ(plays.size(), 1u);
        EXPECT_EQ(plays[0][15], k.action);
        EXPECT_EQ(plays[0][17], k.count);
        if (k.choiceOpen) {
            // The user's cards in the window's last reading.
            const auto& readings = S().turn.classification;
            const auto& last =
                readings
                    .Interpretations[static_cast<std::size_t>(readings.InterpretationCount - 1)];
            EXPECT_EQ(plays[0][16], 1) << "the wild card the user raised";
            EXPECT_EQ(plays[0][18], last[rules::kPatternColumn]);
            EXPECT_EQ(plays[0][40] >> 4, rules::WildRank(last, 0));
        }
        // Whatever the user left open is closed, the main form is enabled and ChuPai is hidden.
        EXPECT_FALSE(client->ui.frmSelect.visible);
        EXPECT_TRUE(Main().enabled);
        EXPECT_FALSE(client->ui.ChuPai.visible);
    }
}

// Seat bit 2 plays and seat bit 4 is next, so this time-out is not the user's. After 11 seconds
// nothing has been sent, the three buttons and the clock image are hidden, the clock is back at 10
// and IdleActions stays 0.
TEST_F(ClockTest, TimeOutOnAnotherSeatsTurnOnlyHidesTheButtonsAndTheClock) {
    Play pl;
    pl.actor = 2;
    pl.next = 4;
    pl.cards = {PlayedCard(kClubs, 8)};
    Receive(PlayPacket(pl));
    for (int b = 0; b < 3; ++b) Main().Operation[b].visible = true;
    Seconds(11);
    EXPECT_TRUE(Plays().empty());
    for (int b = 0; b < 3; ++b) EXPECT_FALSE(Main().Operation[b].visible);
    EXPECT_FALSE(Main().Time_Img.visible);
    EXPECT_EQ(S().clock.ClockSeconds, 10);
    EXPECT_EQ(S().turn.IdleActions, 0);
}

// Each case lets two leads time out. With a limit of 2 the form ends minimized and ClockReset
// becomes 0. A limit of 0 never minimizes. With BossKeyHidden already set, the time-outs are not
// counted and nothing is pressed.
TEST_F(ClockTest, RepeatedTimeOutsPressTheBossKey) {
    struct Case {
        std::int16_t limit;
        bool hiddenAlready;
        bool pressed;
    };
    for (const Case& k : {Case{2, false, true}, Case{0, false, false}, Case{2, true, false}}) {
        S().seating.TimeoutLimit = k.limit;
        S().turn.IdleActions = 0;
        S().turn.BossKeyHidden = k.hiddenAlready;
        S().clock.ClockReset = 10;
        Main().state = ui::WindowState::Normal;
        for (int round = 0; round < 2; ++round) {
            DealStandardHand();
            UsersTurnAfter(1, {});
            Seconds(10);
        }
        EXPECT_EQ(Main().state == ui::WindowState::Minimized, k.pressed) << k.limit;
        EXPECT_EQ(S().turn.IdleActions, k.hiddenAlready ? 0 : 2) << k.limit;
        if (k.pressed) {
            EXPECT_EQ(S().clock.ClockReset, 0);
        }
    }
}

// Starting from 3, three seconds show 0 without sending. One more second plus a tick sends the
// single ready request (byte 6 = 1, byte 15 = 1). It also stops the countdown, sets the reset,
// shuffle and button state, and turns the pending seat change into a running one. Five more
// seconds add no second request.
TEST_F(ClockTest, TheReadyCountdownSendsOneReadyRequest) {
    S().seating.TableReset = false;
    S().tasks.ReadyClockTask.Start();
    S().clock.ClockSeconds = 3;
    S().seating.SeatChangePending = true;
    S().seating.SeatChangeAllowed = true;
    Main().TimerShuffle.Disable();
    Seconds(3);
    EXPECT_EQ(Main().Number.caption, "0");
    EXPECT_TRUE(SentOfType(16).empty());
    Seconds(1);
    Pump(1);
    auto ready = SentOfType(16);
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready[0][6], 1);
    EXPECT_EQ(ready[0][15], 1);
    EXPECT_FALSE(S().tasks.ReadyClockTask.enabled);
    EXPECT_FALSE(Main().Number.visible);
    EXPECT_TRUE(S().seating.TableReset);
    EXPECT_TRUE(S().seating.ButtonFlags[2]);
    EXPECT_TRUE(Main().LblShuffle.visible);
    EXPECT_TRUE(Main().TimerShuffle.enabled);
    EXPECT_FALSE(S().seating.SeatChangePending);
    EXPECT_TRUE(S().seating.SeatChangeRunning);
    Seconds(5);
    EXPECT_EQ(SentOfType(16).size(), 1u);
}

// Starting at 0 seconds on a table that is already reset, two seconds bring one ready request.
// Seat 2's three cards show that the table is not cleared again.
TEST_F(ClockTest, AReadyTimeOutOnAClearedTableStillSendsTheReadyRequest) {
    // The table was cleared when the fourth player sat down; the user has not pressed ready.
    S().seating.TableReset = true;
    S().seats[2].cardCount = 3;
    S().tasks.ReadyClockTask.Start();
    S().clock.ClockSeconds = 0;
    Seconds(2);
    EXPECT_EQ(SentOfType(16).size(), 1u);
    EXPECT_EQ(S().seats[2].cardCount, 3);  // not cleared a second time
    EXPECT_FALSE(S().tasks.ReadyClockTask.enabled);
    EXPECT_FALSE(Main().Time_Img.visible);
}

}  // namespace
}  // namespace pellora
