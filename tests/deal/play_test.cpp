/*
 * Tests how the client shows play packets after the fixture's standard deal: the cards laid in
 * front of the acting seat, wild-card frames, the fan of cards left, the pattern to beat, the turn
 * clock, the multiplier label, bomb bubbles and voices. PlayTest deals before each test, so every
 * seat starts with five cards. Bit turns a position into its seat bit, and Picture works out the
 * expected picture for a card as it lies on the table.
 */
#include <gtest/gtest.h>

#include "deal/deal.h"
#include "deal/deal_fixture.h"

namespace pellora {
namespace {

class PlayTest : public DealTest {
  protected:
    PlayTest() { DealStandardHand(); }

    static std::uint8_t Bit(int position) { return static_cast<std::uint8_t>(1 << position); }

    int Picture(rules::CardValue onTable) {
        const int code = rules::CardRank(onTable) + 16 * rules::BitIndex(onTable & 0x0F);
        return S().pictures.CardPictures[static_cast<std::size_t>(code)];
    }
};

// The user sits at seat 0, so seat bit 1 << p is position p.
TEST_F(PlayTest, APlayByEachOtherSeatLiesInFrontOfIt) {
    // 5♥ standing for a nine.
    const rules::CardValue nine = PlayedCard(kSpades, 9);
    const rules::CardValue wildNine = PlayedCard(kHearts, 5, 9);
    int frame = 0;
    // Positions 1 to 3 play the same pair in turn, each handing the turn to the next.
    for (int a = 1; a <= 3; ++a) {
        Play pl;
        pl.actor = Bit(a);
        pl.next = Bit((a + 1) % 4);
        pl.pattern = 2;
        pl.cards = {nine, wildNine};
        pl.left = 3;
        pl.multiplier = 12345;
        Receive(PlayPacket(pl));

        const SeatState& seat = S().seats[a];
        const auto& images = Main().cardImage[a];
        for (int k = 0; k < 2; ++k) {
            const ui::Image& image = images[static_cast<std::size_t>(k)];
            EXPECT_TRUE(image.visible) << a;
            EXPECT_EQ(image.picture, Picture(pl.cards[static_cast<std::size_t>(k)])) << a;
            // Cards start 90 * 0.61 = 54.9 right of the seat's play point and overlap by 0.22 of
            // the 80-wide table card, so the second lies at playLeft + 54.9 + 17.6.
            EXPECT_DOUBLE_EQ(image.left, seat.playLeft + 90 * (0.39 + 0.22) + 0.22 * 80 * k) << a;
            EXPECT_DOUBLE_EQ(image.top, seat.playTop) << a;
            EXPECT_DOUBLE_EQ(image.width, 80) << a;
        }
        // The wild substitute gets the next frame of the deal, over its card.
        const ui::Image& wildFrame = Main().imgZvkuang[static_cast<std::size_t>(frame)];
        EXPECT_TRUE(wildFrame.visible) << a;
        EXPECT_DOUBLE_EQ(wildFrame.left, images[1].left) << a;
        EXPECT_DOUBLE_EQ(wildFrame.top, seat.playTop) << a;
        // Frames are numbered across the deal, not per seat, so position a uses frame a − 1 here.
        ++frame;

        EXPECT_EQ(S().turn.toBeat.PatternToBeat, rules::PatternCode::Pair);
        EXPECT_EQ(S().turn.toBeat.CountToBeat, 2);
        EXPECT_EQ(S().turn.toBeat.CardsToBeat[0], 9 * 256 + kSpades);
        EXPECT_EQ(S().turn.toBeat.CardsToBeat[1], 9 * 256);
        // The count becomes the packet's left value, 3, and that seat's fan shows 262.
        EXPECT_EQ(seat.cardCount, 3);
        EXPECT_EQ(Main().shanImage[static_cast<std::size_t>(a - 1)].picture, 262);
        EXPECT_EQ(S().deal.NextTableImage[static_cast<std::size_t>(a - 1)], 2);
        EXPECT_EQ(S().deal.LastActor, a);
    }
    // Five digits set font size 9.
    EXPECT_EQ(Main().lblBeishu.caption, "12345");
    EXPECT_DOUBLE_EQ(Main().lblBeishu.fontSize, 9);
}

// Both singles come from position 2; the second takes image 1 and hides image 0.
TEST_F(PlayTest, TheNextPlayOfASeatReplacesItsPreviousOne) {
    Play first;
    first.actor = Bit(2);
    first.cards = {PlayedCard(kClubs, 6)};
    Receive(PlayPacket(first));
    Play second = first;
    second.cards = {PlayedCard(kClubs, 7)};
    Receive(PlayPacket(second));
    EXPECT_FALSE(Main().cardImage[2][0].visible);
    EXPECT_TRUE(Main().cardImage[2][1].visible);
    EXPECT_EQ(S().deal.PrevTablePlay[2][0], 0u);
    EXPECT_EQ(S().deal.PrevTablePlay[2][27], 1u);
    EXPECT_EQ(S().deal.TablePlay[2][0], 1u);
}

TEST_F(PlayTest, MultiplierLabelSizeByDigits) {
    struct Case {
        std::int32_t m;
        double size;
    };
    // Up to three digits give 18, four give 12, five give 9 and six give 7; beyond six
    // MultiplierFontSize returns 0 and the label keeps its last size.
    for (const Case& k : {Case{1, 18}, Case{999, 18}, Case{1000, 12}, Case{12345, 9},
                          Case{123456, 7}, Case{1234567, 0}}) {
        EXPECT_DOUBLE_EQ(MultiplierFontSize(k.m), k.size) << k.m;
    }
    Play pl;
    pl.actor = Bit(1);
    pl.cards = {PlayedCard(kClubs, 6)};
    pl.multiplier = 123456;
    Receive(PlayPacket(pl));
    EXPECT_DOUBLE_EQ(Main().lblBeishu.fontSize, 7);
    pl.multiplier = 1234567;  // more than six digits keep the size
    Receive(PlayPacket(pl));
    EXPECT_EQ(Main().lblBeishu.caption, "1234567");
    EXPECT_DOUBLE_EQ(Main().lblBeishu.fontSize, 7);
    Main().lblBeishu.caption = "untouched";
    // The caption is only rewritten when the multiplier changes.
    Receive(PlayPacket(pl));  // unchanged multiplier
    EXPECT_EQ(Main().lblBeishu.caption, "untouched");
}

// A deal has frames 0 to 4, handed out in order to wild cards.
TEST_F(PlayTest, OnlyFiveWildFramesExistInADeal) {
    auto wildPlay = [&](int a, int wilds) {
        Play pl;
        pl.actor = Bit(a);
        pl.pattern = 3;
        for (int i = 0; i < wilds; ++i) pl.cards.push_back(PlayedCard(kHearts, 5, 9));
        Receive(PlayPacket(pl));
    };
    // Two, two and one make five wild cards across positions 1 to 3.
    wildPlay(1, 2);
    wildPlay(2, 2);
    wildPlay(3, 1);  // the fifth wild card of the deal: frame 4
    EXPECT_TRUE(Main().imgZvkuang[4].visible);
    // WildFrames lists the frame numbers each position holds; position 3 holds frame 4.
    EXPECT_EQ(S().deal.WildFrames[3][0], 4);
    EXPECT_EQ(S().deal.WildFrameCount[3], 1);
    wildPlay(1, 1);  // the sixth gets none
    // Position 1's count stays at 2: the sixth wild card gets no frame.
    EXPECT_EQ(S().deal.WildFrameCount[1], 2);
    // Position 1's earlier frames went with its earlier play.
    EXPECT_FALSE(Main().imgZvkuang[0].visible);
    EXPECT_FALSE(Main().imgZvkuang[1].visible);
}

// Twelve clubs, 3 to 14, use table images 0..11 of position 1.
TEST_F(PlayTest, ASeatShowsAtMostThirteenTableImagesInADeal) {
    Play pl;
    pl.actor = Bit(1);
    pl.pattern = 3;
    for (int i = 0; i < 12; ++i)
        pl.cards.push_back(PlayedCard(kClubs, static_cast<std::uint8_t>(3 + i)));
    pl.left = 2;
    Receive(PlayPacket(pl));
    ASSERT_EQ(S().deal.NextTableImage[0], 12);
    Play more;
    more.actor = Bit(1);
    more.pattern = 2;
    more.cards = {PlayedCard(kHearts, 7), PlayedCard(kSpades, 7)};
    more.left = 0;
    // Of the pair that follows, only the first card gets the thirteenth image, number 12.
    Receive(PlayPacket(more));
    EXPECT_TRUE(Main().cardImage[1][12].visible);
    EXPECT_EQ(Main().cardImage[1][12].picture, Picture(more.cards[0]));
    // The rest of that play is not recorded.
    EXPECT_EQ(S().deal.NextTableImage[0], 12);
    // The count stays at the first play's 2, although the second packet says 0, and the client
    // keeps running.
    EXPECT_EQ(S().seats[1].cardCount, 2);
    EXPECT_FALSE(client->Ended());
}

TEST_F(PlayTest, APassHidesThePassersCardsAndMovesTheClock) {
    Play play;
    play.actor = Bit(2);
    play.next = Bit(3);
    play.pattern = 1;
    play.cards = {PlayedCard(kClubs, 6)};
    Receive(PlayPacket(play));
    ASSERT_TRUE(Main().cardImage[2][0].visible);
    Play pass;
    pass.actor = Bit(2);
    pass.next = Bit(3);
    pass.multiplier = 7;
    // The pass carries multiplier 7, yet the label keeps "1": a pass updates neither the label nor
    // the pattern to beat.
    Receive(PlayPacket(pass));
    EXPECT_FALSE(Main().cardImage[2][0].visible);
    EXPECT_EQ(S().turn.toBeat.PatternToBeat, rules::PatternCode::Single);  // no ShowPlay
    EXPECT_EQ(Main().lblBeishu.caption, "1");
    // The clock moves beside the next seat, position 3, on the right.
    EXPECT_DOUBLE_EQ(Main().Time_Img.left, 1024 - 1.2 * Main().Time_Img.width);
}

TEST_F(PlayTest, TheClockStandsBesideTheSeatWhoseTurnItIs) {
    const double w = Main().Time_Img.width;
    struct Case {
        int turn;
        double left;
        double top;
    };
    const Case cases[] = {
        {0, 800, 550}, {1, 0.2 * w, 210}, {2, 600, 100}, {3, 1024 - 1.2 * w, 210}};
    for (const Case& k : cases) {
        Play pl;
        // The actor is chosen to differ from the seat whose turn comes.
        pl.actor = Bit(k.turn == 1 ? 2 : 1);
        pl.next = Bit(k.turn);
        Receive(PlayPacket(pl));
        EXPECT_DOUBLE_EQ(Main().Time_Img.left, k.left) << k.turn;
        EXPECT_DOUBLE_EQ(Main().Time_Img.top, k.top) << k.turn;
        // The digits sit 48 right of the clock image and 5 below its top.
        EXPECT_DOUBLE_EQ(Main().Number.left, k.left + 48) << k.turn;
        EXPECT_DOUBLE_EQ(Main().Number.top, k.top + 5) << k.turn;
        EXPECT_TRUE(Main().Time_Img.visible);
        EXPECT_EQ(S().turn.MyTurn, k.turn == 0);
        // Each turn restarts the count at 10, in green, with TurnClockTask running.
        EXPECT_EQ(Main().Number.caption, "10");
        EXPECT_EQ(Main().Number.foreColor, kGreen);
        EXPECT_TRUE(S().tasks.TurnClockTask.enabled);
    }
    // Nobody's turn: the clock stays where it was but counts again.
    S().clock.ClockSeconds = 3;
    Play pl;
    pl.actor = Bit(1);
    pl.next = 0;
    Receive(PlayPacket(pl));
    EXPECT_DOUBLE_EQ(Main().Time_Img.left, 1024 - 1.2 * w);
    EXPECT_EQ(S().clock.ClockSeconds, 10);
}

TEST_F(PlayTest, TheUsersTurnOpens) {
    struct Case {
        std::uint8_t trick;
        bool buttons;
        bool mustLead;
        rules::PatternCode toBeat;
    };
    // Trick 0: the user follows, with pass shown and the six kept to beat. Tricks 1 and 9: the
    // user leads, with no pass and nothing to beat. Trick 10: no buttons and nothing to beat.
    const Case cases[] = {
        {0, true, false, rules::PatternCode::Single},
        {1, true, true, rules::PatternCode::None},
        {9, true, true, rules::PatternCode::None},
        {10, false, false, rules::PatternCode::None},
    };
    for (const Case& k : cases) {
        for (ui::Image& b : Main().Operation) b.visible = false;
        S().turn.hint.HintCount = 3;
        S().turn.hint.HintReady = true;
        Play pl;
        pl.actor = Bit(3);
        // A next value of 1 is the user's seat bit.
        pl.next = 1;
        pl.trick = k.trick;
        pl.pattern = 1;
        pl.cards = {PlayedCard(kClubs, 6)};
        Receive(PlayPacket(pl));
        EXPECT_TRUE(S().turn.MyTurn) << int(k.trick);
        EXPECT_TRUE(S().turn.TurnPending) << int(k.trick);
        EXPECT_TRUE(S().turn.PlayEnabled) << int(k.trick);
        EXPECT_EQ(S().turn.MustLead, k.mustLead) << int(k.trick);
        EXPECT_EQ(Main().Operation[0].visible, k.buttons) << int(k.trick);
        EXPECT_EQ(Main().Operation[1].visible, k.buttons) << int(k.trick);
        EXPECT_EQ(Main().Operation[2].visible, k.buttons && !k.mustLead) << int(k.trick);
        EXPECT_EQ(S().turn.toBeat.PatternToBeat, k.toBeat) << int(k.trick);
        if (k.buttons) {
            // Opening the buttons resets the hint count and readiness.
            EXPECT_EQ(S().turn.hint.HintCount, 0);
            EXPECT_FALSE(S().turn.hint.HintReady);
        }
    }
}

// Positions 1 and 2 leave cards on the table, one of them wild; position 3's new trick must clear
// all of them and the frame.
TEST_F(PlayTest, ANewTrickClearsEveryPlayFromTheTable) {
    Play pl;
    pl.actor = Bit(1);
    pl.cards = {PlayedCard(kClubs, 6), PlayedCard(kHearts, 5, 6)};
    Receive(PlayPacket(pl));
    pl.actor = Bit(2);
    pl.cards = {PlayedCard(kClubs, 7)};
    Receive(PlayPacket(pl));
    Play lead;
    lead.actor = Bit(3);
    lead.next = 1;
    lead.trick = 1;
    Receive(PlayPacket(lead));
    EXPECT_FALSE(Main().cardImage[1][0].visible);
    EXPECT_FALSE(Main().cardImage[1][1].visible);
    EXPECT_FALSE(Main().cardImage[2][0].visible);
    EXPECT_FALSE(Main().imgZvkuang[0].visible);
}

TEST_F(PlayTest, ABombShowsItsBubbleAndAnnouncesItWithAFollowUp) {
    S().sound.SoundOn = true;
    S().sound.EffectsOn = true;
    S().players[3].voiceCode1 = "a";
    S().players[3].voiceCode2 = "b";
    S().players[3].gender = 1;
    Play pl;
    pl.actor = Bit(3);
    pl.next = Bit(0);
    // Pattern 11 with four eights: a hard bomb from position 3, the right-hand seat.
    pl.pattern = 11;
    pl.cards = {PlayedCard(kClubs, 8), PlayedCard(kHearts, 8), PlayedCard(kSpades, 8),
                PlayedCard(kDiamonds, 8)};
    const std::uint64_t before = platform.clock.now;
    Receive(PlayPacket(pl));
    // Showing the bubble holds the platform clock back by at least 300.
    EXPECT_GE(platform.clock.now - before, 300u);  // the bubble's pause
    EXPECT_EQ(Main().Speak[3].picture, kBombBubbleRight);
    EXPECT_TRUE(Main().Speak[3].visible);
    const std::string voices = S().sound.VoiceFolder;
    // The bomb voice comes from the voice folder and is named by the seat's voice codes and gender
    // set above.
    EXPECT_EQ(PlayedSounds(), std::vector<std::string>{voices + "vab1004.wav"});
    EXPECT_TRUE(Main().TimerMusic.enabled);
    const std::string followUp = S().sound.FollowUpSoundPath;
    // The follow-up is one of two sounds, so either is accepted.
    EXPECT_TRUE(followUp == voices + "sys060.wav" || followUp == voices + "sys040.wav") << followUp;
    // With TimerBong stopped, advancing 500 plays the follow-up and turns TimerMusic off.
    Main().TimerBong.Disable();
    platform.Advance(*client, 500);
    EXPECT_EQ(PlayedSounds().back(), followUp);
    EXPECT_FALSE(Main().TimerMusic.enabled);

    // A soft bomb by position 1 shows the left bubble; a rocket always follows with sys060.
    pl.actor = Bit(1);
    pl.pattern = 12;
    // Pattern 12 with jokers 16 and 17 is a rocket; it moves the bubble from position 3 to
    // position 1.
    pl.cards = {PlayedCard(0, 16), PlayedCard(0, 17)};
    Receive(PlayPacket(pl));
    EXPECT_EQ(Main().Speak[1].picture, kBombBubbleLeft);
    EXPECT_FALSE(Main().Speak[3].visible);
    EXPECT_EQ(S().sound.FollowUpSoundPath, voices + "sys060.wav");
}

TEST_F(PlayTest, EffectsOffSilencesPlaysButKeepsTheBubble) {
    S().sound.SoundOn = true;
    S().sound.EffectsOn = false;
    Play pl;
    pl.actor = Bit(2);
    // Pattern 10 with a wild eight: with effects off no sound plays and TimerMusic stays off, but
    // the bubble still shows.
    pl.pattern = 10;
    pl.cards = {PlayedCard(kClubs, 8), PlayedCard(kHearts, 8), PlayedCard(kSpades, 8),
                PlayedCard(kHearts, 3, 8)};
    Receive(PlayPacket(pl));
    EXPECT_TRUE(PlayedSounds().empty());
    EXPECT_FALSE(Main().TimerMusic.enabled);
    EXPECT_EQ(Main().Speak[2].picture, kBombBubbleLeft);

    S().sound.EffectsOn = true;
    pl.pattern = 1;
    pl.cards = {PlayedCard(kClubs, 9)};
    Receive(PlayPacket(pl));
    // A single nine plays sys070 once effects are back on.
    EXPECT_EQ(PlayedSounds(), std::vector<std::string>{S().sound.VoiceFolder + "sys070.wav"});
    EXPECT_FALSE(Main().Speak[2].visible);  // bubbles go with the next play
}

TEST_F(PlayTest, TheUsersOwnPlayPacketOnlyAnnouncesAndUpdatesTheMultiplier) {
    S().sound.EffectsOn = true;
    S().turn.toBeat.PatternToBeat = rules::PatternCode::Pair;
    Play pl;
    pl.actor = Bit(0);
    pl.next = Bit(1);
    pl.trick = 9;
    pl.pattern = 1;
    pl.cards = {PlayedCard(kClubs, 9)};
    pl.multiplier = 4;
    // The user's own packet clears the pattern to beat to None, sets the label to 4 and plays one
    // sound.
    Receive(PlayPacket(pl));
    EXPECT_EQ(S().turn.toBeat.PatternToBeat, rules::PatternCode::None);
    EXPECT_EQ(Main().lblBeishu.caption, "4");
    EXPECT_EQ(PlayedSounds().size(), 1u);
    // The hand code has already moved the user's cards; nothing is laid out again here.
    EXPECT_EQ(S().deal.TablePlay[0][27], 0u);
    EXPECT_EQ(S().seats[0].cardCount, 5);
}

}  // namespace
}  // namespace pellora
