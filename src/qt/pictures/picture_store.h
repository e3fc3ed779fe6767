#pragma once
// The table's pictures, compiled into the program and decoded straight from memory. The store
// keeps no decoded picture: whoever draws one keeps it for as long as it is shown (a surface
// keeps what its last paint drew), so what the table no longer shows is given back.

#include <QPixmap>
#include <QSize>

#include <unordered_map>

namespace pellora {

class PictureStore {
  public:
    PictureStore();

    // True when the program carries a picture with this id (the numbered pictures, the bomb
    // bubbles and the window design pictures of design_pictures.h).
    bool Has(int id) const;

    // The picture decoded anew; a null pixmap for an id the program does not carry or that
    // fails to decode. On a screen of twice the density or more (`ratio` >= 2) it is the
    // picture drawn at twice the size, with a device pixel ratio of 2. Needs a
    // QGuiApplication.
    QPixmap Pixmap(int id, qreal ratio = 1) const;

    // The picture's own size, read from its header without decoding it (empty when missing).
    QSize Size(int id) const;

  private:
    mutable std::unordered_map<int, QSize> sizes_;
};

}  // namespace pellora
