/*
 * Keeps a history of this run's deals, built from the packets, and shows it in a step window.
 * RecordDealPacket opens a DealRecord on each new-deal message and appends a RecordedPlay for each
 * play or pass message to the newest record. The history holds at most kKeptDeals deals and drops
 * the oldest first. The window's place is kept in DealHistoryState as shownDeal and shownSteps.
 * The buttons change these values, and ShowSteps clamps them to the records before it lists the
 * first shownSteps plays of the shown deal.
 */
#include "deal/deal_steps.h"

#include <algorithm>
#include <array>

#include "client/client.h"
#include "deal/deal.h"
#include "rules/cards.h"

namespace pellora {
namespace {

using namespace play_field;
// In a type 1 message, byte 11 is 5 for a new deal; any other value is a draw and opens no record.
constexpr std::size_t kDealKind = 11;  // 5: a new deal; anything else draws
constexpr std::uint8_t kNewDeal = 5;
constexpr std::size_t kDealIdAt = 268;

// A play message without cards is a pass only when a seat acted: the message that opens a
// trick names every recipient as its own actor (trick state 1 or 9), and the one that hands
// a refused play back names the acting seat as the next one as well.
bool IsPlayOrPass(const Packet& p) {
    if (p[kPlayedCount] != 0) return true;
    const std::uint8_t trick = p[kTrickState];
    if (trick == 1 || trick == 9) return false;
    // Only the low nibbles, the seat bits, are compared.
    return (p[kActor] & 0x0F) != (p[kNextTurn] & 0x0F);
}

constexpr std::uint32_t kInk = 0x202020;
constexpr std::uint32_t kButtonInk = 0x1F4E86;

// Ranks from kLowestRank to 10 print as digits; any other unnamed rank gives "?".
std::string RankText(int rank) {
    switch (rank) {
        case rules::kJack:
            return "J";
        case rules::kQueen:
            return "Q";
        case rules::kKing:
            return "K";
        case rules::kAce:
            return "A";
        case rules::kTwo:
            return "2";
        case rules::kSmallJoker:
            return "小王";
        case rules::kBigJoker:
            return "大王";
        default:
            break;
    }
    if (rank >= rules::kLowestRank && rank <= 10) return std::to_string(rank);
    return "?";
}

// Only single-bit masks name a suit; zero or several bits give an empty string, so the card shows
// its rank alone.
std::string SuitText(std::uint8_t mask) {
    switch (mask) {
        case 1:
            return "♦";
        case 2:
            return "♣";
        case 4:
            return "♥";
        case 8:
            return "♠";
        default:
            return "";
    }
}

DealRecord& NewRecord(Client& c, std::uint32_t dealId) {
    auto& deals = c.state.history.deals;
    // At 64 deals the oldest is dropped before the new one is appended, so the size never passes
    // kKeptDeals.
    if (deals.size() >= kKeptDeals) deals.pop_front();
    deals.push_back({dealId, {}});
    return deals.back();
}

void ShowSteps(Client& c) {
    DealHistoryState& h = c.state.history;
    ui::DealStepsForm& w = c.ui.Steps;
    w.List1.Clear();
    if (h.deals.empty()) {
        w.Label1.caption = "本次运行还没有牌局";
        return;
    }
    // Clamped here because the buttons move the indices without checking the plays. NextStep at 5
    // of 5 raises shownSteps to 6, which this brings back to 5, so the caption reads 5/5.
    h.shownDeal = std::min(h.shownDeal, h.deals.size() - 1);
    const DealRecord& deal = h.deals[h.shownDeal];
    h.shownSteps = std::min(h.shownSteps, deal.plays.size());
    w.Label1.caption = "第" + std::to_string(h.shownDeal + 1) + "局，第" +
                       std::to_string(h.shownSteps) + "/" + std::to_string(deal.plays.size()) +
                       "手";
    // Lines are numbered from 1, so play i shows as number i + 1; afterwards the last listed line
    // is selected.
    for (std::size_t i = 0; i < h.shownSteps; ++i) w.List1.AddItem(StepLine(i + 1, deal.plays[i]));
    if (!w.List1.lines.empty()) {
        w.List1.listIndex = static_cast<int>(w.List1.lines.size()) - 1;
    }
}

void LayoutSteps(ui::DealStepsForm& w) {
    w.caption = "牌局回放";
    w.width = 380;
    w.height = 320;
    w.Label1.Move(12, 10, 300, 20);
    w.Label1.foreColor = kInk;
    w.Label1.fontSize = 10;
    w.List1.Move(12, 36, 356, 232);
    w.List1.foreColor = kInk;
    w.List1.fontSize = 10;
    const std::array<const char*, 5> captions = {"上一局", "上一步", "下一步", "下一局", "关闭"};
    // Button indices follow StepButton's order, so index 4 is Close. The first four buttons sit
    // along the bottom at x 12, 84, 156 and 228, and Close sits at the top right.
    for (std::size_t i = 0; i < captions.size(); ++i) {
        w.Buttons.Load(i);
        ui::Label& b = w.Buttons[i];
        b.caption = captions[i];
        b.foreColor = kButtonInk;
        b.fontSize = 10;
        b.Move(i == 4 ? 320 : 12 + 72.0 * static_cast<double>(i), i == 4 ? 10 : 284, 56, 20);
    }
}

}  // namespace

void RecordDealPacket(Client& c, const Packet& p) {
    const auto type = static_cast<PacketType>(TypeOf(p));
    // A new deal opens its record with the deal id at byte 268, the same place HandleDeal reads it
    // from.
    if (type == PacketType::Deal && p[kDealKind] == kNewDeal) {
        NewRecord(c, ReadU32(p, kDealIdAt));
        return;
    }
    if (type != PacketType::Play || !IsPlayOrPass(p)) return;
    auto& deals = c.state.history.deals;
    // A client that joins a deal under way (a reconnect) records what it sees from there.
    DealRecord& deal = deals.empty() ? NewRecord(c, 0) : deals.back();
    RecordedPlay play;
    // The actor's low nibble is its seat bit; BitIndex and then RelativeSeat turn it into the
    // table position that indexes players.
    play.position =
        rules::RelativeSeat(rules::BitIndex(p[kActor] & 0x0F), c.state.seats[0].seatMask);
    play.name = c.state.players[static_cast<std::size_t>(play.position)].nickname;
    // The count is capped at 12, the most cards that fit between byte 20 and the multiplier at 68,
    // so the reads stay within bytes 20 to 67.
    const std::size_t n = std::min<std::size_t>(p[kPlayedCount], kMostRecordedCards);
    play.pass = n == 0;
    play.pattern = p[kPattern];
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t at = kFirstPlayedCard + 4 * k;
        play.cards.push_back(rules::CardValueFromBytes(p[at], p[at + 1], p[at + 2], p[at + 3]));
    }
    // A deal is bounded by its cards; a server that never ends one cannot grow it for ever.
    constexpr std::size_t kMostPlays = 1024;
    if (deal.plays.size() < kMostPlays) deal.plays.push_back(std::move(play));
}

