/*
 * Tests the deal engine and its wire forms without a server. The areas covered are the two-deck
 * deck and its seeded shuffle, the opening deal, play requests built by testing::BuildPlayRequest
 * and read back by DecodePlayRequest, CheckPlay's verdicts, whole deals played out by the hint,
 * and the settlement arithmetic, levels and packets. Reading turns raised cards into the
 * PlayChoice a client would send by picking one classification, and PlayOut drives a DealState
 * with ChooseBotPlay; several tests share both. Packet checks read fixed byte offsets, so they
 * must move with the packet layouts.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "game/bot.h"
#include "game/deal.h"
#include "game/settlement.h"
#include "game/protocol.h"
#include "testing/protocol_client.h"
#include "wire/gbk.h"

namespace pellora::server {
namespace {

using rules::MakeCardValue;
using testing::BuildPlayRequest;

constexpr std::uint8_t D = 1, C = 2, H = 4, S = 8;

// The same helpers as the bot tests: a natural card from a suit mask, rank and tag, and a joker
// with suit 0.
CardValue Card(std::uint8_t suit, int rank, std::uint8_t tag) {
    return MakeCardValue(suit, static_cast<std::uint8_t>(rank), false, tag);
}
CardValue Joker(int rank, std::uint8_t tag) {
    return MakeCardValue(0, static_cast<std::uint8_t>(rank), true, tag);
}

// A reading of the raised cards as the client would send it: `readingIndex` of the
// classification while leading (or following `table`).
PlayChoice Reading(const std::vector<CardValue>& hand, std::vector<CardValue> raised,
                   const rules::PlayToBeat& table, int readingIndex) {
    // Wild cards move behind the natural ones before classifying, and each group keeps its order.
    std::stable_partition(raised.begin(), raised.end(),
                          [](CardValue c) { return !rules::IsWild(c); });
    rules::Classification c;
    // ClassifyCards must find the raised cards playable, and the requested reading must exist
    // among its interpretations.
    EXPECT_NE(rules::ClassifyCards(c, table.PatternToBeat, raised, static_cast<int>(hand.size())),
              0);
    EXPECT_LT(readingIndex, c.InterpretationCount);
    // AssignPositions turns the chosen interpretation into the choice's cards, ranks and
    // substitutes.
    return AssignPositions(raised, c.Interpretations[static_cast<std::size_t>(readingIndex)]);
}

// 104 natural cards, eight of each rank from 3 to 15, plus two of rank 16 and two of rank 17 make
// 108; exactly four cards count as wild.
TEST(DeckTest, TwoDecksWithFourWildJokers) {
    const auto deck = MakeDeck();
    ASSERT_EQ(deck.size(), 108u);
    std::map<int, int> byRank;
    int wild = 0;
    for (CardValue c : deck) {
        ++byRank[rules::CardRank(c)];
        if (rules::IsWild(c)) ++wild;
    }
    EXPECT_EQ(wild, 4);
    for (int r = 3; r <= 15; ++r) EXPECT_EQ(byRank[r], 8) << r;
    EXPECT_EQ(byRank[16], 2);
    EXPECT_EQ(byRank[17], 2);
}

// The same three arguments always give the same deck, and changing any one of them gives a
// different deck.
TEST(DeckTest, ShuffleDependsOnSeedTableAndDealOnly) {
    EXPECT_EQ(ShuffledDeck(5, 1, 0), ShuffledDeck(5, 1, 0));
    EXPECT_NE(ShuffledDeck(5, 1, 0), ShuffledDeck(5, 1, 1));
    EXPECT_NE(ShuffledDeck(5, 1, 0), ShuffledDeck(5, 2, 0));
    EXPECT_NE(ShuffledDeck(5, 1, 0), ShuffledDeck(6, 1, 0));
}

// Deal 9 with dealer 2: the dealer holds six cards because the opening draw has already gone to
// it, yet Draws() still counts 0, and the stock is one card short of kStockCards.
TEST(DealTest, FiveEachDealerSixAndTagsUniqueInEachHand) {
    DealState deal(9, 2, ShuffledDeck(1, 1, 0));
    for (int seat = 0; seat < kSeats; ++seat) {
        EXPECT_EQ(deal.Hand(seat).size(), seat == 2 ? 6u : 5u);
        std::set<int> tags;
        for (CardValue c : deal.Hand(seat)) tags.insert(rules::CardTag(c));
        EXPECT_EQ(tags.size(), deal.Hand(seat).size());
    }
    EXPECT_EQ(deal.DeckCount(), kStockCards - 1);
    EXPECT_EQ(deal.Turn(), 2);
    EXPECT_TRUE(deal.MustLead());
    EXPECT_EQ(deal.OpeningDraw().seat, 2);
    EXPECT_EQ(deal.Draws(), 0);
}

// Each case picks raised cards and a reading, sends them through BuildPlayRequest and
// DecodePlayRequest against the same hand, and must get the same cards, ranks and substitutes
// back, still legal as a lead.
TEST(PlayRequestTest, WireRoundTripKeepsCardsAndWildReadings) {
    const std::vector<CardValue> hand = {Joker(17, 0),  Joker(16, 1),  Card(S, 9, 2),
                                         Card(H, 8, 3), Card(D, 8, 4), Card(C, 5, 5)};
    const rules::PlayToBeat lead;
    const struct {
        const char* what;
        std::vector<CardValue> raised;
        int reading;
        PatternCode pattern;
    } cases[] = {
        {"pair with a wild card", {hand[5], hand[1]}, 0, PatternCode::Pair},
        {"straight, lower reading", {hand[2], hand[3], hand[0]}, 0, PatternCode::Straight},
        {"straight, upper reading", {hand[2], hand[3], hand[0]}, 1, PatternCode::Straight},
        {"rocket", {hand[0], hand[1]}, 0, PatternCode::Rocket},
        {"natural pair", {hand[3], hand[4]}, 0, PatternCode::Pair},
        {"soft bomb", {hand[3], hand[4], hand[0], hand[1]}, 0, PatternCode::SoftBomb},
    };
    for (const auto& c : cases) {
        const PlayChoice sent = Reading(hand, c.raised, lead, c.reading);
        ASSERT_EQ(sent.pattern, c.pattern) << c.what;
        const auto decoded = DecodePlayRequest(BuildPlayRequest(1, sent), hand);
        ASSERT_TRUE(decoded) << c.what;
        EXPECT_EQ(decoded->cards, sent.cards) << c.what;
        EXPECT_EQ(decoded->ranks, sent.ranks) << c.what;
        EXPECT_EQ(decoded->substitute, sent.substitute) << c.what;
        EXPECT_EQ(CheckPlay(hand, lead, *decoded), PlayError::None) << c.what;
    }
}

// Each variant changes a single byte of a request that decodes correctly, and every variant must
// be refused.
TEST(PlayRequestTest, UnreadableRequestsAreRefused) {
    const std::vector<CardValue> hand = {Joker(17, 0), Card(S, 9, 2), Card(H, 8, 3)};
    const PlayChoice pair = Reading(hand, {hand[2], hand[0]}, {}, 0);
    const Packet good = BuildPlayRequest(1, pair);
    ASSERT_TRUE(DecodePlayRequest(good, hand));

    Packet unknownTag = good;
    unknownTag[20] = 9;
    Packet twice = good;
    twice[21] = twice[20];
    Packet tooMany = good;
    tooMany[17] = 4;
    Packet strayEntry = good;
    strayEntry[43] = 2;  // names the natural nine as a wild card
    Packet noCards = good;
    noCards[17] = 0;
    for (const Packet* p : {&unknownTag, &twice, &tooMany, &strayEntry, &noCards}) {
        EXPECT_FALSE(DecodePlayRequest(*p, hand));
    }
}

// Against a pair of sevens, the joker with an eight makes a pair that beats it, while the natural
// nines are refused as not beating it.
TEST(CheckPlayTest, LegalityFollowsTheSharedRules) {
    const std::vector<CardValue> hand = {Joker(16, 0), Card(S, 9, 1), Card(H, 9, 2), Card(H, 8, 3),
                                         Card(D, 3, 4)};
    rules::PlayToBeat pairOfSevens;
    pairOfSevens.PatternToBeat = PatternCode::Pair;
    pairOfSevens.CountToBeat = 2;
    pairOfSevens.CardsToBeat[0] = rules::TableCardEntry(7, 1);
    pairOfSevens.CardsToBeat[1] = rules::TableCardEntry(7, 2);

    PlayChoice eights = Reading(hand, {hand[3], hand[0]}, pairOfSevens, 0);
    EXPECT_EQ(CheckPlay(hand, pairOfSevens, eights), PlayError::None);
    PlayChoice nines = Reading(hand, {hand[1], hand[2]}, pairOfSevens, 0);
    EXPECT_EQ(CheckPlay(hand, pairOfSevens, nines), PlayError::DoesNotBeat);

    // Each case below starts from a valid choice and breaks one part of it, so each expects its
    // own error.
    PlayChoice claimedPair = nines;
    claimedPair.cards = {hand[3], hand[4]};  // 3 and 8 are no pair
    claimedPair.ranks = {3, 8};
    EXPECT_EQ(CheckPlay(hand, {}, claimedPair), PlayError::NoPattern);

    PlayChoice wrongReading = eights;
    wrongReading.ranks = {9, 9};  // the wild card cannot make 8 a nine
    EXPECT_EQ(CheckPlay(hand, pairOfSevens, wrongReading), PlayError::NoPattern);

    PlayChoice notHeld = eights;
    notHeld.cards[0] = Card(C, 8, 3);
    EXPECT_EQ(CheckPlay(hand, pairOfSevens, notHeld), PlayError::NotInHand);

    // A lone wild card is a single only as the very last card.
    PlayChoice lone = AssignPositions({hand[0]}, [] {
        rules::InterpretationRow row{};
        row[0] = 1;
        row[1] = 3;
        row[5] = 3;
        return row;
    }());
    EXPECT_EQ(CheckPlay(hand, {}, lone), PlayError::NoPattern);
    EXPECT_EQ(CheckPlay({hand[0]}, {}, lone), PlayError::None);
}

// Plays a whole deal with the bots' choices; returns false if any choice was refused.
bool PlayOut(DealState& deal, int* actions) {
    // The 2000-action cap stops a deal that never finishes; the function then returns deal.Over(),
    // which is false.
    for (*actions = 0; !deal.Over() && *actions < 2000; ++*actions) {
        const int seat = deal.Turn();
        const auto choice = ChooseBotPlay(deal.Hand(seat), deal.Table());
        const ActionResult r = choice ? deal.Play(seat, *choice) : deal.Pass(seat);
        if (r.error != PlayError::None) return false;
    }
    return deal.Over();
}

// 200 seeded deals played by the hint must each end with the winner's hand empty. The multiplier
// must be 2 for each soft bomb times 4 for each hard bomb or rocket: one soft bomb and one rocket
// give 2 × 4 = 8.
TEST(DealTest, BotsFinishEveryDealAndCardsAreConserved) {
    int bombs = 0;
    int draws = 0;
    for (std::uint32_t serial = 0; serial < 200; ++serial) {
        DealState deal(serial, static_cast<int>(serial % 4), ShuffledDeck(77, 3, serial));
        int actions = 0;
        ASSERT_TRUE(PlayOut(deal, &actions)) << "deal " << serial << " after " << actions;
        EXPECT_TRUE(deal.Hand(deal.Winner()).empty());
        bombs += deal.SoftBombs() + deal.HardBombs() + deal.Rockets();
        draws += deal.Draws();
        EXPECT_EQ(deal.Multiplier(),
                  (1ull << deal.SoftBombs()) * (1ull << (2 * (deal.HardBombs() + deal.Rockets()))));
    }
    // Bombs and draws must both turn up somewhere in the 200 deals.
    EXPECT_GT(bombs, 0);
    EXPECT_GT(draws, 0);
}

// Seat 0 leads, and its own pass is then refused. After seats 1 to 3 pass, the trick ends, seat 0
// draws one card from the stock and must lead again, so its pass is refused. Its hand ends at the
// starting size minus the cards played plus 1.
TEST(DealTest, PassesEndTheTrickAndTheLastPlayerDrawsAndLeads) {
    DealState deal(1, 0, ShuffledDeck(3, 1, 0));
    const auto lead = ChooseBotPlay(deal.Hand(0), deal.Table());
    ASSERT_TRUE(lead);
    const std::size_t before = deal.Hand(0).size();
    ASSERT_EQ(deal.Play(0, *lead).error, PlayError::None);
    EXPECT_EQ(deal.Pass(0).error, PlayError::NotYourTurn);
    ASSERT_EQ(deal.Pass(1).error, PlayError::None);
    ASSERT_EQ(deal.Pass(2).error, PlayError::None);
    const int deck = deal.DeckCount();
    const ActionResult end = deal.Pass(3);
    ASSERT_TRUE(end.trickEnded);
    ASSERT_TRUE(end.draw);
    EXPECT_EQ(end.draw->seat, 0);
    EXPECT_EQ(deal.DeckCount(), deck - 1);
    EXPECT_EQ(deal.Hand(0).size(), before - lead->cards.size() + 1);
    EXPECT_EQ(deal.Turn(), 0);
    EXPECT_TRUE(deal.MustLead());
    EXPECT_EQ(deal.Pass(0).error, PlayError::MustLead);
}

// The cases fit stake × cards left × multiplier, doubled for spring and doubled again for each two
// left. For example, two twos give 10 × 3 × 2 × 2 = 120, the fifth case gives 10 × 5 × 8 × 2 × 2 =
// 1600, and no cards left owes 0.
TEST(SettlementTest, LoserAmountFactors) {
    const struct {
        std::uint64_t stake;
        int cards;
        std::uint64_t multiplier;
        bool spring;
        int twos;
        std::uint64_t expected;
    } cases[] = {
        {10, 3, 1, false, 0, 30},  {10, 3, 2, false, 0, 60},  {10, 3, 1, true, 0, 60},
        {10, 3, 1, false, 2, 120}, {10, 5, 8, true, 1, 1600}, {10, 0, 4, false, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LoserAmount(c.stake, c.cards, c.multiplier, c.spring, c.twos), c.expected);
    }
    EXPECT_GT(LoserAmount(1ull << 40, 14, kMultiplierCap, true, 8), 0u);  // saturates, no wrap
}

// Seat 0 holds only 5 gold, so if it loses it pays at most 5. Each loser pays min(total, gold);
// the winner's final is the sum of what was paid, and its total is the sum owed.
TEST(SettlementTest, WinnerGetsWhatLosersCouldPayAndGoldStaysAtLeastZero) {
    DealState deal(1, 0, ShuffledDeck(11, 1, 0));
    int actions = 0;
    ASSERT_TRUE(PlayOut(deal, &actions));
    const std::array<std::uint64_t, kSeats> gold = {5, 100000, 100000, 100000};
    const auto scores = Settle(deal, 10, gold);
    std::uint64_t paid = 0;
    std::uint64_t owed = 0;
    for (const SeatScore& s : scores) {
        if (s.won) continue;
        EXPECT_EQ(s.total, LoserAmount(10, s.cardsLeft, deal.Multiplier(), s.spring, s.twosLeft));
        EXPECT_EQ(s.final, std::min(s.total, gold[static_cast<std::size_t>(s.seat)]));
        EXPECT_EQ(s.goldAfter, gold[static_cast<std::size_t>(s.seat)] - s.final);
        paid += s.final;
        owed += s.total;
    }
    const SeatScore& w = scores[static_cast<std::size_t>(deal.Winner())];
    EXPECT_EQ(w.final, paid);
    EXPECT_EQ(w.total, owed);
    EXPECT_EQ(w.goldAfter, gold[static_cast<std::size_t>(deal.Winner())] + paid);
    EXPECT_EQ(w.cardsLeft, 0);
}

// Experience is twice the first argument plus the second, as the line comments show. So (0, 4) is
// 4 and still level 1, (2, 1) is 5 and already level 2, (7, 1) is 15 and level 3, and level 40 is
// the top.
TEST(SettlementTest, LevelsFollowTheThresholdTable) {
    EXPECT_EQ(LevelFor(0, 0), 1);
    EXPECT_EQ(LevelFor(0, 4), 1);
    EXPECT_EQ(LevelFor(2, 1), 2);  // 5 experience
    EXPECT_EQ(LevelFor(7, 0), 2);  // 14
    EXPECT_EQ(LevelFor(7, 1), 3);  // 15
    EXPECT_EQ(LevelFor(1000000, 0), 40);
    EXPECT_STREQ(LevelTitle(1), "第一级");
    EXPECT_STREQ(LevelTitle(40), "第四十级");
}

// Every expected byte comes from the score, the 7 passed in or the SettlementInfo, so a change to
// the settlement packet layout must move these offsets too.
TEST(SettlementPacketTest, EveryFieldComesFromTheScore) {
    SeatScore s;
    s.seat = 2;
    s.remaining = {Card(S, 15, 1), Card(H, 15, 2), Card(D, 4, 3)};
    s.cardsLeft = 3;
    s.twosLeft = 2;
    s.spring = true;
    s.total = 480;
    s.final = 300;
    SettlementInfo info{0x01020304, 1, 2, 1, "恭喜"};
    const Packet p = BuildSettlementPacket(s, 7, info);
    EXPECT_EQ(p[3], 9);
    EXPECT_EQ(p[6], 4);
    EXPECT_EQ((std::vector<int>{p[8], p[9], p[10], p[11]}), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(p[15], 1);
    EXPECT_EQ(p[16], 3);
    EXPECT_EQ(ReadCard(p, 17 + 8), s.remaining[2]);
    EXPECT_EQ(p[73], 0);
    EXPECT_EQ(ReadU64(p, 74), 480u);
    EXPECT_EQ(p[82], 0);
    EXPECT_EQ(ReadU64(p, 83), 300u);
    EXPECT_EQ(p[91], 7);
    EXPECT_EQ(p[92], 1);
    EXPECT_EQ(p[93], 2);
    EXPECT_EQ(p[94], 1);
    EXPECT_EQ(p[95], 2);
    EXPECT_EQ(p[96], 1);
    EXPECT_EQ(p[97], 3);
    EXPECT_EQ(GbkToUtf8(std::span<const std::uint8_t>(p).subspan(106, 21)), "恭喜");
}

// One message is built twice. The drawer's copy, for bit 8, carries the drawn card; the copy for
// bit 1 reads 0 there. Shared fields, such as the byte at offset 80, match in both copies.
TEST(PlayPacketTest, WildSubstitutesCarryTheirRankAndOnlyTheDrawerSeesItsCard) {
    const std::vector<CardValue> hand = {Joker(17, 0), Card(S, 9, 2), Card(H, 8, 3)};
    const PlayChoice straight = Reading(hand, {hand[1], hand[2], hand[0]}, {}, 0);  // 7-8-9
    PlayMessage m;
    m.actorBit = 2;
    m.nextBit = 4;
    m.play = &straight;
    m.cardsLeft = 4;
    m.multiplier = 2;
    m.drawSeat = 3;
    m.drawCard = Card(C, 11, 5);
    m.deckCount = 40;
    const Packet forDrawer = BuildPlayPacket(m, 8);
    const Packet forOthers = BuildPlayPacket(m, 1);
    EXPECT_EQ(forDrawer[17], 3);
    EXPECT_EQ(forDrawer[18], 3);
    EXPECT_EQ(forDrawer[20], 7 * 16);  // the joker stands for 7, suit mask 0
    EXPECT_EQ(forDrawer[21], 17);
    EXPECT_EQ(forDrawer[22], 1);
    EXPECT_EQ(forDrawer[24], H);  // the eight of hearts at position 1
    EXPECT_EQ(ReadU32(forDrawer, 68), 2u);
    EXPECT_EQ(forDrawer[80], 8);
    EXPECT_EQ(ReadCard(forDrawer, 84), m.drawCard);
    EXPECT_EQ(forOthers[80], 8);
    EXPECT_EQ(ReadCard(forOthers, 84), 0u);
}

}  // namespace
}  // namespace pellora::server
