#include "hand/card_layout.h"

#include <algorithm>
#include <array>
#include <utility>

#include "client/client.h"
#include "hand/show_card.h"
#include "rules/cards.h"

namespace pellora {

namespace {

// Cards of a fan overlap: each shows this share of its width before the next one covers it.
constexpr double kFanStep = 0.22;
// The own hand starts here after a deal, in design coordinates.
constexpr double kHandLeft = 400;
// The sorted own hand (first sort order) starts here, in design coordinates.
constexpr double kSortedHandLeft = 300;
constexpr double kSmallSortStep = 0.3;
// A seat's revealed hand stands this far right of its played cards, in design coordinates.
constexpr double kRevealShift = 40;

// Image of a hand slot of `seat`, or nullptr when the slot has no image (index -1) or one
// beyond the array.
ui::Image* SlotImage(Client& c, int seat, int slot) {
    auto& images = c.ui.main.cardImage[static_cast<std::size_t>(seat)];
    const int index = c.state.seats[static_cast<std::size_t>(seat)]
                          .hand[static_cast<std::size_t>(slot)]
                          .imageIndex;
    if (index < 0 || static_cast<std::size_t>(index) >= images.size()) return nullptr;
    return &images[static_cast<std::size_t>(index)];
}

const ui::Image* SlotImage(const Client& c, int seat, int slot) {
    return SlotImage(const_cast<Client&>(c), seat, slot);
}

std::uint32_t& SlotValue(Client& c, int seat, int slot) {
    return c.state.seats[static_cast<std::size_t>(seat)]
        .hand[static_cast<std::size_t>(slot)]
        .cardValue;
}

// Keeps a slot range inside the 14 hand slots.
std::pair<int, int> SlotRange(int first, int n) {
    const int from = std::clamp(first, 0, kHandSlots);
    const int count = std::clamp(n, 0, kHandSlots - from);
    return {from, count};
}

int CodeOf(std::uint32_t v) {
    return rules::CardCode(v);
}

// Exchanges two slots' cards; the images stay with the slots. On the own hand the raised state
// travels with the card, so the tops are exchanged too.
void SwapSlots(Client& c, int seat, int a, int b) {
    if (a == b) return;
    std::swap(SlotValue(c, seat, a), SlotValue(c, seat, b));
    if (seat != 0) return;
    ui::Image* ia = SlotImage(c, seat, a);
    ui::Image* ib = SlotImage(c, seat, b);
    if (ia != nullptr && ib != nullptr && ia->top != ib->top) std::swap(ia->top, ib->top);
}

// Exchange sort, descending order key, over slots first .. first + n - 1.
void SortSlots(Client& c, int seat, int first, int n) {
    for (int i = first; i < first + n - 1; ++i) {
        for (int j = i + 1; j < first + n; ++j) {
            if (rules::OrderKey(SlotValue(c, seat, i)) < rules::OrderKey(SlotValue(c, seat, j))) {
                SwapSlots(c, seat, i, j);
            }
        }
    }
}

using ValueCopy = std::array<std::uint32_t, kHandSlots>;

ValueCopy CopyValues(Client& c, int seat, int first, int n) {
    ValueCopy copy{};
    for (int i = 0; i < n; ++i) copy[static_cast<std::size_t>(i)] = SlotValue(c, seat, first + i);
    return copy;
}

void HideHandImages(Client& c, int first, int n) {
    for (int i = first; i < first + n; ++i) {
        if (ui::Image* img = SlotImage(c, 0, i)) img->visible = false;
    }
}

// A new face is only drawn where the sort put another card into the slot.
void RefreshChangedPicture(Client& c, int slot, std::uint32_t before) {
    const std::uint32_t now = SlotValue(c, 0, slot);
    if (now == before) return;
    const auto index = c.state.seats[0].hand[static_cast<std::size_t>(slot)].imageIndex;
    ShowCard(c, 0, index, CodeOf(now));
}

// The sort orders treat kings, tens and fives as natural cards from then on.
void ResetWildFlags(Client& c, int n) {
    for (int i = 0; i < n; ++i) {
        std::uint32_t& v = SlotValue(c, 0, i);
        const rules::Rank r = rules::CardRank(v);
        if (r == 13 || r == 10 || r == 5) v &= ~0x000F0000u;
    }
}

double HandCardWidth(const Client& c) {
    return c.ui.main.cardImage[0][0].width;
}

enum class Colour { Black, Red };

Colour ColourOf(std::uint32_t v) {
    const std::uint8_t s = rules::SuitMask(v);
    return (s == 4 || s == 1) ? Colour::Red : Colour::Black;
}

}  // namespace

void LayoutHand(Client& c, int seat, int n, int /*flag*/, int first) {
    if (seat < 0 || seat >= kPositions) return;
    std::tie(first, n) = SlotRange(first, n);
    const ValueCopy before = CopyValues(c, seat, first, n);
    if (seat == 0) HideHandImages(c, first, n);
    SortSlots(c, seat, first, n);

    const double sx = c.state.display.ScaleX;
    const SeatState& s = c.state.seats[static_cast<std::size_t>(seat)];
    if (seat == 0) {
        for (int i = 0; i < n; ++i) {
            RefreshChangedPicture(c, first + i, before[static_cast<std::size_t>(i)]);
            ui::Image* img = SlotImage(c, 0, first + i);
            if (img == nullptr) continue;
            img->left = HandCardLeft(c, i);
            img->top = c.state.turn.HandTop;
            img->visible = true;
        }
        return;
    }
    const double w = c.ui.main.cardImage[static_cast<std::size_t>(seat)][0].width;
    for (int i = 0; i < n; ++i) {
        const int slot = first + i;
        ShowCard(c, seat, s.hand[static_cast<std::size_t>(slot)].imageIndex,
                 CodeOf(s.hand[static_cast<std::size_t>(slot)].cardValue));
        ui::Image* img = SlotImage(c, seat, slot);
        if (img == nullptr) continue;
        img->visible = false;
        img->top = s.playTop;
        img->left = s.playLeft - FanHalfWidth(c, n) + FanStep(w) * i + kRevealShift * sx;
        img->visible = true;
    }
}

void ArrangeHandA(Client& c, int n) {
    n = SlotRange(0, n).second;
    // Slots keep their own images: indices are never reused within a deal, and images of
    // played cards still stand in the played area.
    const ValueCopy before = CopyValues(c, 0, 0, n);
    HideHandImages(c, 0, n);
    SortSlots(c, 0, 0, n);
    const double sx = c.state.display.ScaleX;
    // The small layout widens the step, which ScaleX would otherwise shrink twice.
    const double step =
        sx == kLargeScale ? FanStep(HandCardWidth(c)) : kSmallSortStep * HandCardWidth(c);
    for (int i = 0; i < n; ++i) {
        RefreshChangedPicture(c, i, before[static_cast<std::size_t>(i)]);
        ui::Image* img = SlotImage(c, 0, i);
        if (img == nullptr) continue;
        img->left = sx * (kSortedHandLeft + step * i);
        img->top = c.state.turn.HandTop;
        img->visible = true;
    }
    ResetWildFlags(c, n);
}

void ArrangeHandB(Client& c, int n) {
    n = SlotRange(0, n).second;
    const ValueCopy before = CopyValues(c, 0, 0, n);
    HideHandImages(c, 0, n);

    // counts[colour][rank]
    std::array<std::array<int, rules::kRankCounters>, 2> counts{};
    for (int i = 0; i < n; ++i) {
        const std::uint32_t v = before[static_cast<std::size_t>(i)];
        const rules::Rank r = rules::CardRank(v);
        if (r < 0 || r >= rules::kRankCounters) continue;
        ++counts[static_cast<std::size_t>(ColourOf(v))][static_cast<std::size_t>(r)];
    }
    const auto black = [&](int r) { return counts[0][static_cast<std::size_t>(r)]; };
    const auto red = [&](int r) { return counts[1][static_cast<std::size_t>(r)]; };

    int t = 0;
    const auto moveToFront = [&](auto matches) {
        for (int j = t; j < n; ++j) {
            if (matches(SlotValue(c, 0, j))) SwapSlots(c, 0, j, t++);
        }
    };
    if (black(rules::kBigJoker) == 2 && black(rules::kSmallJoker) == 2) {
        moveToFront([](std::uint32_t v) { return rules::CardRank(v) >= rules::kSmallJoker; });
    }
    for (int r = rules::kTwo; r >= rules::kLowestRank; --r) {
        for (Colour colour : {Colour::Black, Colour::Red}) {
            const int count = colour == Colour::Black ? black(r) : red(r);
            if (count != 4) continue;
            moveToFront(
                [&](std::uint32_t v) { return rules::CardRank(v) == r && ColourOf(v) == colour; });
        }
    }
    SortSlots(c, 0, t, n - t);

    for (int i = 0; i < n; ++i) {
        RefreshChangedPicture(c, i, before[static_cast<std::size_t>(i)]);
        ui::Image* img = SlotImage(c, 0, i);
        if (img == nullptr) continue;
        c.ui.main.BringToFront(*img);
        img->visible = true;
    }
    ResetWildFlags(c, n);
}

double HandCardLeft(const Client& c, int slot) {
    return c.state.display.ScaleX * (kHandLeft + FanStep(HandCardWidth(c)) * slot);
}

double FanHalfWidth(const Client& c, int n) {
    // Half of n steps plus the rest of the last card, for cards of the design width.
    return (kFanStep / 2 * n + (1 - kFanStep) / 2) * kDesignCardWidth * c.state.display.ScaleX;
}

double FanStep(double width) {
    return kFanStep * width;
}

double PlayedCardLeft(const Client& c, int n, int p, double width) {
    return c.state.seats[0].playLeft - FanHalfWidth(c, n) + FanStep(width) * p;
}

void PlaceWildFrame(Client& c, int pos, double left, double top) {
    if (pos < 0 || pos >= kPositions) return;
    DealState& d = c.state.deal;
    std::int16_t& count = d.WildFrameCount[static_cast<std::size_t>(pos)];
    int f = 0;
    for (std::int16_t n : d.WildFrameCount) f += n;
    if (count >= 0 && count < kWildFrameEntries) {
        d.WildFrames[static_cast<std::size_t>(pos)][static_cast<std::size_t>(count)] =
            static_cast<std::uint8_t>(f);
    }
    ui::MainForm& m = c.ui.main;
    if (f < 0 || f >= kWildFrameImages || static_cast<std::size_t>(f) >= m.imgZvkuang.size()) {
        return;
    }
    ui::Image& frame = m.imgZvkuang[static_cast<std::size_t>(f)];
    frame.top = top;
    frame.left = left;
    frame.visible = true;
    m.BringToFront(frame);
    ++count;
}

void RelayoutHandAfterPlay(Client& c) {
    const int n = std::clamp<int>(c.state.seats[0].cardCount, 0, kHandSlots);
    for (int i = 0; i < n; ++i) {
        ui::Image* img = SlotImage(c, 0, i);
        if (img == nullptr) continue;
        img->visible = false;
        img->left = PlayedCardLeft(c, n, i, img->width);
        img->visible = true;
    }
}

bool IsSlotRaised(const Client& c, int slot) {
    if (slot < 0 || slot >= std::clamp<int>(c.state.seats[0].cardCount, 0, kHandSlots)) {
        return false;
    }
    const ui::Image* img = SlotImage(c, 0, slot);
    return img != nullptr && img->top < c.state.turn.HandTop;
}

void LowerAllCards(Client& c) {
    const int n = std::clamp<int>(c.state.seats[0].cardCount, 0, kHandSlots);
    for (int i = 0; i < n; ++i) {
        if (!IsSlotRaised(c, i)) continue;
        SlotImage(c, 0, i)->top = c.state.turn.HandTop;
    }
}

}  // namespace pellora
