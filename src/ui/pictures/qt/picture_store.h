#pragma once
// The table's pictures, compiled into the program and decoded straight from memory. A picture
// is decoded the first time it is asked for and kept, since hover effects and card display
// ask for the same few pictures again and again.

#include <QPixmap>

#include <unordered_map>

namespace pellora {

class PictureStore {
  public:
    PictureStore();

    // True when the program carries a picture with this id (the numbered pictures, the bomb
    // bubbles and the window design pictures of design_pictures.h).
    bool Has(int id) const;

    // The decoded picture; a null pixmap for an id the program does not carry or that fails
    // to decode. Needs a QGuiApplication.
    QPixmap Pixmap(int id) const;

  private:
    mutable std::unordered_map<int, QPixmap> decoded_;
};

}  // namespace pellora
