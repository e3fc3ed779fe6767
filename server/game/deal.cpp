/*
 * Builds and shuffles the two-deck pack, checks plays, and runs one deal's turn order.
 * ShuffledDeck gives the same order for the same seed, table and deal serial. DealState deals the
 * hands, keeps a stock to draw from and gives the dealer one extra card. It then accepts Play and
 * Pass only from the seat whose turn it is. Every card added to a hand gets a tag that is unused
 * within that hand, so two equal cards from the two decks stay apart. CheckPlay and
 * AssignPositions rely on a play listing its natural cards before its wild ones.
 */
#include "game/deal.h"

#include <algorithm>

namespace pellora::server {
namespace {

using rules::CardRank;
using rules::CardTag;
using rules::IsWild;

constexpr std::uint64_t Mix(std::uint64_t x) {
    // splitmix64 finaliser: spreads table and deal numbers over the whole seed.
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Keeps the low 24 bits of the card and puts the tag in the top byte.
CardValue WithTag(CardValue card, std::uint8_t tag) {
    return (card & 0x00FFFFFFu) | (CardValue{tag} << 24);
}

bool SameCard(CardValue a, CardValue b) {
    return a == b;
}

}  // namespace

std::vector<CardValue> MakeDeck() {
    std::vector<CardValue> deck;
    deck.reserve(kDeckSize);
    // Each copy holds four suits, with suit values 1, 2, 4 and 8, of ranks kLowestRank through
    // kTwo, plus one small and one big joker.
    for (int copy = 0; copy < 2; ++copy) {
        for (std::uint8_t suit = 1; suit <= 8; suit = static_cast<std::uint8_t>(suit * 2)) {
            for (int rank = rules::kLowestRank; rank <= rules::kTwo; ++rank) {
                deck.push_back(rules::MakeCardValue(suit, static_cast<std::uint8_t>(rank)));
            }
        }
        deck.push_back(rules::MakeCardValue(0, rules::kSmallJoker, true));
        deck.push_back(rules::MakeCardValue(0, rules::kBigJoker, true));
    }
    return deck;
}

std::vector<CardValue> ShuffledDeck(std::uint64_t seed, int table, std::uint32_t dealSerial) {
    std::vector<CardValue> deck = MakeDeck();
    // The table number fills the high 32 bits and the deal serial the low ones, so no two tables
    // share an input. The result is mixed again with the seed.
    std::mt19937_64 rng(Mix(seed ^ Mix(static_cast<std::uint64_t>(table) << 32 | dealSerial)));
    // Own Fisher-Yates: the standard distributions may differ between library versions, and a
    // seed must give the same deal everywhere.
    for (std::size_t i = deck.size() - 1; i > 0; --i) {
        const std::size_t j = static_cast<std::size_t>(rng() % (i + 1));
        std::swap(deck[i], deck[j]);
    }
    return deck;
}

PlayChoice AssignPositions(const std::vector<CardValue>& raised,
                           const rules::InterpretationRow& reading) {
    PlayChoice choice;
    choice.pattern = rules::RowPattern(reading);
    const std::size_t n = raised.size();
    const std::size_t naturals = static_cast<std::size_t>(
        std::count_if(raised.begin(), raised.end(), [](CardValue c) { return !IsWild(c); }));
    std::vector<bool> taken(n, false);
    std::size_t u = 0;
    // Each position of the reading takes the first unused natural card of its rank. If there is
    // none, it takes the next wild card, which is expected after all naturals. For example, with
    // raised [5, 5, W] read as 5, 5, 5, positions 0 and 1 take the two fives, and position 2 takes
    // index 2 (naturals 2 + u 0) as a substitute.
    for (std::size_t p = 0; p < n; ++p) {
        const Rank t = rules::PositionRank(reading, static_cast<int>(p));
        std::size_t pick = n;
        for (std::size_t i = 0; i < n; ++i) {
            if (!taken[i] && CardRank(raised[i]) == t) {
                pick = i;
                break;
            }
        }
        bool substitute = false;
        if (pick == n) {
            pick = naturals + u;
            ++u;
            substitute = true;
            if (pick >= n || taken[pick]) return {};  // the reading needs more wild cards
        }
        taken[pick] = true;
        choice.cards.push_back(raised[pick]);
        choice.ranks.push_back(t);
        choice.substitute.push_back(substitute);
    }
    return choice;
}

PlayError CheckPlay(const std::vector<CardValue>& hand, const rules::PlayToBeat& table,
                    const PlayChoice& choice, rules::InterpretationRow* reading) {
    const std::size_t n = choice.cards.size();
    if (n == 0 || choice.ranks.size() != n || choice.substitute.size() != n) {
        return PlayError::NoPattern;
    }
    // Every card must be a distinct card of the hand (cards of two decks can be equal in
    // value, so count them).
    std::vector<bool> used(hand.size(), false);
    for (CardValue card : choice.cards) {
        bool found = false;
        for (std::size_t i = 0; i < hand.size(); ++i) {
            // Cards compare with their tags, so a card may be named only once even when both decks
            // hold its value.
            if (!used[i] && SameCard(hand[i], card)) {
                used[i] = true;
                found = true;
                break;
            }
        }
        if (!found) return PlayError::NotInHand;
    }
    std::vector<CardValue> ordered;
    // The cards are reordered with naturals first and wild cards last, the layout that
    // classification and AssignPositions expect.
    for (int pass = 0; pass < 2; ++pass) {
        for (CardValue card : choice.cards) {
            if (IsWild(card) == (pass == 1)) ordered.push_back(card);
        }
    }
    rules::Classification classification;
    if (rules::ClassifyCards(classification, table.PatternToBeat, ordered,
                             static_cast<int>(hand.size())) == 0) {
        return PlayError::NoPattern;
    }
    std::vector<Rank> claimed = choice.ranks;
    std::sort(claimed.begin(), claimed.end());
    bool readable = false;
    for (int i = 0; i < classification.InterpretationCount; ++i) {
        const auto& row = classification.Interpretations[static_cast<std::size_t>(i)];
        if (rules::RowPattern(row) != choice.pattern) continue;
        std::vector<Rank> ranks;
        for (std::size_t p = 0; p < n; ++p)
            ranks.push_back(rules::PositionRank(row, static_cast<int>(p)));
        std::sort(ranks.begin(), ranks.end());
        // Positions are compared as sorted rank lists, so the order the player listed them in does
        // not matter.
        if (ranks != claimed) continue;
        readable = true;
        if (rules::PlayAllowed(row, static_cast<int>(n), table)) {
            if (reading) *reading = row;
            return PlayError::None;
        }
    }
    // If some reading matched the pattern and ranks but was not allowed over the table, the play
    // reads correctly yet does not beat it. Otherwise the cards do not make the claimed play at
    // all.
    return readable ? PlayError::DoesNotBeat : PlayError::NoPattern;
}

DealState::DealState(std::uint32_t dealId, int dealer, std::vector<CardValue> deck)
    : id_(dealId), dealer_(dealer), deck_(std::move(deck)), turn_(dealer) {
    // Cards are dealt one per seat per round from the back of the deck, and dealing stops early if
    // the deck runs out.
    for (int round = 0; round < kDealCards; ++round) {
        for (int seat = 0; seat < kSeats; ++seat) {
            if (deck_.empty()) break;
            AddToHand(seat, deck_.back());
            deck_.pop_back();
        }
    }
    // Only the last kStockCards cards, which sit nearest the back and are drawn first, stay as
    // stock. The rest are discarded.
    if (deck_.size() > static_cast<std::size_t>(kStockCards)) {
        deck_.erase(deck_.begin(), deck_.end() - kStockCards);
    }
    if (auto draw = DrawFor(dealer)) openingDraw_ = *draw;
    draws_ = 0;  // the dealer's extra card is part of the deal, not a draw of play
}

CardValue DealState::AddToHand(int seat, CardValue card) {
    auto& hand = hands_[Index(seat)];
    std::array<bool, kTagSpace> inUse{};
    for (CardValue c : hand) inUse[CardTag(c) % kTagSpace] = true;
    std::uint8_t tag = 0;
    while (tag < kTagSpace - 1 && inUse[tag]) ++tag;
    const CardValue tagged = WithTag(card, tag);
    hand.push_back(tagged);
    rules::SortHand(hand);
    return tagged;
}

std::optional<DrawEvent> DealState::DrawFor(int seat) {
    if (deck_.empty()) return std::nullopt;
    const CardValue card = deck_.back();
    deck_.pop_back();
    ++draws_;
    return DrawEvent{seat, AddToHand(seat, card)};
}

ActionResult DealState::Play(int seat, const PlayChoice& choice) {
    ActionResult result;
    if (Over()) {
        result.error = PlayError::NoDeal;
        return result;
    }
    if (seat != turn_) {
        result.error = PlayError::NotYourTurn;
        return result;
    }
    rules::InterpretationRow reading{};
    result.error = CheckPlay(Hand(seat), table_, choice, &reading);
    if (result.error != PlayError::None) return result;

    auto& hand = hands_[Index(seat)];
    for (CardValue card : choice.cards) {
        // Each chosen card is removed once. CheckPlay has already proved that each one is a
        // distinct card in the hand.
        hand.erase(std::find(hand.begin(), hand.end(), card));
    }
    played_[Index(seat)] = true;
    switch (choice.pattern) {
        case PatternCode::SoftBomb:
            ++softBombs_;
            // A soft bomb doubles the multiplier, and a hard bomb or rocket multiplies it by four,
            // always capped at kMultiplierCap. For example, 1 becomes 4 after a hard bomb, then 8
            // after a soft bomb.
            multiplier_ = std::min(multiplier_ * 2, kMultiplierCap);
            break;
        case PatternCode::HardBomb:
            ++hardBombs_;
            multiplier_ = std::min(multiplier_ * 4, kMultiplierCap);
            break;
        case PatternCode::Rocket:
            ++rockets_;
            multiplier_ = std::min(multiplier_ * 4, kMultiplierCap);
            break;
        default:
            break;
    }
    table_ = {};
    table_.PatternToBeat = choice.pattern;
    table_.CountToBeat = static_cast<std::int16_t>(choice.cards.size());
    for (std::size_t p = 0; p < choice.cards.size() && p < table_.CardsToBeat.size(); ++p) {
        table_.CardsToBeat[p] =
            choice.substitute[p]
                ? rules::TableCardEntry(choice.ranks[p])
                : rules::TableCardEntry(choice.ranks[p], rules::SuitMask(choice.cards[p]));
    }
    lastPlayer_ = seat;
    passes_ = 0;
    // Emptying the hand ends the deal at once. The turn becomes -1 and no draw follows.
    if (hand.empty()) {
        winner_ = seat;
        turn_ = -1;
        result.dealOver = true;
        result.winner = seat;
        return result;
    }
    turn_ = (seat + 1) % kSeats;
    return result;
}

ActionResult DealState::Pass(int seat) {
    ActionResult result;
    if (Over()) {
        result.error = PlayError::NoDeal;
        return result;
    }
    if (seat != turn_) {
        result.error = PlayError::NotYourTurn;
        return result;
    }
    if (MustLead()) {
        result.error = PlayError::MustLead;
        return result;
    }
    ++passes_;
    // passes_ counts passes since the last play. Only when every other seat has passed in a row
    // does the trick end.
    if (passes_ < kSeats - 1) {
        turn_ = (seat + 1) % kSeats;
        return result;
    }
    result.trickEnded = true;
    table_ = {};
    passes_ = 0;
    // The last player leads the new trick and draws first. The draw is empty once the stock is
    // gone.
    turn_ = lastPlayer_;
    result.draw = DrawFor(lastPlayer_);
    return result;
}

}  // namespace pellora::server
