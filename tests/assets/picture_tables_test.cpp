/*
 * Checks the picture-id tables that BuildPictureTables fills for the large and small scales, and
 * the catalogue those ids must be found in. Each test builds fresh tables through Built and then
 * compares single entries, whole runs, or whole tables through PictureTables equality. The
 * catalogue tests gather every non-empty id from both scales and look each one up through
 * CataloguePictures or FindPicture. Card pictures are indexed by a code that packs suit and rank
 * into one int.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "pictures/picture_catalogue.h"
#include "pictures/picture_tables.h"

namespace pellora {
namespace {

// Builds into default-constructed tables, which makes the result the reference that the rebuild
// test compares against.
PictureTables Built(double scale) {
    PictureTables t;
    BuildPictureTables(t, scale);
    return t;
}

// The suit is multiplied by 16 and the rank added, so CardCode(1, 14) is 1 * 16 + 14 = 30. Suited
// ranks run from 3 to 15, with 14 the ace and 15 the two. Codes 16 to 18, used below for the
// jokers and the back, fall on ranks 0 to 2 of suit 1.
int CardCode(int suit, int rank) {
    return suit * 16 + rank;
}

struct CardCase {
    int code;
    int large;
    int small;
};

TEST(PictureTables, CardPicturesForBothScales) {
    // In every listed case the large id equals the card code itself. The small id follows the
    // 301-based run of the next test, and only the back, code 18, is the same at both scales.
    const CardCase cases[] = {
        {CardCode(1, 14), 30, 314},  // ace of clubs
        {CardCode(3, 15), 63, 341},  // two of spades
        {CardCode(3, 14), 62, 340},  // ace of spades
        {CardCode(0, 3), 3, 303},    // three of diamonds
        {CardCode(1, 15), 31, 315},  // two of clubs
        {CardCode(0, 14), 14, 301},  // first of the small set
        {CardCode(3, 13), 61, 352},  // last suited card of the small set
        {CardCode(2, 11), 43, 337},  // jack of hearts
        {16, 16, 353},               // small joker
        {17, 17, 354},               // big joker
        {18, 18, 18},                // back
    };
    const PictureTables large = Built(kLargeScale);
    const PictureTables small = Built(kSmallScale);
    for (const auto& c : cases) {
        EXPECT_EQ(large.CardPictures[c.code], c.large) << "code " << c.code;
        EXPECT_EQ(small.CardPictures[c.code], c.small) << "code " << c.code;
    }
}

// Positions go ace, two, then three to king, and each suit takes 13 consecutive ids. The jack of
// hearts is suit 2 at position 2 + (11 - 3) = 10, giving 301 + 26 + 10 = 337, as the first test
// also expects.
TEST(PictureTables, SmallSetRunsAceToKingPerSuit) {
    const PictureTables small = Built(kSmallScale);
    for (int suit = 0; suit < 4; ++suit) {
        std::vector<int> ids{small.CardPictures[CardCode(suit, 14)],
                             small.CardPictures[CardCode(suit, 15)]};
        for (int rank = 3; rank <= 13; ++rank) {
            ids.push_back(small.CardPictures[CardCode(suit, rank)]);
        }
        for (int k = 0; k < 13; ++k) {
            EXPECT_EQ(ids[k], 301 + 13 * suit + k) << "suit " << suit << " position " << k;
        }
    }
}

// Ranks 0 to 2 of suits 0, 2 and 3 name no card. The same ranks of suit 1 hold the jokers and the
// back, so they are not listed here.
TEST(PictureTables, CodesThatNameNoCardStayEmpty) {
    for (double scale : {kLargeScale, kSmallScale}) {
        const PictureTables t = Built(scale);
        for (int code : {0, 1, 2, 32, 33, 34, 48, 49, 50}) {
            EXPECT_EQ(t.CardPictures[code], kNoPicture) << "code " << code;
        }
    }
}

// Fans, dialogs, actions, avatars, ready and deck pictures are the same at both scales. Only the
// buttons from index 2 on differ, by a fixed 281 - 150 = 131 between the two sets.
TEST(PictureTables, OtherTablesForBothScales) {
    const PictureTables large = Built(kLargeScale);
    const PictureTables small = Built(kSmallScale);
    for (const PictureTables* t : {&large, &small}) {
        for (const auto& fan : t->FanPictures) {
            EXPECT_EQ(fan.front(), 260);
            EXPECT_EQ(fan.back(), 273);  // fan of 14 backs
        }
        EXPECT_EQ(t->DialogPictures.front(), 170);
        EXPECT_EQ(t->DialogPictures.back(), 177);
        EXPECT_EQ(t->ActionPictures[static_cast<int>(ActionPicture::PlayNormal)], 178);
        EXPECT_EQ(t->ActionPictures[static_cast<int>(ActionPicture::RestoreDisabled)], 192);
        EXPECT_EQ(t->AvatarPictures.front(), 240);
        EXPECT_EQ(t->AvatarPictures.back(), 259);
        EXPECT_EQ(t->ReadyPictures, (std::array<int, 4>{280, 281, 282, 280}));
        EXPECT_EQ(t->DeckPictures, (std::array<int, 3>{80, 81, 82}));
        // The send pair has one size only.
        EXPECT_EQ(t->ButtonPictures[0], 150);
        EXPECT_EQ(t->ButtonPictures[1], 151);
    }
    for (int i = 2; i < 20; ++i) {
        EXPECT_EQ(large.ButtonPictures[i], 150 + i) << i;
        EXPECT_EQ(small.ButtonPictures[i], 281 + i) << i;
    }
    // Buttons are stored in pairs, with the highlighted one at the odd index 2 * pair + 1. Since
    // large ids are 150 + i, the expected 161 puts the Hide pair's highlighted entry at index 11.
    const int hideHighlighted = 2 * static_cast<int>(ButtonPair::Hide) + 1;
    EXPECT_EQ(large.ButtonPictures[hideHighlighted], 161);
    EXPECT_EQ(small.ButtonPictures[hideHighlighted], 292);
}

// Building over tables filled for the other scale must overwrite every slot, including those the
// new scale leaves as kNoPicture. Comparing with freshly built tables catches any entry left over.
TEST(PictureTables, RebuildingForAnotherScaleLeavesNoStaleEntries) {
    PictureTables t;
    BuildPictureTables(t, kSmallScale);
    BuildPictureTables(t, kLargeScale);
    EXPECT_EQ(t, Built(kLargeScale));
    BuildPictureTables(t, kSmallScale);
    EXPECT_EQ(t, Built(kSmallScale));
}

// Flattens every table into one list and drops kNoPicture, so empty card codes are not reported as
// missing from the catalogue.
std::vector<int> IdsIn(const PictureTables& t) {
    std::vector<int> ids(t.CardPictures.begin(), t.CardPictures.end());
    for (const auto& fan : t.FanPictures) {
        ids.insert(ids.end(), fan.begin(), fan.end());
    }
    for (const auto* table : {&t.ButtonPictures, &t.AvatarPictures}) {
        ids.insert(ids.end(), table->begin(), table->end());
    }
    ids.insert(ids.end(), t.DialogPictures.begin(), t.DialogPictures.end());
    ids.insert(ids.end(), t.ActionPictures.begin(), t.ActionPictures.end());
    ids.insert(ids.end(), t.ReadyPictures.begin(), t.ReadyPictures.end());
    ids.insert(ids.end(), t.DeckPictures.begin(), t.DeckPictures.end());
    ids.erase(std::remove(ids.begin(), ids.end(), kNoPicture), ids.end());
    return ids;
}

TEST(PictureCatalogue, EveryTableEntryIsInTheCatalogue) {
    std::set<int> catalogue;
    for (const auto& e : CataloguePictures()) {
        catalogue.insert(e.id);
    }
    for (double scale : {kLargeScale, kSmallScale}) {
        for (int id : IdsIn(Built(scale))) {
            EXPECT_TRUE(catalogue.count(id)) << "id " << id << " at scale " << scale;
        }
    }
}

// Duplicates are checked over all of AllPictures, while the count and sizes below concern
// CataloguePictures and FindPicture.
TEST(PictureCatalogue, IdsAreUniqueAndSizesAsListed) {
    const auto all = AllPictures();
    std::set<int> seen;
    for (const auto& e : all) {
        EXPECT_TRUE(seen.insert(e.id).second) << "duplicate id " << e.id;
        EXPECT_GT(e.width, 0);
        EXPECT_GT(e.height, 0);
    }
    // 54 large and 54 small faces, the back, 20 avatars, 20 fans, 38 main buttons, 23 dialog
    // and action buttons and 24 others.
    EXPECT_EQ(CataloguePictures().size(), 234u);
    // Spot checks of width and height taken from across the id range, each looked up through
    // FindPicture.
    const struct {
        int id, width, height;
    } sizes[] = {{1, 50, 45},    {3, 92, 122},    {18, 78, 103},  {150, 48, 30},  {152, 55, 31},
                 {170, 70, 29},  {174, 64, 26},   {178, 66, 38},  {187, 62, 25},  {240, 85, 90},
                 {260, 78, 103}, {279, 230, 169}, {283, 43, 24},  {301, 72, 95},  {354, 72, 95},
                 {450, 91, 116}, {506, 57, 13},   {130, 78, 103}, {135, 142, 123}};
    for (const auto& s : sizes) {
        const auto e = FindPicture(s.id);
        ASSERT_TRUE(e.has_value()) << s.id;
        EXPECT_EQ(e->width, s.width) << s.id;
        EXPECT_EQ(e->height, s.height) << s.id;
    }
    // These ids fall in the gaps between catalogue runs; 300 + 55 is 355, one past 354, the big
    // joker's small picture.
    for (int id : {0, 2, 32, 48, 64, 79, 83, 129, 136, 193, 300 + 55, 363, 505, 510}) {
        EXPECT_FALSE(FindPicture(id).has_value()) << id;
    }
}

}  // namespace
}  // namespace pellora
