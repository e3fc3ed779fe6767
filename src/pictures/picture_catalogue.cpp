/*
 * Builds the list of every picture id, with its pixel size and group, from four sources: the
 * numbered catalogue, the two bomb bubbles, the window design pictures from kDesignPictures, and
 * the four-colour faces shifted by kFourColourOffset. AllPictures joins the four lists and sorts
 * them by id. FindPicture searches that joined list, and nothing is cached, so each call rebuilds
 * its vectors.
 */
#include "pictures/picture_catalogue.h"

#include <algorithm>
#include <cmath>

#include "pictures/design_pictures.h"

namespace pellora {
namespace {

// Appends one entry per id from first to last inclusive, all of one size and group; if first is
// greater than last, nothing is added.
void AddRun(std::vector<PictureEntry>& out, int first, int last, int width, int height,
            PictureGroup group) {
    for (int id = first; id <= last; ++id) {
        out.push_back({id, width, height, group});
    }
}

}  // namespace

// One back is 78 pixels wide and each further card adds 8, so 1 card gives 78 and 20 cards give
// 230.
int FanWidth(int cards) {
    return 78 + 8 * (cards - 1);
}

// Height rises evenly from 103 at one card to 169 at twenty, rounded to the nearest pixel: 10
// cards give 103 + 66 * 9 / 19 = 134.26, so 134.
int FanHeight(int cards) {
    return static_cast<int>(std::lround(103.0 + 66.0 * (cards - 1) / 19.0));
}

std::vector<PictureEntry> CataloguePictures() {
    std::vector<PictureEntry> out;
    out.push_back({1, 50, 45, PictureGroup::Handshake});
    // Card codes 0..2, 32..34 and 48..50 name no card.
    AddRun(out, 3, 17, 92, 122, PictureGroup::LargeCard);
    // The card back sits between the big joker (17) and the next suit's faces, at the size of one
    // back rather than a face.
    out.push_back({18, 78, 103, PictureGroup::CardBack});
    AddRun(out, 19, 31, 92, 122, PictureGroup::LargeCard);
    AddRun(out, 35, 47, 92, 122, PictureGroup::LargeCard);
    AddRun(out, 51, 63, 92, 122, PictureGroup::LargeCard);
    AddRun(out, 80, 82, 85, 105, PictureGroup::DeckPile);
    for (int i = 0; i < 6; ++i) {
        // Six spreads from one back (78 x 103) to 142 x 123.
        const int width = static_cast<int>(std::lround(78.0 + 64.0 * i / 5.0));
        out.push_back({130 + i, width, 103 + 4 * i, PictureGroup::BackSpread});
    }
    AddRun(out, 150, 151, 48, 30, PictureGroup::LargeMainButton);
    AddRun(out, 152, 169, 55, 31, PictureGroup::LargeMainButton);
    AddRun(out, 170, 173, 70, 29, PictureGroup::DialogButton);
    AddRun(out, 174, 177, 64, 26, PictureGroup::DialogButton);
    AddRun(out, 178, 186, 66, 38, PictureGroup::ActionButton);
    AddRun(out, 187, 192, 62, 25, PictureGroup::ActionButton);
    for (int id : {232, 235, 238}) {
        out.push_back({id, 130, 100, PictureGroup::PassBubble});
    }
    AddRun(out, 240, 259, 85, 90, PictureGroup::Avatar);
    for (int n = 1; n <= 20; ++n) {
        // The fan of n backs gets id 259 + n, so ids 260..279 hold fans of 1 to 20 backs.
        out.push_back({259 + n, FanWidth(n), FanHeight(n), PictureGroup::Fan});
    }
    AddRun(out, 280, 282, 70, 29, PictureGroup::ReadyMark);
    AddRun(out, 283, 300, 43, 24, PictureGroup::SmallMainButton);
    AddRun(out, 301, 354, 72, 95, PictureGroup::SmallCard);
    AddRun(out, 360, 362, 70, 29, PictureGroup::PlaceTitle);
    out.push_back({450, 91, 116, PictureGroup::DeclareBubble});
    AddRun(out, 506, 509, 57, 13, PictureGroup::QuickPhrase);
    return out;
}

std::vector<PictureEntry> BombBubblePictures() {
    return {{478, 130, 100, PictureGroup::BombBubble}, {479, 130, 100, PictureGroup::BombBubble}};
}

std::vector<PictureEntry> DesignPictureEntries() {
    std::vector<PictureEntry> out;
    for (const auto& info : kDesignPictures) {
        out.push_back(
            {DesignPictureId(info.picture), info.width, info.height, PictureGroup::Design});
    }
    return out;
}

std::vector<PictureEntry> FourColourPictures() {
    std::vector<PictureEntry> out;
    // Diamonds and clubs are the first two suits of both sets.
    AddRun(out, kFourColourOffset + 3, kFourColourOffset + 15, 92, 122,
           PictureGroup::FourColourLargeCard);
    AddRun(out, kFourColourOffset + 19, kFourColourOffset + 31, 92, 122,
           PictureGroup::FourColourLargeCard);
    // These are the 26 small faces of the first two suits, 13 each.
    AddRun(out, kFourColourOffset + 301, kFourColourOffset + 326, 72, 95,
           PictureGroup::FourColourSmallCard);
    return out;
}

std::vector<PictureEntry> AllPictures() {
    std::vector<PictureEntry> out = CataloguePictures();
    for (const auto& more : {BombBubblePictures(), DesignPictureEntries(), FourColourPictures()}) {
        out.insert(out.end(), more.begin(), more.end());
    }
    // The four lists share no id, so the order is fully fixed even though std::sort is not stable.
    std::sort(out.begin(), out.end(),
              [](const PictureEntry& a, const PictureEntry& b) { return a.id < b.id; });
    return out;
}

// Rebuilds and sorts the whole list, then returns the first entry with this id; an id found in no
// list gives nullopt.
std::optional<PictureEntry> FindPicture(int id) {
    for (const auto& entry : AllPictures()) {
        if (entry.id == id) {
            return entry;
        }
    }
    return std::nullopt;
}

}  // namespace pellora
