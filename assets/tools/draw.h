#pragma once
// Drawing of every picture of the table: one function per kind, each painting into an image of
// the exact size the window expects.

#include <QImage>

#include "ui/pictures/picture_catalogue.h"

namespace pellora::art {

// Draws the picture with the given catalogue entry; an id the drawing code does not know
// gives a null image, so a catalogue change without artwork is caught by the generator.
QImage DrawPicture(const PictureEntry& entry);

}  // namespace pellora::art
