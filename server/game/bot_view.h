#pragma once
// What a seat knows of a deal: its own hand, every play and pass so far, the others' card
// counts, the deck count and the multiplier. It is built only from the packets the table
// sends to that seat, so a bot that decides from it cannot see a card a player at the same
// seat could not see.

#include <array>
#include <cstdint>
#include <vector>

#include "game/deal.h"
#include "wire/packet.h"

namespace pellora::server {

// One action of the deal as every seat saw it.
struct SeenAction {
    int seat = -1;
    PatternCode pattern = PatternCode::None;  // None: a pass
    std::int16_t count = 0;
    Rank lowest = 0;  // lowest position rank of the play
};

struct BotView {
    int seat = -1;                // own seat; -1 until a deal arrived
    std::vector<CardValue> hand;  // own cards, hand order
    std::array<int, kSeats> counts{};
    std::array<bool, kSeats> hasPlayed{};
    int deckCount = 0;
    std::uint64_t multiplier = 1;
    int turn = -1;            // whose turn the last message named; -1: nobody
    rules::PlayToBeat table;  // the play to beat; None when the turn leads
    int tableSeat = -1;       // who made it
    // Cards seen played, by their own rank; counter 0 counts the wild cards.
    rules::RankCounts played{};
    std::vector<SeenAction> history;

    bool MyTurn() const { return seat >= 0 && turn == seat; }
};

// Feeds a BotView with the packets one seat receives, in order. Packets of other kinds and
// packets that cannot be read are ignored.
class BotViewBuilder {
  public:
    void Observe(const Packet& packet);
    const BotView& View() const { return view_; }
    void Reset() { view_ = {}; }

  private:
    void OnDeal(const Packet& p);
    void OnPlay(const Packet& p);
    BotView view_;
};

}  // namespace pellora::server
