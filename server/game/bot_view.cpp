/*
 * Keeps one seat's BotView up to date from the packets that seat receives, in arrival order.
 * Observe sends deal packets to OnDeal, which resets the view and loads the hand. Play packets go
 * to OnPlay only after a deal has set the seat, and OnPlay updates the table, the counts, the
 * cards seen played and the history. A settlement only clears whose turn it is.
 */
#include "game/bot_view.h"

#include <algorithm>

#include "game/protocol.h"

namespace pellora::server {
namespace {

constexpr std::size_t kSeatByte = 6;
constexpr std::size_t kNextByte = 11;
constexpr std::size_t kTrickByte = 15;

bool ValidSeat(int seat) {
    return seat >= 0 && seat < kSeats;
}

}  // namespace

// A play packet that arrives before any deal is dropped, so OnPlay can rely on view_.seat being
// valid.
void BotViewBuilder::Observe(const Packet& packet) {
    switch (static_cast<PacketType>(TypeOf(packet))) {
        case PacketType::Deal:
            OnDeal(packet);
            break;
        case PacketType::Play:
            if (view_.seat >= 0) OnPlay(packet);
            break;
        case PacketType::Settlement:
            view_.turn = -1;
            break;
        default:
            break;
    }
}

void BotViewBuilder::OnDeal(const Packet& p) {
    // A deal naming no valid seat leaves the previous view untouched instead of wiping it.
    const int seat = SeatOfBit(p[kSeatByte]);
    if (!ValidSeat(seat)) return;
    view_ = {};
    view_.seat = seat;
    // The card count is capped at kDealCards, so a larger byte cannot read past the expected
    // cards.
    const std::size_t n = std::min<std::size_t>(p[11], kDealCards);
    for (std::size_t i = 0; i < n; ++i) {
        const CardValue card = ReadCard(p, 16 + 4 * i);
        if (rules::IsPlayableCard(card)) view_.hand.push_back(card);
    }
    rules::SortHand(view_.hand);
    // The other seats are assumed to hold a full deal. Only the own seat uses the real number of
    // playable cards kept.
    view_.counts.fill(kDealCards);
    view_.counts[static_cast<std::size_t>(seat)] = static_cast<int>(view_.hand.size());
}

void BotViewBuilder::OnPlay(const Packet& p) {
    BotView& v = view_;
    const int actor = SeatOfBit(p[kSeatByte]);
    if (!ValidSeat(actor)) return;
    const auto a = static_cast<std::size_t>(actor);
    const int next = SeatOfBit(p[kNextByte]);
    const std::uint8_t trick = p[kTrickByte];
    const std::size_t n = std::min<std::size_t>(p[17], 12);
    // A multiplier read as zero is raised to 1, so later products never collapse to zero.
    v.multiplier = std::max<std::uint64_t>(ReadU32(p, 68), 1);

    if (trick == kTrickClosed) {
        v.table = {};
        v.tableSeat = -1;
        v.turn = -1;
        return;
    }
    // A fresh trick clears the table, and it may carry the draw that ended the previous trick. If
    // the own seat drew, the card joins the sorted hand. If another seat drew, only its count
    // grows.
    if (trick == kTrickOpen) {
        // The opening of a trick, told to each seat as its own action.
        v.table = {};
        v.tableSeat = -1;
        v.turn = next;
        if (p[76] == 1) {
            const int drawer = SeatOfBit(p[80]);
            v.deckCount = p[72];
            if (drawer == v.seat) {
                const CardValue card = ReadCard(p, 84);
                if (rules::IsPlayableCard(card)) {
                    v.hand.push_back(card);
                    rules::SortHand(v.hand);
                }
            } else if (ValidSeat(drawer)) {
                ++v.counts[static_cast<std::size_t>(drawer)];
            }
        } else {
            v.deckCount = 0;  // a trick ends with a draw whenever the deck has a card
        }
        if (actor == v.seat) v.counts[a] = static_cast<int>(v.hand.size());
        return;
    }
    // An empty play is a pass only when the turn moves on. A turn that stays with the actor is not
    // recorded in the history.
    if (n == 0) {
        // A turn handed back to the same seat is a refused play, not a pass.
        if (next != actor) v.history.push_back({actor, PatternCode::None, 0, 0});
        v.turn = next;
        return;
    }
    rules::PlayToBeat table;
    table.PatternToBeat = static_cast<PatternCode>(p[18]);
    table.CountToBeat = static_cast<std::int16_t>(n);
    Rank lowest = rules::kBigJoker + 1;
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t at = 20 + 4 * k;
        const std::uint8_t suit = p[at] & 0x0F;
        const Rank own = p[at + 1];
        const bool substitute = p[at + 2] == 1;
        // A substituted card is entered at the rank it stands for, taken from the high nibble of
        // its first byte and without a suit. A natural card keeps its own rank and suit.
        const Rank stands = substitute ? p[at] >> 4 : own;
        table.CardsToBeat[k] =
            substitute ? rules::TableCardEntry(stands) : rules::TableCardEntry(stands, suit);
        lowest = std::min(lowest, stands);
        const bool wild = own == rules::kSmallJoker || own == rules::kBigJoker;
        // Played cards are counted by their printed rank, not the rank they stood for. Both jokers
        // go to counter 0, so a joker used as a 7 still counts as a wild card.
        if (own >= rules::kLowestRank && own <= rules::kBigJoker) {
            ++v.played[wild ? 0 : static_cast<std::size_t>(own)];
        }
        if (actor == v.seat) {
            // The wild flag does not travel; rank, suit and tag name the card.
            const auto it = std::find_if(v.hand.begin(), v.hand.end(), [&](CardValue c) {
                return rules::CardRank(c) == own && rules::SuitMask(c) == suit &&
                       rules::CardTag(c) == p[at + 3];
            });
            if (it != v.hand.end()) v.hand.erase(it);
        }
    }
    v.table = table;
    v.tableSeat = actor;
    // The actor's count is taken as the packet states it, not worked out from n, so it stays right
    // even if earlier counts were guessed.
    v.counts[a] = p[19];
    v.hasPlayed[a] = true;
    v.turn = next;
    v.history.push_back({actor, table.PatternToBeat, table.CountToBeat, lowest});
}

}  // namespace pellora::server
