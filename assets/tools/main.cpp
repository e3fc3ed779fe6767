// Draws every picture of the table into <assets>/pictures/<id>.png and, at twice the density,
// <id>@2x.png; writes the resource lists <assets>/pellora_pictures{,_2x}.qrc, a contact sheet
// <assets>/contact-sheet.png for review, and the desktop icon <assets>/icons/pellora.png.
//
// Usage: pellora-picture-generator <assets folder>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextStream>

#include <cstdio>
#include <vector>

#include "draw.h"
#include "palette.h"
#include "pictures/design_pictures.h"
#include "pictures/picture_catalogue.h"

namespace {

using pellora::PictureEntry;

// `suffix` names the variant ("" or "@2x"). Each variant is a resource list of its own, so its
// data lie together in the program and the pages of the variant a screen does not use are
// never read.
bool WriteQrc(const QString& path, const std::vector<PictureEntry>& entries,
              const QString& suffix) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        return false;
    }
    QTextStream out(&file);
    out << "<!-- Written by assets/tools/generate.sh; do not edit. -->\n";
    out << "<RCC>\n  <qresource prefix=\"/\">\n";
    for (const auto& e : entries) {
        out << "    <file>pictures/" << e.id << suffix << ".png</file>\n";
    }
    out << "  </qresource>\n</RCC>\n";
    return true;
}

// One tile per picture on a neutral grey, the id under it; the big design pictures are shown
// at half size so that the sheet stays viewable.
QImage ContactSheet(const std::vector<PictureEntry>& entries, const std::vector<QImage>& images) {
    constexpr int kSheetWidth = 1600, kGap = 8, kLabel = 16;
    struct Tile {
        int x, y;
        QImage image;
        QString label;
    };
    std::vector<Tile> tiles;
    int x = kGap, y = kGap, rowHeight = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        QImage img = images[i];
        QString label = QString::number(entries[i].id);
        if (img.width() > 400) {
            img = img.scaled(img.width() / 2, img.height() / 2, Qt::KeepAspectRatio,
                             Qt::SmoothTransformation);
            label += " (1/2)";
        }
        const int w = std::max(img.width(), 40);
        if (x + w + kGap > kSheetWidth) {
            x = kGap;
            y += rowHeight + kLabel + kGap;
            rowHeight = 0;
        }
        tiles.push_back({x, y, img, label});
        x += w + kGap;
        rowHeight = std::max(rowHeight, img.height());
    }
    const int height = y + rowHeight + kLabel + kGap;
    QImage sheet(kSheetWidth, height, QImage::Format_RGB32);
    sheet.fill(QColor(0x80, 0x84, 0x88));
    QPainter p(&sheet);
    QFont font("Noto Sans CJK SC");
    font.setPixelSize(12);
    p.setFont(font);
    p.setPen(Qt::white);
    for (const Tile& t : tiles) {
        p.drawImage(t.x, t.y, t.image);
        p.drawText(QRect(t.x, t.y + t.image.height(), std::max(t.image.width(), 40), kLabel),
                   Qt::AlignLeft | Qt::AlignVCenter, t.label);
    }
    return sheet;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <assets folder>\n", argv[0]);
        return 2;
    }
    const QDir assets(QString::fromLocal8Bit(argv[1]));
    if (!assets.mkpath("pictures")) {
        std::fprintf(stderr, "cannot create %s/pictures\n", argv[1]);
        return 1;
    }
    const std::vector<PictureEntry> entries = pellora::AllPictures();
    std::vector<QImage> images;
    qint64 total = 0;
    for (const auto& e : entries) {
        QImage img = pellora::art::DrawPicture(e);
        if (img.isNull() || img.width() != e.width || img.height() != e.height) {
            std::fprintf(stderr, "picture %d: drawn %dx%d, wanted %dx%d\n", e.id, img.width(),
                         img.height(), e.width, e.height);
            return 1;
        }
        const QString path = assets.filePath(QString("pictures/%1.png").arg(e.id));
        if (!pellora::art::SaveCompact(img, path)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        total += QFileInfo(path).size();
        images.push_back(img);
    }
    // The same pictures for screens of twice the density: drawn, not scaled up.
    pellora::art::SetDrawScale(2);
    for (const auto& e : entries) {
        const QImage img = pellora::art::DrawPicture(e);
        if (img.width() != 2 * e.width || img.height() != 2 * e.height) {
            std::fprintf(stderr, "picture %d@2x: drawn %dx%d\n", e.id, img.width(), img.height());
            return 1;
        }
        const QString path = assets.filePath(QString("pictures/%1@2x.png").arg(e.id));
        if (!pellora::art::SaveCompact(img, path)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        total += QFileInfo(path).size();
    }
    // The desktop's icon of the lobby is the window icon drawn at 256 x 256.
    if (!assets.mkpath("icons")) {
        std::fprintf(stderr, "cannot create %s/icons\n", argv[1]);
        return 1;
    }
    for (const auto& e : entries) {
        if (e.id != static_cast<int>(pellora::DesignPicture::AppIcon)) continue;
        pellora::art::SetDrawScale(256 / e.width);
        QImage icon = pellora::art::DrawPicture(e);
        icon.setDevicePixelRatio(1);
        if (!pellora::art::SaveCompact(icon, assets.filePath("icons/pellora.png"))) {
            std::fprintf(stderr, "cannot write the icon\n");
            return 1;
        }
    }
    pellora::art::SetDrawScale(1);
    if (!WriteQrc(assets.filePath("pellora_pictures.qrc"), entries, "") ||
        !WriteQrc(assets.filePath("pellora_pictures_2x.qrc"), entries, "@2x")) {
        std::fprintf(stderr, "cannot write the resource list\n");
        return 1;
    }
    if (!ContactSheet(entries, images).save(assets.filePath("contact-sheet.png"))) {
        std::fprintf(stderr, "cannot write the contact sheet\n");
        return 1;
    }
    std::printf("%zu pictures, %lld bytes\n", entries.size(), static_cast<long long>(total));
    return 0;
}
