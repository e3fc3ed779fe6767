#include "pictures/picture_tables.h"

#include <cstddef>

#include "pictures/picture_catalogue.h"

namespace pellora {
namespace {

constexpr int kSuits = 4;
constexpr int kLowestRank = 3;
constexpr int kKing = 13;
constexpr int kTwo = 15;
constexpr int kSmallJoker = 16;
constexpr int kBigJoker = 17;
constexpr int kCardBack = 18;

// The large card faces are numbered by card code itself.
void FillLargeCards(std::array<int, 64>& cards) {
    for (int suit = 0; suit < kSuits; ++suit) {
        for (int rank = kLowestRank; rank <= kTwo; ++rank) {
            cards[static_cast<std::size_t>(suit * 16 + rank)] = suit * 16 + rank;
        }
    }
    cards[kSmallJoker] = kSmallJoker;
    cards[kBigJoker] = kBigJoker;
    cards[kCardBack] = kCardBack;
}

// The small set runs ace, two, three .. king per suit, 13 ids each, from 301.
void FillSmallCards(std::array<int, 64>& cards) {
    for (int suit = 0; suit < kSuits; ++suit) {
        for (int rank = kLowestRank; rank <= kTwo; ++rank) {
            const int id = rank <= kKing ? 300 + 13 * suit + rank : 287 + 13 * suit + rank;
            cards[static_cast<std::size_t>(suit * 16 + rank)] = id;
        }
    }
    cards[kSmallJoker] = 353;
    cards[kBigJoker] = 354;
    cards[kCardBack] = kCardBack;
}

template <std::size_t N>
void FillRun(std::array<int, N>& table, int first) {
    for (std::size_t i = 0; i < N; ++i) {
        table[i] = first + static_cast<int>(i);
    }
}

}  // namespace

void BuildPictureTables(PictureTables& tables, double scaleX, bool fourColour) {
    const bool large = scaleX == kLargeScale;

    tables.CardPictures.fill(kNoPicture);
    if (large) {
        FillLargeCards(tables.CardPictures);
    } else {
        FillSmallCards(tables.CardPictures);
    }
    if (fourColour) {
        // Diamonds (suit 0) and clubs (suit 1) have faces of their own in the four-colour deck.
        for (int code = 0; code < 2 * 16; ++code) {
            int& id = tables.CardPictures[static_cast<std::size_t>(code)];
            if (id != kNoPicture && code % 16 >= kLowestRank && code % 16 <= kTwo) {
                id += kFourColourOffset;
            }
        }
    }

    for (auto& fan : tables.FanPictures) {
        FillRun(fan, 260);
    }

    // The send pair exists in one size only; the small pairs from chat on start at 283.
    FillRun(tables.ButtonPictures, 150);
    if (!large) {
        for (std::size_t i = 2; i < tables.ButtonPictures.size(); ++i) {
            tables.ButtonPictures[i] = 281 + static_cast<int>(i);
        }
    }

    FillRun(tables.DialogPictures, 170);
    FillRun(tables.ActionPictures, 178);
    FillRun(tables.AvatarPictures, 240);
    tables.ReadyPictures = {280, 281, 282, 280};
    FillRun(tables.DeckPictures, 80);
}

}  // namespace pellora
