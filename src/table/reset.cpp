#include "table/reset.h"

#include <cmath>

#include "client/client.h"

namespace pellora {

void ClearTable(Client& c) {
    TableState& s = c.state;
    ui::MainForm& m = c.ui.main;
    const double sx = s.display.ScaleX;
    const double sy = s.display.ScaleY;
    c.ui.Talk.Hide();
    constexpr int kAnchors[kPositions][2] = {{500, 430}, {150, 310}, {390, 190}, {650, 310}};
    for (int p = 0; p < kPositions; ++p) {
        s.seats[p].playLeft = static_cast<std::int16_t>(std::lround(kAnchors[p][0] * sx));
        s.seats[p].playTop = static_cast<std::int16_t>(std::lround(kAnchors[p][1] * sy));
    }
    s.turn.HandTop = 565 * sy;
    for (int p = 0; p < kPositions; ++p) {
        for (ui::Image& card : m.cardImage[p]) card.visible = false;
    }
    for (ui::Image& card : m.cardImage[0]) {
        card.enabled = true;
        card.width = 90 * sx;
        card.height = 120 * sy;
    }
    for (ui::Image& bomb : m.shanImage) bomb.visible = false;
    for (ui::Image& action : m.Operation) action.visible = false;
    m.Time_Img.visible = false;
    m.Number.visible = false;
    for (ui::Image& frame : m.imgZvkuang) frame.visible = false;
    s.deal.TablePlay = {};
    s.deal.PrevTablePlay = {};
    s.deal.WildFrames = {};
    s.deal.WildFrameCount = {};
    m.lblBeishu.fontSize = 18;
    m.lblBeishu.visible = false;
    m.imgBeishu.visible = false;
    m.imgAllCards.visible = false;
    s.deal.Multiplier = 1;
    s.deal.NextTableImage = {};
    s.deal.SpectatorTableImage = 0;
    s.deal.LastActor = 0;
    s.connection.ReconnectAttempts = 0;
    s.connection.ReconnectSeconds = 0;
}

namespace {

void ResetSeatRecords(Client& c, int lastImageSlot) {
    TableState& s = c.state;
    for (int p = 0; p < kPositions; ++p) {
        for (int slot = 0; slot <= lastImageSlot; ++slot) s.seats[p].hand[slot].imageIndex = -1;
        s.seats[p].cardCount = 0;
        s.deal.SettlementValues[p] = {};
    }
    s.seating.PlayerInfoCount = 0;
    s.turn.HintPlayer = -1;
    s.seating.InDeal = false;
}

}  // namespace

void ResetSeats(Client& c) {
    ResetSeatRecords(c, 5);
}

void ResetAll(Client& c) {
    // Both rings are kept. ResetAll runs when the user (or the ready clock) asks for the next
    // deal while the link is up; emptying the rings then threw away whatever the server had
    // already sent, such as the other players' information right after login, and left empty
    // seats and wrong gold on the table.
    ResetSeatRecords(c, 12);
}

}  // namespace pellora
