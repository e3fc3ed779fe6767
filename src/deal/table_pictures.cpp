/*
 * Loads pictures at their own size, gives the table surface's size, and shows other seats'
 * face-down fans. The table size comes from Pic1 once it has one, else from the 1024 × 768 design
 * size scaled. ShowFan picks a seat's fan picture by its card count.
 */
#include "deal/table_pictures.h"

#include "client/client.h"
#include "client/resources.h"
#include "pictures/picture_catalogue.h"

namespace pellora {
namespace {

constexpr double kDesignWidth = 1024;
constexpr double kDesignHeight = 768;

}  // namespace

void LoadNaturalPicture(Client& c, ui::Image& image, int id) {
    image.stretch = false;
    if (!LoadResourcePicture(c, id, image)) return;
    // When the catalogue has no entry for the id, the image keeps the size it was loaded with.
    if (const auto entry = FindPicture(id)) {
        image.width = entry->width;
        image.height = entry->height;
    }
}

double TableWidth(const Client& c) {
    const double w = c.ui.main.Pic1.width;
    return w > 0 ? w : kDesignWidth * c.state.display.ScaleX;
}

double TableHeight(const Client& c) {
    const double h = c.ui.main.Pic1.height;
    return h > 0 ? h : kDesignHeight * c.state.display.ScaleY;
}

void ShowFan(Client& c, int position) {
    ui::MainForm& m = c.ui.main;
    // Fans are indexed from position 1, so position 1 uses element 0. A count of 3 picks that
    // seat's third fan picture.
    ui::Image& fan = m.shanImage[static_cast<std::size_t>(position - 1)];
    const int count = c.state.seats[static_cast<std::size_t>(position)].cardCount;
    if (count < 1) {
        fan.visible = false;
        return;
    }
    const auto& fans = c.state.pictures.FanPictures[static_cast<std::size_t>(position - 1)];
    LoadNaturalPicture(c, fan, fans[static_cast<std::size_t>(count - 1)]);
    m.BringToFront(fan);
    fan.visible = true;
}

}  // namespace pellora
