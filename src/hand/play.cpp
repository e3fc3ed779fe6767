/*
 * Runs the own seat's turn: it collects the raised cards, checks them against the rules, sends
 * play or pass requests, and keeps the hand, played area, clock and operation buttons in step. A
 * play goes through SubmitPlay, which classifies the raised cards and then shows the rule notice,
 * opens the select window, or calls SendPlay. SendPlay builds the packet, moves the played images
 * to the played area and drops them from the hand. PlayEnabled and TurnPending gate the turn
 * actions. The last-trick button swaps the current and previous plays until Timerformer swaps them
 * back.
 */
#include "hand/play.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>

#include "audio/sound.h"
#include "chat/chat.h"
#include "client/client.h"
#include "client/resources.h"
#include "hand/boss_key.h"
#include "hand/card_layout.h"
#include "hand/keyboard_play.h"
#include "hand/select_window.h"
#include "hand/show_card.h"
#include "rules/cards.h"
#include "rules/compare.h"
#include "rules/hint.h"
#include "rules/patterns.h"
#include "transport/exit_dialogs.h"
#include "transport/rings.h"

namespace pellora {

namespace {

// The play builder takes at most this many cards; a hand holds at most 14.
constexpr int kMaxCollected = 20;

// Byte offsets in the play request: action, wild-card count, card count and pattern, then one tag
// byte per play position from kFirstTag and a 4-byte block per wild card from kFirstWildBlock.
constexpr std::size_t kPlayAction = 15;
constexpr std::size_t kWildCount = 16;
constexpr std::size_t kCardCount = 17;
constexpr std::size_t kPatternByte = 18;
constexpr std::size_t kFirstTag = 20;
constexpr std::size_t kFirstWildBlock = 40;
constexpr std::uint8_t kActionPass = 1;
constexpr std::uint8_t kActionPlay = 2;
// The last entry of a TablePlay row holds how many image indices the row lists.
constexpr int kTableCountEntry = kTablePlayEntries - 1;

// The pictures of each operation button, by OperationButton. The pass button keeps its
// picture under the pointer; sort, last trick and restore have no highlighted picture and
// show their second one instead.
struct OperationPictures {
    ActionPicture normal;
    std::optional<ActionPicture> hover;
};
constexpr std::array<OperationPictures, kOperationButtons> kOperationPictures = {{
    {ActionPicture::PlayNormal, ActionPicture::PlayHighlighted},
    {ActionPicture::HintNormal, ActionPicture::HintHighlighted},
    {ActionPicture::PassNormal, std::nullopt},
    {ActionPicture::SortNormal, ActionPicture::SortDisabled},
    {ActionPicture::LastTrickNormal, ActionPicture::LastTrickDisabled},
    {ActionPicture::RestoreNormal, ActionPicture::RestoreDisabled},
}};

// The raised cards of the own hand: natural cards in slot order, then wild cards in slot order.
struct Selection {
    // cards and images are parallel; the wild cards are always the last `wild` of the n entries,
    // because CollectRaised fills naturals first.
    std::array<std::uint32_t, kMaxCollected> cards{};
    std::array<std::int16_t, kMaxCollected> images{};
    int n = 0;
    int wild = 0;
};

int HandCount(const Client& c) {
    return std::clamp<int>(c.state.seats[0].cardCount, 0, kHandSlots);
}

Selection CollectRaised(const Client& c) {
    Selection s;
    const SeatState& seat = c.state.seats[0];
    const int count = HandCount(c);
    // Two passes over the hand, naturals then wilds, give the order that Selection and TakeCardFor
    // rely on; collection stops at kMaxCollected.
    for (bool wanted : {false, true}) {
        for (int i = 0; i < count && s.n < kMaxCollected; ++i) {
            const HandSlot& slot = seat.hand[static_cast<std::size_t>(i)];
            if (!IsSlotRaised(c, i) || rules::IsWild(slot.cardValue) != wanted) continue;
            s.cards[static_cast<std::size_t>(s.n)] = slot.cardValue;
            s.images[static_cast<std::size_t>(s.n)] = slot.imageIndex;
            ++s.n;
            if (wanted) ++s.wild;
        }
    }
    return s;
}

std::array<std::uint32_t, kHandSlots> HandValues(const Client& c) {
    std::array<std::uint32_t, kHandSlots> values{};
    for (int i = 0; i < HandCount(c); ++i) {
        values[static_cast<std::size_t>(i)] =
            c.state.seats[0].hand[static_cast<std::size_t>(i)].cardValue;
    }
    return values;
}

void PlayEffect(Client& c, const char* file) {
    if (!c.state.sound.EffectsOn) return;
    PlaySound(c, c.ports.files->ProgramFolder() + "/../common/pk/" + file, false);
    SetSoundVolume(c, kFullVolume);
}

ui::Image* HandImage(Client& c, std::int16_t index) {
    auto& images = c.ui.main.cardImage[0];
    if (index < 0 || static_cast<std::size_t>(index) >= images.size()) return nullptr;
    return &images[static_cast<std::size_t>(index)];
}

void HideClock(Client& c) {
    c.ui.main.Number.visible = false;
    c.ui.main.Time_Img.visible = false;
}

// Puts the countdown back to its start before stopping the task and hiding the number and clock
// picture.
void StopTurnClock(Client& c) {
    c.state.clock.ClockSeconds = c.state.clock.ClockReset;
    c.state.tasks.TurnClockTask.Stop();
    HideClock(c);
}

// Hidden and disabled both, so the keyboard's Press also skips them until they are shown again.
void HideHintAndPass(Client& c) {
    for (OperationButton i : {OperationButton::Hint, OperationButton::Pass}) {
        ui::Image& b = c.ui.main.Operation[Index(i)];
        b.visible = false;
        b.enabled = false;
    }
}

void RaiseSlots(Client& c, rules::SlotMask mask, rules::RaiseHeight height) {
    for (int i = 0; i < HandCount(c); ++i) {
        if (!rules::SlotRaised(mask, i)) continue;
        ui::Image* img =
            HandImage(c, c.state.seats[0].hand[static_cast<std::size_t>(i)].imageIndex);
        if (img == nullptr) continue;
        // A lead hint lifts by a fixed 20; any other lifts by a fifth of the card's height, the
        // same as a click, e.g. 22 for a card 110 high.
        const double lift = height == rules::RaiseHeight::Lead ? 20 : img->height / 5;
        img->top = c.state.turn.HandTop - lift;
    }
}

// Picks the card for play position p standing for rank t: the first free card of that rank
// (natural cards come first), else the next free wild card. Taking the next *free* wild card
// rather than blindly the next wild slot keeps one card from being sent twice when a wild card
// already stood for its own rank earlier in the play.
int TakeCardFor(const Selection& s, std::array<bool, kMaxCollected>& taken, rules::Rank t,
                bool& asWild) {
    // With a raised 5, a 7 and one wild card (n 3, wild 1), a position of rank 6 finds no free
    // natural 6 and takes index 2 as a wild card.
    for (int i = 0; i < s.n; ++i) {
        if (!taken[static_cast<std::size_t>(i)] &&
            rules::CardRank(s.cards[static_cast<std::size_t>(i)]) == t) {
            asWild = false;
            return i;
        }
    }
    asWild = true;
    for (int i = s.n - s.wild; i < s.n; ++i) {
        if (!taken[static_cast<std::size_t>(i)]) return i;
    }
    // With no free wild card left, any free card is taken; -1 comes only when every card is
    // already used.
    for (int i = 0; i < s.n; ++i) {
        if (!taken[static_cast<std::size_t>(i)]) return i;
    }
    return -1;
}

// Drops every hand slot whose card now stands above HandTop (the played cards moved to the
// played area above the hand); later slots move down with their images.
void RemovePlayedFromHand(Client& c) {
    SeatState& seat = c.state.seats[0];
    int i = 0;
    while (i < HandCount(c)) {
        const ui::Image* img = HandImage(c, seat.hand[static_cast<std::size_t>(i)].imageIndex);
        // Any card above HandTop goes, which relies on ShowOwnPlay having moved the played cards
        // up to playTop first; slots without an image stay.
        if (img == nullptr || img->top >= c.state.turn.HandTop) {
            ++i;
            continue;
        }
        // i is not advanced after a removal, so the slot shifted into i is checked next.
        for (int j = i; j + 1 < HandCount(c); ++j) {
            seat.hand[static_cast<std::size_t>(j)] = seat.hand[static_cast<std::size_t>(j + 1)];
        }
        --seat.cardCount;
    }
}

void ShowOwnPlay(Client& c, const Selection& s, const std::array<int, kMaxCollected>& order) {
    ui::MainForm& m = c.ui.main;
    DealState& d = c.state.deal;
    const ui::Image& tableCard = m.cardImage[1][0];
    for (int p = 0; p < s.n; ++p) {
        const int k = order[static_cast<std::size_t>(p)];
        const std::uint32_t value = s.cards[static_cast<std::size_t>(k)];
        const std::int16_t index = s.images[static_cast<std::size_t>(k)];
        // MyLastPlay and the play rows are written in play-position order, not selection order.
        c.state.turn.MyLastPlay[static_cast<std::size_t>(p)] = {value, index};
        ui::Image* img = HandImage(c, index);
        if (img == nullptr) continue;
        img->visible = false;
        img->width = tableCard.width;
        img->height = tableCard.height;
        img->top = c.state.seats[0].playTop;
        img->left = PlayedCardLeft(c, s.n, p, img->width);
        img->visible = true;
        ShowCard(c, 0, index, rules::CardCode(value));
        m.BringToFront(*img);
        d.TablePlay[0][static_cast<std::size_t>(p)] = static_cast<std::uint32_t>(index);
        d.PrevTablePlay[0][static_cast<std::size_t>(p)] = static_cast<std::uint32_t>(index);
        if (rules::IsWild(value)) PlaceWildFrame(c, 0, img->left, img->top);
    }
    d.TablePlay[0][kTableCountEntry] = static_cast<std::uint32_t>(s.n);
}

bool TurnIsOpen(const Client& c) {
    return c.state.turn.PlayEnabled && c.state.turn.TurnPending;
}

void ShowPlayImages(Client& c, int seat, const std::array<std::uint32_t, kTablePlayEntries>& play,
                    bool show) {
    auto& images = c.ui.main.cardImage[static_cast<std::size_t>(seat)];
    // The count is capped below kTableCountEntry, so the count entry itself is never read as an
    // image index; indices outside the seat's images are skipped.
    const auto count = std::min<std::uint32_t>(play[kTableCountEntry], kTableCountEntry);
    for (std::uint32_t k = 0; k < count; ++k) {
        const std::uint32_t index = play[k];
        if (index >= images.size()) continue;
        ui::Image& img = images[index];
        img.visible = show;
        if (show) c.ui.main.BringToFront(img);
    }
}

void ShowLastTrick(Client& c) {
    for (int seat = 0; seat < kPositions; ++seat) {
        ShowPlayImages(c, seat, c.state.deal.TablePlay[static_cast<std::size_t>(seat)], false);
        ShowPlayImages(c, seat, c.state.deal.PrevTablePlay[static_cast<std::size_t>(seat)], true);
    }
    // Timerformer_Timer later hides the previous plays and shows the current ones again.
    c.ui.main.Timerformer.SetInterval(3000);
    c.ui.main.Timerformer.Enable();
}

// The hand's copy of the boss key unloads the windows it would only hide; the table's copy
// also the sound settings, whose switches toggled but not confirmed are then forgotten.
void HandBossKey(Client& c, bool onTable) {
    BossKey(c);
    c.ui.Information.Unload();
    c.ui.frmExit.Unload();
    c.ui.ChuPai.Unload();
    if (onTable) c.ui.VosSet.Unload();
}

}  // namespace

void SubmitPlay(Client& c) {
    // Nothing happens without a connected socket or with no raised card.
    if (c.ports.socket == nullptr || !c.ports.socket->IsConnected()) return;
    const Selection s = CollectRaised(c);
    if (s.n == 0) return;
    TurnState& t = c.state.turn;
    const std::int16_t code = rules::ClassifyCards(
        t.classification, t.toBeat.PatternToBeat,
        std::span<const std::uint32_t>(s.cards.data(), static_cast<std::size_t>(s.n)),
        HandCount(c));
    // Code 0 means the cards fit no pattern: the rule notice is shown and the cards stay raised.
    if (code == 0) {
        ChuPai_Load(c);
        return;
    }
    // The same cards can be read several ways: the user picks one in the select window.
    if (t.classification.InterpretationCount > 1) {
        OpenSelectWindow(c, s.n);
        return;
    }
    // A single reading still has to be allowed against the play to beat.
    if (!rules::PlayAllowed(t.classification.Interpretations[0], s.n, t.toBeat)) {
        ChuPai_Load(c);
        return;
    }
    SendPlay(c, 0);
}

void SendPlay(Client& c, int k) {
    TurnState& t = c.state.turn;
    // k has to name one of the filled interpretation rows, and at most kInterpretationSlots of
    // them count.
    if (k < 0 ||
        k >= std::min<int>(t.classification.InterpretationCount, rules::kInterpretationSlots)) {
        return;
    }
    // The clock, the play flag and the hint and pass buttons are reset before the packet is built,
    // and they stay so even when TurnPending turns out false below.
    c.state.clock.ClockSeconds = c.state.clock.ClockReset;
    t.PlayEnabled = false;
    c.state.tasks.TurnClockTask.Stop();
    HideClock(c);
    HideHintAndPass(c);

    const Selection s = CollectRaised(c);
    const rules::InterpretationRow& row =
        t.classification.Interpretations[static_cast<std::size_t>(k)];
    Packet packet = MakePacket(PacketType::PlayRequest);
    packet[6] = c.state.seats[0].seatMask;
    packet[kPlayAction] = kActionPlay;
    packet[kWildCount] = static_cast<std::uint8_t>(s.wild);
    packet[kCardCount] = static_cast<std::uint8_t>(s.n);
    packet[kPatternByte] = static_cast<std::uint8_t>(row[rules::kPatternColumn]);

    std::array<bool, kMaxCollected> taken{};
    std::array<int, kMaxCollected> order{};
    int u = 0;
    const int positions = std::min(s.n, rules::kPositionColumns);
    // Each play position takes the card that the chosen row's rank calls for. A natural card sends
    // only the low four bits of its tag. A wild card sends its whole tag plus a 4-byte block at
    // kFirstWildBlock + 4u, where u counts the wild blocks so far, so the second wild card used
    // fills bytes 44 to 47.
    for (int p = 0; p < positions; ++p) {
        const rules::Rank rank = rules::PositionRank(row, p);
        bool asWild = false;
        const int i = TakeCardFor(s, taken, rank, asWild);
        // A position with no card left ends the loop; the later positions stay as the packet was
        // made.
        if (i < 0) break;
        taken[static_cast<std::size_t>(i)] = true;
        order[static_cast<std::size_t>(p)] = i;
        const std::uint32_t v = s.cards[static_cast<std::size_t>(i)];
        if (!asWild) {
            packet[kFirstTag + static_cast<std::size_t>(p)] = rules::CardTag(v) & 0x0F;
            continue;
        }
        packet[kFirstTag + static_cast<std::size_t>(p)] = rules::CardTag(v);
        const std::size_t at = kFirstWildBlock + 4 * static_cast<std::size_t>(u);
        packet[at] = static_cast<std::uint8_t>(rank * 16 + rules::CardByte(v, 0));
        packet[at + 1] = rules::CardByte(v, 1);
        packet[at + 2] = rules::CardByte(v, 2);
        packet[at + 3] = rules::CardByte(v, 3);
        ++u;
    }

    // When the turn is no longer pending, nothing is sent and the hand stays as it is.
    if (!t.TurnPending) return;
    SendPacket(c, packet);
    // Order matters: ShowOwnPlay moves the played images above HandTop, which is how
    // RemovePlayedFromHand finds the slots to drop before the rest is laid out again.
    ShowOwnPlay(c, s, order);
    RemovePlayedFromHand(c);
    RelayoutHandAfterPlay(c);
    HideRuleNotice(c);
}

void SendPass(Client& c) {
    TurnState& t = c.state.turn;
    StopTurnClock(c);
    t.TurnActed = true;
    PlayEffect(c, "sys080.wav");
    Packet pass = MakePacket(PacketType::PlayRequest);
    pass[6] = c.state.seats[0].seatMask;
    pass[kPlayAction] = kActionPass;
    // The pass is sent only while the turn is pending; the rest of the turn's state is reset
    // either way.
    if (t.TurnPending) SendPacket(c, pass);
    c.state.tasks.TurnClockTask.Stop();
    HideClock(c);
    t.PlayEnabled = false;
    // Raised cards go down, so nothing stays selected after passing.
    LowerAllCards(c);
    HideHintAndPass(c);
    // The hint and pass buttons get their normal pictures back, so a hover picture is not shown
    // when they appear again.
    for (OperationButton i : {OperationButton::Hint, OperationButton::Pass}) {
        LoadResourcePicture(c, OperationNormalPicture(c.state.pictures, static_cast<int>(i)),
                            c.ui.main.Operation[Index(i)]);
    }
}

void HintButtonPress(Client& c) {
    PlayEffect(c, "sys110.wav");
    // Cards are lowered first, so only the hint's cards end up raised.
    LowerAllCards(c);
    const auto hand = HandValues(c);
    TurnState& t = c.state.turn;
    const rules::HintPressResult r = rules::HintPress(
        t.hint, t.toBeat,
        std::span<const std::uint32_t>(hand.data(), static_cast<std::size_t>(HandCount(c))));
    // When HintPress answers Pass, the hint button passes the turn.
    if (r.action == rules::HintAction::Pass) {
        SendPass(c);
        return;
    }
    RaiseSlots(c, r.slots, r.height);
}

void HintLeadPress(Client& c) {
    const auto hand = HandValues(c);
    RaiseSlots(c,
               rules::HintLead(std::span<const std::uint32_t>(
                   hand.data(), static_cast<std::size_t>(HandCount(c)))),
               rules::RaiseHeight::Lead);
}

void cardImage0_MouseDown(Client& c, int index, int button) {
    TurnState& t = c.state.turn;
    // A right click on an own card submits the raised cards while the turn is open and the
    // connection verified; it also clears the idle count.
    if (button == kRightButton) {
        if (TurnIsOpen(c) && c.state.connection.Verified) {
            t.IdleActions = 0;
            SubmitPlay(c);
        }
        return;
    }
    if (button != kLeftButton) return;
    const SeatState& seat = c.state.seats[0];
    // The index must fit std::int16_t and name an image of a card in the own hand before it is
    // narrowed.
    if (index < 0 || index > INT16_MAX ||
        !rules::IsOwnCardImage(static_cast<std::int16_t>(index),
                               std::span<const HandSlot>(seat.hand), seat.cardCount)) {
        return;
    }
    ui::Image* img = HandImage(c, static_cast<std::int16_t>(index));
    if (img == nullptr) return;
    // A card at or below HandTop is raised by a fifth of its height, and any raised card drops
    // back to HandTop; for a card 110 high that is 22 units.
    if (img->top >= t.HandTop) {
        img->top = t.HandTop - img->height / 5;
        PlayEffect(c, "sys020.wav");
    } else {
        img->top = t.HandTop;
        PlayEffect(c, "sys030.wav");
    }
    PlaceKeyFocus(c);
}

void Pic1_MouseDown(Client& c, int button) {
    c.ui.huifu.Hide();
    c.ui.Talk.Hide();
    // Without verification the return also skips hiding Score and Hero.
    if (button == kRightButton && TurnIsOpen(c)) {
        if (!c.state.connection.Verified) return;
        c.state.turn.IdleActions = 0;
        SubmitPlay(c);
    }
    c.ui.Score.Hide();
    c.ui.Hero.Hide();
}

void Pic2_MouseDown(Client& c, int button) {
    if (button == kRightButton && TurnIsOpen(c)) SubmitPlay(c);
}

void Pic1_KeyDown(Client& c, int keyCode) {
    // Each check is separate, and KeyboardPlay runs last for every key; it ignores these keys, so
    // they act only once.
    if (AltThenC(c, keyCode)) ShowChatWindowByKeys(c);
    if (keyCode == kKeyEscape) ToggleExitDialog(c);
    if (keyCode == kKeyF1) HandBossKey(c, true);
    KeyboardPlay(c, keyCode);
}

void Pic2_KeyDown(Client& c, int keyCode) {
    if (keyCode == kKeyF1) HandBossKey(c, false);
}

void Operation_Click(Client& c, int index) {
    if (index < 0 || index >= kOperationButtons) return;
    TableState& s = c.state;
    if (!s.connection.Verified) return;
    const auto button = static_cast<OperationButton>(index);
    // Pass stops the clock before the checks below, so the clock stops even when no turn is
    // pending.
    if (button == OperationButton::Pass) StopTurnClock(c);
    if (c.ui.ChuPai.visible) HideRuleNotice(c);
    // Play, hint and pass belong to the own turn; the others work at any time of the deal.
    if (Index(button) <= Index(OperationButton::Pass)) {
        if (!s.turn.TurnPending) return;
        s.turn.IdleActions = 0;
    }
    switch (button) {
        case OperationButton::Play:
            SubmitPlay(c);
            break;
        case OperationButton::Hint:
            HintButtonPress(c);
            break;
        case OperationButton::Pass:
            SendPass(c);
            break;
        case OperationButton::Sort:
            if (!s.seating.InDeal) break;
            s.turn.SortToggle = !s.turn.SortToggle;
            if (s.turn.SortToggle) {
                ArrangeHandB(c, s.seats[0].cardCount);
            } else {
                ArrangeHandA(c, s.seats[0].cardCount);
            }
            break;
        case OperationButton::LastTrick:
            if (!s.seating.InDeal || !s.turn.LastTrickArmed) break;
            // Disarmed until Timerformer_Timer swaps the plays back, so the view cannot be
            // stacked.
            s.turn.LastTrickArmed = false;
            ShowLastTrick(c);
            break;
        case OperationButton::Restore:
            LowerAllCards(c);
            break;
    }
    // Any button may have moved, raised or lowered cards, so the ring is placed again.
    PlaceKeyFocus(c);
}

void Operation_MouseMove(Client& c, int index) {
    // Buttons without a hover picture (pass) and out-of-range indices return here; the hover flag
    // keeps the picture from being reloaded on each move.
    if (OperationHoverPicture(c.state.pictures, index) == kNoPicture) return;
    bool& hover = c.ui.main.OperationHover[static_cast<std::size_t>(index)];
    if (hover) return;
    hover = true;
    LoadResourcePicture(c, OperationHoverPicture(c.state.pictures, index),
                        c.ui.main.Operation[static_cast<std::size_t>(index)]);
}

void RestoreOperationPictures(Client& c) {
    for (int i = 0; i < kOperationButtons; ++i) {
        bool& hover = c.ui.main.OperationHover[static_cast<std::size_t>(i)];
        if (!hover) continue;
        hover = false;
        LoadResourcePicture(c, OperationNormalPicture(c.state.pictures, i),
                            c.ui.main.Operation[static_cast<std::size_t>(i)]);
    }
}

int OperationNormalPicture(const PictureTables& pictures, int index) {
    if (index < 0 || index >= kOperationButtons) return kNoPicture;
    return ActionPictureId(pictures, kOperationPictures[static_cast<std::size_t>(index)].normal);
}

int OperationHoverPicture(const PictureTables& pictures, int index) {
    if (index < 0 || index >= kOperationButtons) return kNoPicture;
    const auto& hover = kOperationPictures[static_cast<std::size_t>(index)].hover;
    return hover ? ActionPictureId(pictures, *hover) : kNoPicture;
}

void Timerformer_Timer(Client& c) {
    // Disabled first, so the timer fires once per ShowLastTrick.
    c.ui.main.Timerformer.Disable();
    for (int seat = 0; seat < kPositions; ++seat) {
        ShowPlayImages(c, seat, c.state.deal.PrevTablePlay[static_cast<std::size_t>(seat)], false);
        ShowPlayImages(c, seat, c.state.deal.TablePlay[static_cast<std::size_t>(seat)], true);
    }
    c.state.turn.LastTrickArmed = true;
}

}  // namespace pellora