std::string CardText(std::uint32_t card) {
    const int rank = rules::CardRank(card);
    // Jokers print by name only; other ranks print after their suit.
    std::string text = rank >= rules::kSmallJoker
                           ? RankText(rank)
                           : SuitText(rules::SuitMask(card)) + RankText(rank);
    if (rules::IsWild(card)) {
        // For a wild card, the high nibble of byte 0 is the rank it stood for; 0 adds nothing.
        const int standsFor = rules::CardByte(card, 0) >> 4;
        if (standsFor > 0) text += "(当" + RankText(standsFor) + ")";
    }
    return text;
}

std::string StepLine(std::size_t number, const RecordedPlay& play) {
    std::string line = std::to_string(number) + ". " + play.name + "：";
    if (play.pass) return line + "过";
    for (std::size_t k = 0; k < play.cards.size(); ++k) {
        if (k > 0) line += " ";
        line += CardText(play.cards[k]);
    }
    return line;
}

void OpenDealSteps(Client& c) {
    DealHistoryState& h = c.state.history;
    // An empty history gives shownDeal 0, and ShowSteps answers that with its notice.
    h.shownDeal = h.deals.empty() ? 0 : h.deals.size() - 1;
    h.shownSteps = 1;
    LayoutSteps(c.ui.Steps);
    ShowSteps(c);
    c.ui.Steps.Show();
}

void DealSteps_Click(Client& c, StepButton button) {
    DealHistoryState& h = c.state.history;
    switch (button) {
        case StepButton::PreviousDeal:
            if (h.shownDeal > 0) {
                --h.shownDeal;
                h.shownSteps = 1;
            }
            break;
        case StepButton::PreviousStep:
            // Stepping back can reach 0, which lists no plays.
            if (h.shownSteps > 0) --h.shownSteps;
            break;
        case StepButton::NextStep:
            // No upper bound is checked here; ShowSteps clamps the value.
            ++h.shownSteps;
            break;
        case StepButton::NextDeal:
            if (h.shownDeal + 1 < h.deals.size()) {
                ++h.shownDeal;
                h.shownSteps = 1;
            }
            break;
        case StepButton::Close:
            // Close hides the window and skips the redraw.
            c.ui.Steps.Hide();
            return;
    }
    ShowSteps(c);
}

}  // namespace pellora
