/*
 * Turns deal messages into hands on the table. HandleDeal resets the table and stops both clocks;
 * on a new deal it also zeroes every seat's card count and the hand image counter before DealCards
 * runs. DealCards then takes one of two paths. The deal path gives every seat n new slots and
 * shows the user's cards read from the packet. The draw path adds cards only to the seats whose
 * bits are set in byte 80. Both paths share DealState.NextHandImage, the next free hand image
 * index, so a given new card uses the same image index in every seat's hand.
 */
#include "deal/deal.h"

#include "audio/sound.h"
#include "client/client.h"
#include "client/resources.h"
#include "deal/table_pictures.h"
#include "hand/card_layout.h"
#include "hand/show_card.h"
#include "rules/cards.h"
#include "table/reset.h"
#include "table/seat_messages.h"

namespace pellora {
namespace {

// Where the deal message (type 1) keeps its fields; a play message (type 6) carries a draw
// in its own fields, which the draw path reads from the same packet.
constexpr std::size_t kDealKind = 11;  // kDealCards: a new deal; anything else: a draw
// Byte 11 holds 5 on a new deal, and HandleDeal also passes that byte on as the per-seat count, so
// a new deal gives five cards to each seat.
constexpr int kDealCards = 5;
constexpr std::size_t kFirstDealtCard = 16;
constexpr std::size_t kDealIdAt = 268;
constexpr std::size_t kDrawingSeats = 80;  // absolute seat bits of the seats that draw
// Drawn cards follow one another kCardBytes apart, so the j-th drawn card starts at byte 84 + 4j.
constexpr std::size_t kFirstDrawnCard = 84;
constexpr std::size_t kCardBytes = 4;

// The deck pile sits in the middle of the table, a little above the centre.
void CentreDeckPile(Client& c) {
    ui::MainForm& m = c.ui.main;
    const double sx = c.state.display.ScaleX;
    const double sy = c.state.display.ScaleY;
    ui::Image& pile = m.imgAllCards;
    // The pile always starts from the first deck picture at its natural size and is then scaled by
    // the display factors.
    LoadNaturalPicture(c, pile, c.state.pictures.DeckPictures[0]);
    pile.width *= sx;
    pile.height *= sy;
    pile.stretch = true;
    pile.left = (TableWidth(c) - pile.width) / 2;
    pile.top = (TableHeight(c) - pile.height) / 2 - 10 * sy;
    m.BringToFront(pile);
    pile.visible = true;
}

// Shows the user's card in the given slot on the image that slot owns, at the slot's hand
// position; the caller names the slot, so a card can be shown before the card count is raised.
void ShowHandCard(Client& c, int slot) {
    TableState& s = c.state;
    ui::MainForm& m = c.ui.main;
    const HandSlot& card = s.seats[0].hand[static_cast<std::size_t>(slot)];
    ui::Image& image = m.cardImage[0][static_cast<std::size_t>(card.imageIndex)];
    image.stretch = true;
    ShowCard(c, 0, card.imageIndex, rules::CardCode(card.cardValue));
    image.left = HandCardLeft(c, slot);
    image.top = s.turn.HandTop;
    image.visible = true;
    m.BringToFront(image);
}

void DealPath(Client& c, const Packet& p, int n) {
    TableState& s = c.state;
    const std::int16_t first = s.seats[0].cardCount;
    // A spectator's deal carries nobody's cards: position 0 counts them and shows none.
    const bool shown = !s.connection.Spectator;
    for (int i = 0; i < n; ++i) {
        s.seats[0].hand[static_cast<std::size_t>(first + i)].cardValue =
            ReadU32(p, kFirstDealtCard + kCardBytes * static_cast<std::size_t>(i));
        // Every seat's i-th new slot is counted from its own cardCount, which is raised only after
        // this loop; raising it earlier would shift the slots. On a fresh deal with n 5, slots 0
        // to 4 of each seat get image indices 0 to 4, and NextHandImage ends at 5.
        for (SeatState& seat : s.seats) {
            seat.hand[static_cast<std::size_t>(seat.cardCount + i)].imageIndex =
                s.deal.NextHandImage;
        }
        s.deal.NextHandImage += 1;
    }
    if (shown) {
        for (int i = 0; i < n; ++i) ShowHandCard(c, first + i);
    }
    // The user's count is raised before LayoutHand so that the layout covers the new cards.
    s.seats[0].cardCount = static_cast<std::int16_t>(s.seats[0].cardCount + n);
    if (shown) LayoutHand(c, 0, s.seats[0].cardCount, 1, 0);
    for (int pos = 1; pos < kPositions; ++pos) {
        s.seats[pos].cardCount = static_cast<std::int16_t>(s.seats[pos].cardCount + n);
    }
    for (int pos = 1; pos < kPositions; ++pos) ShowFan(c, pos);
}

void DrawForUser(Client& c, const Packet& p, int n) {
    TableState& s = c.state;
    ui::MainForm& m = c.ui.main;
    SeatState& me = s.seats[0];
    const bool shown = !s.connection.Spectator;
    // Each drawn card takes the slot at the current count, which then rises by one. Image indices
    // run upward from NextHandImage without moving it, because DrawPath advances it once for all
    // drawing seats.
    for (int j = 0; j < n; ++j) {
        HandSlot& slot = me.hand[static_cast<std::size_t>(me.cardCount)];
        slot.cardValue = ReadU32(p, kFirstDrawnCard + kCardBytes * static_cast<std::size_t>(j));
        slot.imageIndex = static_cast<std::int16_t>(s.deal.NextHandImage + j);
        if (shown) ShowHandCard(c, me.cardCount);
        me.cardCount += 1;
    }
    if (!shown) return;
    LayoutHand(c, 0, me.cardCount, 1, 0);
    // The location markers are raised after the layout so that the new cards do not cover them.
    m.BringToFront(m.imgLocation);
    m.BringToFront(m.imgword1);
    m.BringToFront(m.imgword2);
    m.BringToFront(m.Location);
}

void DrawForOpponent(Client& c, int pos, int n) {
    TableState& s = c.state;
    SeatState& seat = s.seats[pos];
    for (int j = 0; j < n; ++j) {
        seat.hand[static_cast<std::size_t>(seat.cardCount)].imageIndex =
            static_cast<std::int16_t>(s.deal.NextHandImage + j);
        seat.cardCount += 1;
    }
    ShowFan(c, pos);
}

void DrawPath(Client& c, const Packet& p, int n) {
    TableState& s = c.state;
    for (int seat = 0; seat < kPositions; ++seat) {
        // Byte 80 has one bit per absolute seat; RelativeSeat turns the seat of a set bit into a
        // table position, where 0 is the user.
        if ((p[kDrawingSeats] & (1 << seat)) == 0) continue;
        const int pos = rules::RelativeSeat(seat, s.seats[0].seatMask);
        if (pos == 0) {
            DrawForUser(c, p, n);
        } else {
            DrawForOpponent(c, pos, n);
        }
    }
    // Advanced once, after the loop, so every drawing seat used the same n image indices.
    s.deal.NextHandImage = static_cast<std::int16_t>(s.deal.NextHandImage + n);
    ShowDeckPile(c);
}

}  // namespace

// Plain concatenation: "voices/sys010.wav" becomes the program folder followed by
// "/../common/voices/sys010.wav".
std::string CommonSoundPath(Client& c, std::string_view relative) {
    return c.ports.files->ProgramFolder() + "/../common/" + std::string(relative);
}

void ShowDeckPile(Client& c) {
    const std::int16_t left = c.state.deal.DeckCount;
    ui::Image& pile = c.ui.main.imgAllCards;
    // An empty deck hides the pile. With 7 or more cards left, the pile keeps the picture and size
    // it already shows. From 6 down, the picture index is (left + 2) / 4: 6 picks 2, 2 to 5 pick
    // 1, and 1 picks 0.
    if (left <= 0) {
        pile.visible = false;
        return;
    }
    if (left >= 7) return;
    const double sx = c.state.display.ScaleX;
    const double sy = c.state.display.ScaleY;
    const int id = c.state.pictures.DeckPictures[static_cast<std::size_t>((left + 2) / 4)];
    LoadNaturalPicture(c, pile, id);
    pile.stretch = true;
    pile.width *= sx;
    pile.height *= sy;
    // Centred with the same formula as CentreDeckPile, so a smaller pile stays in the same place.
    pile.left = (TableWidth(c) - pile.width) / 2;
    pile.top = (TableHeight(c) - pile.height) / 2 - 10 * sy;
    c.ui.main.BringToFront(pile);
    pile.visible = true;
}

void HandleDeal(Client& c, const Packet& p) {
    TableState& s = c.state;
    ui::MainForm& m = c.ui.main;
    // The table is cleared and both clocks are stopped before any card is dealt, so no countdown
    // from the previous deal runs on into this one.
    ClearTable(c);
    m.TimerKeepAlive.Disable();
    s.seating.InDeal = true;
    s.seating.HoldTable21 = false;
    s.seating.DealStarted = true;
    s.seating.SeatChangeAllowed = false;
    ShowReadyPressed(c);
    if (c.ui.frmExit.visible) c.ui.frmExit.Unload();
    s.tasks.ReadyClockTask.Stop();
    s.tasks.TurnClockTask.enabled = false;
    s.turn.SortToggle = true;
    for (ui::Image& ok : m.OK) ok.visible = false;
    // Only a new deal restarts the counts; a draw sent as type 1 adds to the hands already held.
    if (p[kDealKind] == kDealCards) {
        s.deal.NextHandImage = 0;
        for (SeatState& seat : s.seats) seat.cardCount = 0;
    }
    m.imgAllCards.visible = false;
    CentreDeckPile(c);
    // Byte 11 is passed as the count, so in a type 1 draw that same byte gives the cards per seat.
    DealCards(c, p, p[kDealKind]);
    m.imgBeishu.visible = true;
    m.BringToFront(m.imgBeishu);
    // Every deal starts with the multiplier label showing 1.
    m.lblBeishu.caption = "1";
    m.lblBeishu.visible = true;
    m.BringToFront(m.lblBeishu);
    s.deal.DealId = ReadU32(p, kDealIdAt);
    // Each seat's cash caption is saved as text when the deal begins.
    for (int k = 0; k < kPositions; ++k) s.deal.DealStartCash[k] = m.Cash[k].caption;
}

void DealCards(Client& c, const Packet& p, int n) {
    if (c.state.sound.EffectsOn) {
        PlaySound(c, CommonSoundPath(c, "voices/sys010.wav"), false);
        SetSoundVolume(c, kFullVolume);
    }
    if (p[kDealKind] == kDealCards) {
        DealPath(c, p, n);
    } else {
        DrawPath(c, p, n);
    }
}

}  // namespace pellora
