/*
 * Maps table keys onto the mouse's actions. The arrows move a focus slot kept in the turn state,
 * Space toggles that slot's card through cardImage0_MouseDown, and Enter, P and H go through
 * Operation_Click only for buttons that are shown and enabled. The focus is a slot number, so
 * after plays or sorts it follows whatever card then fills that slot. PlaceKeyFocus redraws the
 * ring after each handled key.
 */
#include "hand/keyboard_play.h"

#include <algorithm>
#include <vector>

#include "chat/chat.h"
#include "client/client.h"
#include "client/resources.h"
#include "hand/play.h"
#include "pictures/design_pictures.h"

namespace pellora {
namespace {

// The ring is 8 units wider and taller than its card.
constexpr double kRingMargin = 4;

int HandCount(const Client& c) {
    return std::clamp<int>(c.state.seats[0].cardCount, 0, kHandSlots);
}

ui::Image* SlotImage(Client& c, int slot) {
    const std::int16_t index = c.state.seats[0].hand[static_cast<std::size_t>(slot)].imageIndex;
    auto& images = c.ui.main.cardImage[0];
    if (index < 0 || static_cast<std::size_t>(index) >= images.size()) return nullptr;
    return &images[static_cast<std::size_t>(index)];
}

// The own hand's slots as they stand on screen, left to right.
std::vector<int> SlotsLeftToRight(Client& c) {
    std::vector<int> slots;
    for (int i = 0; i < HandCount(c); ++i) {
        const ui::Image* image = SlotImage(c, i);
        if (image != nullptr && image->visible) slots.push_back(i);
    }
    // Only visible images are kept, so the comparator never sees null; equal left edges keep slot
    // order.
    std::stable_sort(slots.begin(), slots.end(),
                     [&c](int a, int b) { return SlotImage(c, a)->left < SlotImage(c, b)->left; });
    return slots;
}

// Moves in on-screen order and stops at either end: with slots [3, 0, 5] and focus on 0, Right
// gives 5, and Right again stays on 5.
void MoveFocus(Client& c, int step) {
    const std::vector<int> slots = SlotsLeftToRight(c);
    int& focus = c.state.turn.KeyFocusSlot;
    if (slots.empty()) return;
    const auto at = std::find(slots.begin(), slots.end(), focus);
    if (at == slots.end()) {
        // The first key shows the ring at the end of the hand it points away from.
        focus = step > 0 ? slots.front() : slots.back();
        return;
    }
    const auto i = static_cast<int>(at - slots.begin()) + step;
    focus = slots[static_cast<std::size_t>(std::clamp(i, 0, static_cast<int>(slots.size()) - 1))];
}

// A button the user could click now.
bool Usable(const Client& c, OperationButton b) {
    const ui::Image& button = c.ui.main.Operation[Index(b)];
    return button.visible && button.enabled;
}

void Press(Client& c, OperationButton b) {
    if (Usable(c, b)) Operation_Click(c, static_cast<int>(b));
}

}  // namespace

bool KeyboardPlay(Client& c, int keyCode) {
    if (c.ui.main.Chat.keyboardFocus) return false;
    switch (keyCode) {
        case kKeyLeft:
            MoveFocus(c, -1);
            break;
        case kKeyRight:
            MoveFocus(c, 1);
            break;
        case kKeySpace: {
            const int focus = c.state.turn.KeyFocusSlot;
            // A missing focus counts as handled, but nothing moves and the ring is not redrawn.
            if (focus < 0 || focus >= HandCount(c)) return true;
            const std::int16_t image =
                c.state.seats[0].hand[static_cast<std::size_t>(focus)].imageIndex;
            // Same path as a left click, so the raise by a fifth of the height, the sounds and the
            // checks all match.
            cardImage0_MouseDown(c, image, kLeftButton);
            break;
        }
        case kKeyReturn:
            Press(c, OperationButton::Play);
            break;
        case kKeyP:
            Press(c, OperationButton::Pass);
            break;
        case kKeyH:
            Press(c, OperationButton::Hint);
            break;
        default:
            return false;
    }
    PlaceKeyFocus(c);
    return true;
}

void PlaceKeyFocus(Client& c) {
    int& focus = c.state.turn.KeyFocusSlot;
    if (focus < 0) return;
    ui::MainForm& m = c.ui.main;
    const int count = HandCount(c);
    // A play that shrinks the hand pulls the focus to the last slot: 12 with 9 cards left becomes
    // 8.
    if (count > 0 && focus >= count) focus = count - 1;
    const ui::Image* card = count > 0 ? SlotImage(c, focus) : nullptr;
    if (card == nullptr || !card->visible) {
        m.imgKeyFocus.visible = false;
        return;
    }
    const bool large = c.state.display.ScaleX == kLargeScale;
    LoadResourcePicture(
        c, DesignPictureId(large ? DesignPicture::FocusRingLarge : DesignPicture::FocusRingSmall),
        m.imgKeyFocus);
    m.imgKeyFocus.Move(card->left - kRingMargin, card->top - kRingMargin,
                       card->width + 2 * kRingMargin, card->height + 2 * kRingMargin);
    m.imgKeyFocus.stretch = true;
    m.imgKeyFocus.visible = true;
    // Kept in front so cards shown later do not cover it.
    m.BringToFront(m.imgKeyFocus);
}

}  // namespace pellora
