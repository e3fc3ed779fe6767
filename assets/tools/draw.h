#pragma once
// Drawing of every picture of the table: one function per kind, each painting into an image of
// the exact size the window expects.

#include <QImage>

#include "pictures/picture_catalogue.h"

namespace pellora::art {

// Draws the picture with the given catalogue entry; an id the drawing code does not know
// gives a null image, so a catalogue change without artwork is caught by the generator.
QImage DrawPicture(const PictureEntry& entry);

// Every picture drawn after this call has `scale` device pixels per pixel of the window (its
// devicePixelRatio): 2 gives the sharp pictures of a screen at twice the density. The drawing
// itself stays in window pixels.
void SetDrawScale(int scale);

}  // namespace pellora::art
