/*
 * Checks the server's bots against deals run without a network. ToldDeal drives a DealState and
 * feeds every seat the same packets a table would, through BotViewBuilder, so a test can compare
 * what a seat was told with the true deal. The tests check four things: the built views track
 * hands, counts and the table; every level makes only legal plays and finishes its deals; a seat's
 * choice stays the same when cards it never saw are shuffled; and set positions get the expected
 * answer. Level names, the server flag and a real Table run through a RecordingEnv close out the
 * file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <set>

#include "game/bot.h"
#include "game/bot_strategy.h"
#include "game/bot_view.h"
#include "game/deal.h"
#include "game/protocol.h"
#include "game/table.h"
#include "settings.h"
#include "testing/protocol_client.h"
#include "wire/gbk.h"

namespace pellora::server {
namespace {

using rules::MakeCardValue;

// Suit masks passed to Card, one distinct bit each; Joker passes suit 0 instead.
constexpr std::uint8_t D = 1, C = 2, H = 4, S = 8;

// Builds a non-wild card from a suit mask and a rank; the tag tells apart cards that would
// otherwise be equal, which is why each card in the positions below has its own tag.
CardValue Card(std::uint8_t suit, int rank, std::uint8_t tag) {
    return MakeCardValue(suit, static_cast<std::uint8_t>(rank), false, tag);
}
// Builds a joker: suit 0, the joker flag set and the rank as given, such as rules::kBigJoker.
CardValue Joker(int rank, std::uint8_t tag) {
    return MakeCardValue(0, static_cast<std::uint8_t>(rank), true, tag);
}

// 高手's reasoning with fewer guessed deals, for the tests that play whole deals (quick under
// the sanitizers); the positions and the table use the level itself.
const StrategyOptions kQuickExpert{
    .countCards = true, .planEnding = true, .worlds = 16, .shortlist = 3};

// Expert goes through ChooseStrategicPlay with the lighter kQuickExpert options; every other level
// uses ChooseBotPlay at that level.
std::optional<PlayChoice> Choose(const BotView& view, BotLevel level) {
    return level == BotLevel::Expert ? ChooseStrategicPlay(view, kQuickExpert)
                                     : ChooseBotPlay(view, level);
}

// A deal run on DealState with every seat told what the table tells it: the same packets,
// built by the same builders, in the same order as at a real table.
class ToldDeal {
  public:
    // Deals the deck, then replays the start a real table sends: one deal packet per seat,
    // followed by the opening packets.
    ToldDeal(std::uint32_t id, int dealer, std::vector<CardValue> deck)
        : deal_(id, dealer, std::move(deck)) {
        // The dealer's extra card is the opening draw. It is taken out of that seat's deal packet
        // so the seat first learns of it from the opening packet, as at a table. Example: dealer 2
        // holds six cards, but its deal packet lists five.
        const DrawEvent extra = deal_.OpeningDraw();
        for (int seat = 0; seat < kSeats; ++seat) {
            std::vector<CardValue> five = deal_.Hand(seat);
            if (seat == extra.seat) five.erase(std::find(five.begin(), five.end(), extra.card));
            Tell(seat, BuildDealPacket(SeatBit(seat), five, id));
        }
        // The dealer leads the first trick, and the opening packets carry its draw.
        Opening(dealer, extra);
    }

    DealState& Deal() { return deal_; }
    // The view built so far from the packets this seat was told; it changes after each Act.
    const BotView& View(int seat) const { return views_[static_cast<std::size_t>(seat)].View(); }
    // Every packet told to the seat, in order; the hidden-cards test compares these lists between
    // two decks.
    const std::vector<Packet>& Told(int seat) const {
        return told_[static_cast<std::size_t>(seat)];
    }

    // Applies a play, or a pass when given nullopt, for the seat whose turn it is. Packets go out
    // only if the deal accepts the action; a refused action returns its error and tells no seat
    // anything.
    PlayError Act(const std::optional<PlayChoice>& play) {
        const int seat = deal_.Turn();
        const ActionResult r = play ? deal_.Play(seat, *play) : deal_.Pass(seat);
        if (r.error != PlayError::None) return r.error;
        PlayMessage m;
        m.actorBit = SeatBit(seat);
        m.multiplier = deal_.Multiplier();
        m.cardsLeft = static_cast<int>(deal_.Hand(seat).size());
        if (play) {
            // The message holds a pointer into `play`, which outlives the BuildPlayPacket call
            // that reads it.
            m.play = &*play;
            // No next seat once this play has ended the deal.
            m.nextBit = r.dealOver ? 0 : SeatBit(deal_.Turn());
            // Built once with recipient 0 and sent to every seat alike, since no draw card rides
            // on a play.
            TellAll(BuildPlayPacket(m, 0));
        } else if (r.trickEnded) {
            m.trickState = kTrickClosed;
            TellAll(BuildPlayPacket(m, 0));
            Opening(deal_.Turn(), r.draw.value_or(DrawEvent{}));
        } else {
            m.nextBit = SeatBit(deal_.Turn());
            TellAll(BuildPlayPacket(m, 0));
        }
        return PlayError::None;
    }

  private:
    // Every packet goes into both the seat's view and its record, so Told and View always describe
    // the same stream.
    void Tell(int seat, const Packet& p) {
        views_[static_cast<std::size_t>(seat)].Observe(p);
        told_[static_cast<std::size_t>(seat)].push_back(p);
    }
    void TellAll(const Packet& p) {
        for (int seat = 0; seat < kSeats; ++seat) Tell(seat, p);
    }
    // Each seat gets a packet built for its own bit, so only the drawing seat is shown the drawn
    // card. Hand counts, the multiplier and the stock size are read from the deal after the draw.
    void Opening(int leader, const DrawEvent& draw) {
        for (int seat = 0; seat < kSeats; ++seat) {
            PlayMessage m;
            m.actorBit = SeatBit(seat);
            m.nextBit = SeatBit(leader);
            m.trickState = kTrickOpen;
            m.cardsLeft = static_cast<int>(deal_.Hand(seat).size());
            m.multiplier = deal_.Multiplier();
            m.deckCount = deal_.DeckCount();
            m.drawSeat = draw.seat;
            m.drawCard = draw.card;
            Tell(seat, BuildPlayPacket(m, SeatBit(seat)));
        }
    }

    DealState deal_;
    // Per-seat view builders and packet logs, indexed by seat.
    std::array<BotViewBuilder, kSeats> views_;
    std::array<std::vector<Packet>, kSeats> told_;
};

// Over 20 deals played by the hint, before every action each seat's view must match its real hand,
// every seat's card count, the stock size, the pattern to beat and whose turn it is.
TEST(BotViewTest, FollowsTheSeatsHandCountsAndTable) {
    for (std::uint32_t serial = 0; serial < 20; ++serial) {
        ToldDeal told(serial, static_cast<int>(serial % 4), ShuffledDeck(5, 2, serial));
        // The 400-step cap turns a stuck deal into the failing ASSERT below rather than a hang.
        for (int step = 0; step < 400 && !told.Deal().Over(); ++step) {
            for (int seat = 0; seat < kSeats; ++seat) {
                const BotView& v = told.View(seat);
                std::vector<CardValue> hand = told.Deal().Hand(seat);
                ASSERT_EQ(v.hand, hand) << "deal " << serial << " step " << step;
                for (int other = 0; other < kSeats; ++other) {
                    EXPECT_EQ(v.counts[static_cast<std::size_t>(other)],
                              static_cast<int>(told.Deal().Hand(other).size()));
                }
                EXPECT_EQ(v.deckCount, told.Deal().DeckCount());
                EXPECT_EQ(v.table.PatternToBeat, told.Deal().Table().PatternToBeat);
                EXPECT_EQ(v.MyTurn(), told.Deal().Turn() == seat);
            }
            const int seat = told.Deal().Turn();
            // The hint reads the real hand and table rather than the view, so this test checks the
            // view without relying on it.
            ASSERT_EQ(told.Act(ChooseBotPlay(told.Deal().Hand(seat), told.Deal().Table())),
                      PlayError::None);
        }
        ASSERT_TRUE(told.Deal().Over());
    }
}

// Every bot plays every deal to its end, each of its choices accepted by the deal's own
// checks; the levels sit together so each meets the plays of the others.
TEST(BotPlayTest, EveryLevelOnlyMakesLegalPlays) {
    // Expert and Novice fill one place each and Normal fills two.
    const std::array<BotLevel, kSeats> levels = {BotLevel::Expert, BotLevel::Normal,
                                                 BotLevel::Novice, BotLevel::Normal};
    int bombs = 0;
    for (std::uint32_t serial = 0; serial < 16; ++serial) {
        ToldDeal told(serial, static_cast<int>(serial % 4), ShuffledDeck(91, 7, serial));
        int step = 0;
        for (; step < 600 && !told.Deal().Over(); ++step) {
            const int seat = told.Deal().Turn();
            // The levels shift one seat per deal through (seat + serial) % 4, so across the deals
            // every level plays from every seat.
            const std::size_t at = static_cast<std::size_t>((seat + static_cast<int>(serial)) % 4);
            const auto play = Choose(told.View(seat), levels[at]);
            ASSERT_EQ(told.Act(play), PlayError::None)
                << "deal " << serial << " seat " << seat << " level " << BotLevelName(levels[at]);
        }
        ASSERT_TRUE(told.Deal().Over()) << "deal " << serial << " stuck after " << step;
        bombs += told.Deal().SoftBombs() + told.Deal().HardBombs() + told.Deal().Rockets();
    }
    // At least one soft bomb, hard bomb or rocket must occur across the 16 deals, so bomb plays
    // are exercised too.
    EXPECT_GT(bombs, 0);
}

// The same deck with the cards seat 0 never sees shuffled among the places they were dealt
// to: the other hands and the undrawn stock differ, the plays and passes do not.
std::vector<CardValue> HiddenShuffled(const std::vector<CardValue>& deck,
                                      const std::set<std::size_t>& hidden, std::uint64_t seed) {
    // Only the cards at the hidden places are shuffled, among those places; every other place
    // keeps its card. The seeded mt19937_64 gives the same result on every run.
    std::vector<std::size_t> places(hidden.begin(), hidden.end());
    std::vector<CardValue> cards;
    for (std::size_t i : places) cards.push_back(deck[i]);
    std::mt19937_64 rng(seed);
    std::shuffle(cards.begin(), cards.end(), rng);
    std::vector<CardValue> out = deck;
    for (std::size_t k = 0; k < places.size(); ++k) out[places[k]] = cards[k];
    return out;
}

// Plays each deal once to learn what seat 0 saw, then replays the recorded actions on the original
// deck and on a copy whose unseen cards are shuffled. Seat 0 must be told the same packets and
// must choose the same cards and ranks in both.
TEST(BotViewTest, ChoicesDependOnlyOnWhatTheSeatWasTold) {
    for (std::uint32_t serial = 0; serial < 3; ++serial) {
        const std::vector<CardValue> deck = ShuffledDeck(13, 4, serial);
        const int dealer = static_cast<int>(serial % 4);
        // First pass: seat 0 plays as 高手, the others the first hint; note every action and
        // which deck places held a card seat 0 saw (its own, or one played).
        std::vector<std::optional<PlayChoice>> actions;
        // Keyed on the low 24 bits of each card value, the same part that the hidden places are
        // compared on below.
        std::set<CardValue> seen;
        {
            ToldDeal told(serial, dealer, deck);
            while (!told.Deal().Over()) {
                const int seat = told.Deal().Turn();
                const auto play = seat == 0
                                      ? Choose(told.View(0), BotLevel::Expert)
                                      : ChooseBotPlay(told.Deal().Hand(seat), told.Deal().Table());
                // Seat 0's hand is recorded at every turn, so the cards it drew also count as
                // seen.
                for (CardValue c : told.Deal().Hand(0)) seen.insert(c & 0x00FFFFFFu);
                if (play) {
                    for (CardValue c : play->cards) seen.insert(c & 0x00FFFFFFu);
                }
                actions.push_back(play);
                ASSERT_EQ(told.Act(play), PlayError::None);
            }
        }
        // Values seen may repeat in the other deck copy; only places whose value was never
        // seen by seat 0 are shuffled.
        std::set<std::size_t> hidden;
        // Any card played by any seat was seen, so it keeps its place; the recorded actions of
        // seats 1 to 3 therefore stay legal on the shuffled deck.
        for (std::size_t i = 0; i < deck.size(); ++i) {
            if (!seen.count(deck[i] & 0x00FFFFFFu)) hidden.insert(i);
        }
        const std::vector<CardValue> other = HiddenShuffled(deck, hidden, serial + 100);

        ToldDeal a(serial, dealer, deck);
        ToldDeal b(serial, dealer, other);
        bool handsDiffer = false;
        // Both deals take the same recorded action at each step.
        for (const auto& action : actions) {
            for (int seat = 1; seat < kSeats; ++seat) {
                handsDiffer = handsDiffer || a.Deal().Hand(seat) != b.Deal().Hand(seat);
            }
            // Checked before every action: if seat 0's packets ever differed, the shuffle would
            // have reached what it was told.
            ASSERT_EQ(a.Told(0), b.Told(0));
            // Both views are asked for a choice only on seat 0's turn; the recorded action is then
            // replayed, not the new choice.
            if (a.Deal().Turn() == 0) {
                const auto ca = Choose(a.View(0), BotLevel::Expert);
                const auto cb = Choose(b.View(0), BotLevel::Expert);
                ASSERT_EQ(ca.has_value(), cb.has_value());
                if (ca) {
                    EXPECT_EQ(ca->cards, cb->cards);
                    EXPECT_EQ(ca->ranks, cb->ranks);
                }
            }
            ASSERT_EQ(a.Act(action), PlayError::None);
            ASSERT_EQ(b.Act(action), PlayError::None);
        }
        // Fails when the shuffle changed no other hand, since the equality checks above would then
        // prove nothing.
        EXPECT_TRUE(handsDiffer) << "deal " << serial << ": nothing hidden was changed";
    }
}

// A position as a seat would be told it.
struct Position {
    const char* what;
    BotLevel level;
    std::vector<CardValue> hand;
    std::array<int, kSeats> counts;  // seat 0 is the bot's own
    int deckCount;
    // The play to beat (by seat `tableSeat`), none when leading.
    PatternCode tablePattern;
    std::vector<Rank> tableRanks;
    int tableSeat;
    // Stored in the view's played[0].
    int wildsPlayed;
    int passesSince;  // seats that passed on the play to beat
    // Judges the bot's answer, where nullopt is a pass.
    std::function<bool(const std::optional<PlayChoice>&)> right;
};

// Builds the BotView seat 0 would hold. The hand is sorted, seat 0's own count comes from the hand
// rather than counts[0], and every seat is marked as having played. When there is a play to beat,
// the view gets the table entries (all with suit S) and a history of that play followed by
// passesSince passes from the seats after it. Example: tableSeat 1 with passesSince 2 gives seat
// 1's play, then passes by seats 2 and 3.
BotView ViewOf(const Position& p) {
    BotView v;
    v.seat = 0;
    v.hand = p.hand;
    rules::SortHand(v.hand);
    v.counts = p.counts;
    v.counts[0] = static_cast<int>(v.hand.size());
    v.hasPlayed.fill(true);
    v.deckCount = p.deckCount;
    v.turn = 0;
    v.played[0] = static_cast<std::int16_t>(p.wildsPlayed);
    if (p.tablePattern != PatternCode::None) {
        v.table.PatternToBeat = p.tablePattern;
        v.table.CountToBeat = static_cast<std::int16_t>(p.tableRanks.size());
        for (std::size_t k = 0; k < p.tableRanks.size(); ++k) {
            v.table.CardsToBeat[k] = rules::TableCardEntry(p.tableRanks[k], S);
        }
        v.tableSeat = p.tableSeat;
        v.history.push_back({p.tableSeat, p.tablePattern,
                             static_cast<std::int16_t>(p.tableRanks.size()), p.tableRanks[0]});
        for (int k = 1; k <= p.passesSince; ++k) {
            v.history.push_back({(p.tableSeat + k) % kSeats, PatternCode::None, 0, 0});
        }
    }
    return v;
}

bool IsPattern(const std::optional<PlayChoice>& c, PatternCode code) {
    return c && c->pattern == code;
}
// Compares the ranks as sorted lists, so the order in which the bot lists them does not matter.
bool PlaysRanks(const std::optional<PlayChoice>& c, std::vector<Rank> ranks) {
    if (!c) return false;
    std::vector<Rank> got = c->ranks;
    std::sort(got.begin(), got.end());
    std::sort(ranks.begin(), ranks.end());
    return got == ranks;
}
// Relies on every pattern code from SoftBomb upward being a kind of bomb.
bool IsBomb(const std::optional<PlayChoice>& c) {
    return c && rules::ToInt(c->pattern) >= rules::ToInt(PatternCode::SoftBomb);
}

TEST(BotChoiceTest, KnownPositions) {
    using P = PatternCode;
    // One position a few lines, as a table.
    // clang-format off
    const std::vector<Position> positions = {
        {"keeps the bomb while nobody is close to going out", BotLevel::Expert,
         {Card(S, 7, 0), Card(H, 7, 1), Card(C, 7, 2), Card(D, 7, 3), Card(S, 4, 4),
          Card(S, 10, 5), Card(H, 12, 6)},
         {0, 6, 6, 6}, 6, P::Single, {3}, 3, 0, 0,
         [](const auto& c) { return !IsBomb(c); }},
        {"bombs the single of a player who goes out if nobody stops it", BotLevel::Expert,
         {Card(S, 5, 0), Card(H, 5, 1), Card(C, 5, 2), Card(D, 5, 3), Card(S, 8, 4),
          Card(S, 9, 5)},
         {0, 1, 6, 6}, 0, P::Single, {13}, 1, 0, 2,
         [](const auto& c) { return IsBomb(c); }},
        {"with the deck empty, leads the two nobody can beat, then goes out", BotLevel::Expert,
         {Card(S, 15, 0), Card(S, 9, 1)},
         {0, 3, 3, 3}, 0, P::None, {}, -1, 4, 0,
         [](const auto& c) { return PlaysRanks(c, {15}); }},
        {"goes out with the whole hand when it is one play", BotLevel::Expert,
         {Card(S, 6, 0), Card(H, 7, 1), Card(C, 8, 2), Card(D, 9, 3)},
         {0, 2, 5, 5}, 2, P::None, {}, -1, 0, 0,
         [](const auto& c) { return c && c->cards.size() == 4; }},
        {"follows to go out rather than keep a two", BotLevel::Normal,
         {Card(S, 15, 0)},
         {0, 4, 4, 4}, 3, P::Single, {9}, 2, 0, 0,
         [](const auto& c) { return PlaysRanks(c, {15}); }},
        {"does not break its pairs to follow a single", BotLevel::Expert,
         {Card(S, 6, 0), Card(H, 6, 1), Card(S, 7, 2), Card(H, 7, 3), Card(S, 8, 4),
          Card(H, 8, 5), Card(C, 12, 6)},
         {0, 6, 6, 6}, 6, P::Single, {5}, 1, 0, 0,
         [](const auto& c) { return !c; }},
        {"does not break a pair to follow a single (普通)", BotLevel::Normal,
         {Card(S, 6, 0), Card(H, 6, 1), Card(S, 9, 2), Card(H, 10, 3), Card(C, 11, 4)},
         {0, 6, 6, 6}, 6, P::Single, {5}, 1, 0, 0,
         [](const auto& c) { return !c; }},
        {"a player with one card left is led a pair, not a single", BotLevel::Expert,
         {Card(S, 4, 0), Card(H, 4, 1), Card(S, 9, 2), Card(H, 12, 3)},
         {0, 1, 5, 5}, 0, P::None, {}, -1, 0, 0,
         [](const auto& c) { return IsPattern(c, P::Pair); }},
        {"a lone joker is the last card and goes out", BotLevel::Expert,
         {Joker(rules::kBigJoker, 0)},
         {0, 2, 2, 2}, 0, P::None, {}, -1, 1, 0,
         [](const auto& c) { return c && c->cards.size() == 1; }},
    };
    // clang-format on
    for (const Position& p : positions) {
        const auto choice = ChooseBotPlay(ViewOf(p), p.level);
        // Text for the failure message: the played ranks, or "pass".
        std::string got = choice ? "" : "pass";
        if (choice) {
            for (Rank r : choice->ranks) got += std::to_string(r) + " ";
        }
        EXPECT_TRUE(p.right(choice)) << p.what << ": played " << got;
        if (choice) {
            // Each ViewOf call builds the same sorted hand and table, so the legality check sees
            // what the bot chose from.
            EXPECT_EQ(CheckPlay(ViewOf(p).hand, ViewOf(p).table, *choice), PlayError::None)
                << p.what;
        }
    }
}

// Chinese names and English aliases both parse, the English ones in any case. An empty, unknown or
// partial name gives nullopt, and every level's own name parses back to that level.
TEST(BotLevelTest, NamesAndAliases) {
    const struct {
        const char* text;
        std::optional<BotLevel> level;
    } cases[] = {
        {"新手", BotLevel::Novice},   {"novice", BotLevel::Novice}, {"普通", BotLevel::Normal},
        {"Normal", BotLevel::Normal}, {"高手", BotLevel::Expert},   {"EXPERT", BotLevel::Expert},
        {"", std::nullopt},           {"master", std::nullopt},     {"高", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseBotLevel(c.text), c.level) << c.text;
    for (BotLevel l : {BotLevel::Novice, BotLevel::Normal, BotLevel::Expert}) {
        EXPECT_EQ(ParseBotLevel(BotLevelName(l)), l);
    }
}

// With no flag the level is Novice. The flag takes its value either as a separate argument or
// after "=", and surrounding spaces are trimmed. An unknown level makes ParseSettings return a
// non-empty error.
TEST(BotLevelTest, ServerFlag) {
    const struct {
        QStringList arguments;
        std::optional<BotLevel> level;  // nullopt: refused
    } cases[] = {
        {{"pellora-server"}, BotLevel::Novice},
        {{"pellora-server", "--bot-level", "高手"}, BotLevel::Expert},
        {{"pellora-server", "--bot-level=normal"}, BotLevel::Normal},
        {{"pellora-server", "--bot-level", " 新手 "}, BotLevel::Novice},
        {{"pellora-server", "--bot-level", "strong"}, std::nullopt},
    };
    for (const auto& c : cases) {
        ServerSettings settings;
        const QString error = ParseSettings(c.arguments, &settings);
        // An empty error string means the arguments were accepted.
        EXPECT_EQ(error.isEmpty(), c.level.has_value()) << c.arguments.join(' ').toStdString();
        if (c.level) {
            EXPECT_EQ(settings.table.botLevel, *c.level);
        }
    }
}

// A real table: the bots carry their level in their names and play a whole deal from the
// packets their seats receive, none of their plays refused.
struct RecordingEnv : TableEnv {
    // Keeps the log lines and every packet Deliver is given, and feeds each packet to one
    // BotViewBuilder so the test can play seat 2 from what it was told. Deal ids count up from 1
    // and the token is always 7.
    std::vector<std::string> log;
    std::vector<Packet> delivered;
    BotViewBuilder human;
    std::uint32_t ids = 0;
    // The seat argument is ignored: every delivered packet feeds the one human view.
    void Deliver(int, const Packet& p) override {
        delivered.push_back(p);
        human.Observe(p);
    }
    void Release(int, bool) override {}
    void Log(const std::string& line) override { log.push_back(line); }
    void SavePlayer(const PlayerRecord&) override {}
    std::uint32_t NextDealId() override { return ++ids; }
    std::uint16_t NewToken() override { return 7; }
    bool AllowChat(const std::string&, std::int64_t) override { return true; }
};

// For Normal and then Expert, a human at seat 2 plays against bots with every delay set to zero.
// The clock ticks one millisecond at a time, up to 20000, until one deal has finished.
TEST(BotTableTest, BotsOfTheServersLevelPlayDealsAtATable) {
    for (BotLevel level : {BotLevel::Normal, BotLevel::Expert}) {
        TableSettings settings;
        settings.botLevel = level;
        settings.botPlayMs = 0;
        settings.readyMs = 0;
        settings.dealPauseMs = 0;
        settings.seed = 3;
        RecordingEnv env;
        Table table(1, settings, env);
        PlayerRecord player;
        player.account = "p";
        player.gold = 1000000;
        ASSERT_EQ(table.Join(2, player, 1, 0), LoginResult::Ok);
        std::int64_t now = 0;
        for (; now < 20000 && table.DealsPlayed() < 1; ++now) {
            table.Tick(now);
            // On seat 2's turn the test answers with the hint, or with a pass request built by
            // hand when the hint has no play.
            if (table.InDeal() && env.human.View().MyTurn()) {
                const auto& v = env.human.View();
                Packet pass = MakePacket(PacketType::PlayRequest);
                pass[15] = kRequestPass;
                const auto play = ChooseBotPlay(v.hand, v.table);
                table.OnPacket(2, play ? testing::BuildPlayRequest(SeatBit(2), *play) : pass, now);
            }
        }
        EXPECT_EQ(table.DealsPlayed(), 1) << BotLevelName(level);
        // No log line may mention a refused or rejected play.
        for (const std::string& line : env.log) {
            EXPECT_EQ(line.find("refused"), std::string::npos) << line;
            EXPECT_EQ(line.find("rejected"), std::string::npos) << line;
        }
        int named = 0;
        for (const Packet& p : env.delivered) {
            if (static_cast<PacketType>(TypeOf(p)) != PacketType::PlayerInfo) continue;
            // The name is read from the 32 GBK bytes starting at offset 16 of each PlayerInfo
            // packet.
            const std::string name = GbkToUtf8(std::span<const std::uint8_t>(p).subspan(16, 32));
            named += name.find(BotLevelName(level)) != std::string::npos ? 1 : 0;
        }
        // At least three PlayerInfo names must contain the level's name.
        EXPECT_GE(named, 3) << BotLevelName(level);
    }
}

}  // namespace
}  // namespace pellora::server
