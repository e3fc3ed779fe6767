#include <gtest/gtest.h>

#include <set>

#include "pictures/design_pictures.h"
#include "pictures/picture_catalogue.h"
#include "pictures/picture_tables.h"
#include "qt/pictures/picture_store.h"

namespace pellora {
namespace {

// Every id that the tables can hand out at either scale, plus the pictures the table events
// load by number and the window design pictures.
std::set<int> IdsTheClientAsksFor() {
    std::set<int> ids;
    for (double scale : {kLargeScale, kSmallScale}) {
        PictureTables t;
        BuildPictureTables(t, scale);
        auto add = [&ids](const auto& table) {
            for (int id : table) {
                if (id != kNoPicture) {
                    ids.insert(id);
                }
            }
        };
        add(t.CardPictures);
        for (const auto& fan : t.FanPictures) {
            add(fan);
        }
        add(t.ButtonPictures);
        add(t.DialogPictures);
        add(t.ActionPictures);
        add(t.AvatarPictures);
        add(t.ReadyPictures);
        add(t.DeckPictures);
    }
    for (const auto& e : AllPictures()) {
        ids.insert(e.id);
    }
    return ids;
}

// At either density, and the size the store tells without decoding is the decoded one.
TEST(PictureStore, EveryPictureDecodesAtItsListedSize) {
    PictureStore store;
    for (int id : IdsTheClientAsksFor()) {
        const auto entry = FindPicture(id);
        ASSERT_TRUE(entry.has_value()) << id;
        EXPECT_TRUE(store.Has(id)) << id;
        EXPECT_EQ(store.Size(id), QSize(entry->width, entry->height)) << id;
        const QPixmap pixmap = store.Pixmap(id);
        ASSERT_FALSE(pixmap.isNull()) << id;
        EXPECT_EQ(pixmap.width(), entry->width) << id;
        EXPECT_EQ(pixmap.height(), entry->height) << id;
        const QPixmap doubled = store.Pixmap(id, 2);
        EXPECT_EQ(doubled.size(), QSize(2 * entry->width, 2 * entry->height)) << id;
        EXPECT_EQ(doubled.devicePixelRatio(), 2) << id;
    }
}

TEST(PictureStore, DesignPicturesAreThereByTheirIds) {
    PictureStore store;
    for (const auto& info : kDesignPictures) {
        const QPixmap pixmap = store.Pixmap(DesignPictureId(info.picture));
        EXPECT_EQ(pixmap.width(), info.width) << info.name;
        EXPECT_EQ(pixmap.height(), info.height) << info.name;
    }
}

TEST(PictureStore, MissingIdsGiveNothing) {
    PictureStore store;
    for (int id : {0, -1, 2, 32, 50, 64, 79, 83, 136, 355, 477, 480, 999, 1026, 1099, 1116, 1400,
                   1427, 100000}) {
        EXPECT_FALSE(store.Has(id)) << id;
        EXPECT_TRUE(store.Pixmap(id).isNull()) << id;
        EXPECT_TRUE(store.Pixmap(id, 2).isNull()) << id;
        EXPECT_FALSE(store.Size(id).isValid()) << id;
        // Asking again must not turn a missing picture into a cached empty one.
        EXPECT_FALSE(store.Has(id)) << id;
    }
}

}  // namespace
}  // namespace pellora
