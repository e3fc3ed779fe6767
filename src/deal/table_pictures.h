#pragma once
// Small picture helpers of the deal flow: pictures that take their own size, the table
// surface's size, and the face-down fans of the other seats.

namespace pellora {

class Client;
namespace ui {
struct Image;
}

// Loads picture `id` without stretching, so the image takes the picture's own size. A missing
// picture leaves the image as it was.
void LoadNaturalPicture(Client& c, ui::Image& image, int id);

// The table surface (Pic1); until the layout has sized it, the scaled design size.
double TableWidth(const Client& c);
double TableHeight(const Client& c);

// The fan of face-down cards of position 1..3 for its card count; hidden without cards.
void ShowFan(Client& c, int position);

}  // namespace pellora
