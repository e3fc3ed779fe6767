#pragma once
// Every picture the program carries, with its size in pixels. The generator draws exactly
// these, the resource file lists exactly these, and the tests check the decoded sizes
// against them.

#include <optional>
#include <vector>

namespace pellora {

enum class PictureGroup {
    Handshake,
    LargeCard,   // faces 92 x 122, id = card code
    CardBack,    // 18
    DeckPile,    // 80..82
    BackSpread,  // 130..135
    LargeMainButton,
    DialogButton,
    ActionButton,
    PassBubble,  // 232, 235, 238
    Avatar,      // 240..259
    Fan,         // 260..279
    ReadyMark,   // 280..282
    SmallMainButton,
    SmallCard,      // 301..354
    PlaceTitle,     // 360..362
    DeclareBubble,  // 450
    QuickPhrase,    // 506..509
    BombBubble,     // 478, 479: not among the numbered set the table asks for by rule
    Design,         // window design, see design_pictures.h
    // The four-colour deck's diamonds (blue) and clubs (green): 1100 + the large face's id,
    // 1100 + the small face's id.
    FourColourLargeCard,
    FourColourSmallCard,
};

// The four-colour counterpart of a diamonds or clubs face; other faces have none.
inline constexpr int kFourColourOffset = 1100;

struct PictureEntry {
    int id = 0;
    int width = 0;
    int height = 0;
    PictureGroup group = PictureGroup::Design;
};

// The numbered set: every id the picture tables and the table events can ask for.
std::vector<PictureEntry> CataloguePictures();
// The two bomb bubbles, which the table events load by number as well.
std::vector<PictureEntry> BombBubblePictures();
// Backgrounds, strips, frame skin and the other fixed pictures of the window.
std::vector<PictureEntry> DesignPictureEntries();
// The diamonds and clubs faces of the four-colour deck, large and small.
std::vector<PictureEntry> FourColourPictures();
// All of the above, in id order.
std::vector<PictureEntry> AllPictures();

std::optional<PictureEntry> FindPicture(int id);

// Size of the fan of n card backs (1..20): 8 pixels wider per card, growing in height
// from 103 to 169.
int FanWidth(int cards);
int FanHeight(int cards);

}  // namespace pellora
