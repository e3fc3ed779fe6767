#pragma once
// Picture-id tables: which picture resource shows a card, a fan, a button state, an avatar.
// Plain data, filled once at start-up for the layout scale; the client's TableState embeds
// one PictureTables.

#include <array>
#include <cstddef>

namespace pellora {

// A picture id of 0 means "no picture": no card code or state maps to it.
inline constexpr int kNoPicture = 0;

// The small layout is chosen on screens below 1024 x 768 (scale 0.78125).
inline constexpr double kLargeScale = 1.0;
inline constexpr double kSmallScale = 0.78125;

struct PictureTables {
    std::array<int, 64> CardPictures{};  // by CardCode; unused codes hold kNoPicture
    // One fan table per opponent position (1..3); entry i is the fan of i + 1 backs.
    std::array<std::array<int, 14>, 3> FanPictures{};
    std::array<int, 20> ButtonPictures{};  // pairs: 2k normal, 2k + 1 highlighted
    std::array<int, 8> DialogPictures{};
    std::array<int, 15> ActionPictures{};
    std::array<int, 20> AvatarPictures{};
    std::array<int, 4> ReadyPictures{};
    std::array<int, 3> DeckPictures{};

    bool operator==(const PictureTables&) const = default;
};

// Any scale other than exactly 1.0 selects the small cards and small main buttons; the
// four-colour deck draws diamonds blue and clubs green.
void BuildPictureTables(PictureTables& tables, double scaleX, bool fourColour = false);

// Indices into ButtonPictures (normal picture of each pair; + 1 for highlighted).
enum class ButtonPair : int {
    Send = 0,
    Chat = 1,
    Start = 2,
    Continue = 3,
    Settings = 4,
    Hide = 5,
    Record = 6,
    History = 7,
    Rules = 8,
    Exit = 9,
};

// Indices into ActionPictures.
enum class ActionPicture : int {
    PlayNormal = 0,
    PlayHighlighted = 1,
    PlayDisabled = 2,
    HintNormal = 3,
    HintHighlighted = 4,
    HintDisabled = 5,
    PassNormal = 6,
    PassHighlighted = 7,
    PassDisabled = 8,
    SortNormal = 9,
    SortDisabled = 10,
    LastTrickNormal = 11,
    LastTrickDisabled = 12,
    RestoreNormal = 13,
    RestoreDisabled = 14,
};

// The picture of a button pair (ButtonPictures), normal or highlighted.
inline int ButtonPicture(const PictureTables& t, ButtonPair pair, bool highlighted = false) {
    return t.ButtonPictures[2 * static_cast<std::size_t>(pair) + (highlighted ? 1 : 0)];
}

inline int ActionPictureId(const PictureTables& t, ActionPicture picture) {
    return t.ActionPictures[static_cast<std::size_t>(picture)];
}

// Indices into DialogPictures.
enum class DialogPicture : int {
    OkNormal = 0,
    OkHighlighted = 1,
    CancelNormal = 2,
    CancelHighlighted = 3,
    Off = 4,
    On = 5,
    BlueTable = 6,
    GreenTable = 7,
};

}  // namespace pellora
