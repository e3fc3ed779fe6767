#pragma once

#include <QImage>
#include <QString>

namespace pellora::art {

// Writes the picture as a palette PNG: exact when it has at most 256 colours, otherwise
// reduced to 256 by median cut. The pictures are flat artwork, so the reduction is invisible
// and keeps the resources small.
bool SaveCompact(const QImage& image, const QString& path);

}  // namespace pellora::art
