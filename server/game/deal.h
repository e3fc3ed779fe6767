#pragma once
// One deal of the table game, without any wire or socket: the deck, the four hands, whose turn
// it is, the play to beat, the draws, the multiplier and the bomb counts. The table turns its
// results into packets; tests and the load tool run it directly.

#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "rules/cards.h"
#include "rules/compare.h"
#include "rules/patterns.h"

namespace pellora::server {

using rules::CardValue;
using rules::PatternCode;
using rules::Rank;

inline constexpr int kSeats = 4;
inline constexpr int kDeckSize = 108;
inline constexpr int kDealCards = 5;
// A client gives every card of a deal its own card picture, fourteen in all: the five dealt
// plus nine drawn, the dealer's extra card included. The stock is cut to that many so no
// client ever has to drop a draw.
inline constexpr int kStockCards = 9;
// Tags travel as the low four bits of a natural card's tag byte, so every card in one hand
// needs its own tag below 16; a hand never comes near 16 cards in this game.
inline constexpr int kTagSpace = 16;
// The multiplier travels as a signed 32-bit number; it stops growing here.
inline constexpr std::uint64_t kMultiplierCap = 1u << 30;

// Two full decks with their four jokers; the jokers carry the wild flag.
std::vector<CardValue> MakeDeck();

// The deck order of one deal: a function of the seed, the table and the deal's serial number
// only, so that a test can replay a deal without running the server.
std::vector<CardValue> ShuffledDeck(std::uint64_t seed, int table, std::uint32_t dealSerial);

// A play in position order (ascending rank), as the play packet carries it.
struct PlayChoice {
    PatternCode pattern = PatternCode::None;
    std::vector<CardValue> cards;  // the hand cards, one per position
    std::vector<Rank> ranks;       // rank of each position (what a wild card stands for)
    std::vector<bool> substitute;  // the card is a wild card standing for ranks[p]
};

// Places the raised cards (natural cards first, then wild cards, as the play builder collects
// them) on the positions of one reading: each position takes the first free card of its rank,
// otherwise the next wild card.
PlayChoice AssignPositions(const std::vector<CardValue>& raised,
                           const rules::InterpretationRow& reading);

enum class PlayError {
    None,
    NoDeal,
    NotYourTurn,
    NotInHand,  // a card the seat does not hold, or one card twice
    NoPattern,  // the cards cannot be read as the pattern claimed
    DoesNotBeat,
    MustLead,  // a pass when the seat opens the trick
};

struct DrawEvent {
    int seat = -1;
    CardValue card = 0;
};

struct ActionResult {
    PlayError error = PlayError::None;
    bool trickEnded = false;        // the other three passed: the last player leads
    std::optional<DrawEvent> draw;  // the card the new leader drew, if the deck had one
    bool dealOver = false;          // the acting seat has no card left
    int winner = -1;
};

class DealState {
  public:
    // Deals five cards to every seat; the dealer draws one more and leads.
    DealState(std::uint32_t dealId, int dealer, std::vector<CardValue> deck);

    ActionResult Play(int seat, const PlayChoice& choice);
    ActionResult Pass(int seat);

    std::uint32_t Id() const { return id_; }
    int Dealer() const { return dealer_; }
    int Turn() const { return turn_; }
    bool MustLead() const { return table_.PatternToBeat == PatternCode::None; }
    bool Over() const { return winner_ >= 0; }
    int Winner() const { return winner_; }
    const rules::PlayToBeat& Table() const { return table_; }
    const std::vector<CardValue>& Hand(int seat) const { return hands_[Index(seat)]; }
    int DeckCount() const { return static_cast<int>(deck_.size()); }
    std::uint64_t Multiplier() const { return multiplier_; }
    int SoftBombs() const { return softBombs_; }
    int HardBombs() const { return hardBombs_; }
    int Rockets() const { return rockets_; }
    int Draws() const { return draws_; }
    bool HasPlayed(int seat) const { return played_[Index(seat)]; }
    // The dealer's extra card, drawn at the start.
    DrawEvent OpeningDraw() const { return openingDraw_; }

  private:
    static std::size_t Index(int seat) { return static_cast<std::size_t>(seat); }
    std::optional<DrawEvent> DrawFor(int seat);
    CardValue AddToHand(int seat, CardValue card);

    std::uint32_t id_;
    int dealer_;
    std::vector<CardValue> deck_;  // drawn from the back
    std::array<std::vector<CardValue>, kSeats> hands_;
    std::array<bool, kSeats> played_{};
    rules::PlayToBeat table_;
    int turn_ = 0;
    int lastPlayer_ = -1;
    int passes_ = 0;
    int winner_ = -1;
    std::uint64_t multiplier_ = 1;
    int softBombs_ = 0;
    int hardBombs_ = 0;
    int rockets_ = 0;
    int draws_ = 0;
    DrawEvent openingDraw_;
};

// Checks a decoded play against a hand and the play to beat; on success *reading receives the
// reading that makes it legal.
PlayError CheckPlay(const std::vector<CardValue>& hand, const rules::PlayToBeat& table,
                    const PlayChoice& choice, rules::InterpretationRow* reading = nullptr);

}  // namespace pellora::server
