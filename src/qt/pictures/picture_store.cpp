#include "qt/pictures/picture_store.h"

#include <QFile>
#include <QImageReader>
#include <QString>

// The resource initialiser has to be named outside any namespace.
static void InitPictureResources() {
#ifdef PELLORA_HAVE_PICTURES
    Q_INIT_RESOURCE(pellora_pictures);
#endif
#ifdef PELLORA_HAVE_PICTURES_2X
    Q_INIT_RESOURCE(pellora_pictures_2x);
#endif
}

namespace pellora {
namespace {

QString ResourcePath(int id, bool doubled = false) {
    return doubled ? QStringLiteral(":/pictures/%1@2x.png").arg(id)
                   : QStringLiteral(":/pictures/%1.png").arg(id);
}

}  // namespace

PictureStore::PictureStore() {
    InitPictureResources();
}

bool PictureStore::Has(int id) const {
    // A cached size proves the picture exists without touching the resources; ids of 0 or below
    // never exist.
    return id > 0 && (sizes_.count(id) != 0 || QFile::exists(ResourcePath(id)));
}

QPixmap PictureStore::Pixmap(int id, qreal ratio) const {
    if (id <= 0) {
        return {};
    }
    if (ratio >= 2) {
        QFile doubled(ResourcePath(id, true));
        QPixmap pixmap;
        if (doubled.open(QIODevice::ReadOnly) && pixmap.loadFromData(doubled.readAll(), "PNG")) {
            // Ratio 2 makes the doubled pixmap draw at its logical size; its size is not cached.
            pixmap.setDevicePixelRatio(2);
            return pixmap;
        }
    }
    QFile file(ResourcePath(id));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QPixmap pixmap;
    if (!pixmap.loadFromData(file.readAll(), "PNG")) {
        return {};
    }
    sizes_.emplace(id, pixmap.size());
    return pixmap;
}

QSize PictureStore::Size(int id) const {
    if (auto it = sizes_.find(id); it != sizes_.end()) {
        return it->second;
    }
    if (id <= 0) {
        return {};
    }
    QImageReader reader(ResourcePath(id), "PNG");
    const QSize size = reader.size();
    // The reader takes the size from the PNG header alone; an invalid size is not cached, so a
    // missing picture is looked up again on the next call.
    if (size.isValid()) sizes_.emplace(id, size);
    return size;
}

}  // namespace pellora
