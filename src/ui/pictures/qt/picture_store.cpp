/*
 * Serves the table's pictures from the Qt resource system by numeric id. Each PNG is decoded on
 * its first request and kept in decoded_, so later calls return the cached pixmap.
 */
#include "ui/pictures/qt/picture_store.h"

#include <QFile>
#include <QString>

// The resource initialiser has to be named outside any namespace.
static void InitPictureResources() {
#ifdef PELLORA_HAVE_PICTURES
    Q_INIT_RESOURCE(pellora_pictures);
#endif
}

namespace pellora {
namespace {

QString ResourcePath(int id) {
    return QStringLiteral(":/pictures/%1.png").arg(id);
}

}  // namespace

PictureStore::PictureStore() {
    InitPictureResources();
}

bool PictureStore::Has(int id) const {
    // Ids of zero or less never count as present.
    return id > 0 && (decoded_.count(id) != 0 || QFile::exists(ResourcePath(id)));
}

QPixmap PictureStore::Pixmap(int id) const {
    if (auto it = decoded_.find(id); it != decoded_.end()) {
        return it->second;
    }
    if (id <= 0) {
        return {};
    }
    QFile file(ResourcePath(id));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QPixmap pixmap;
    if (!pixmap.loadFromData(file.readAll(), "PNG")) {
        return {};
    }
    // Only successful decodes are kept, so a missing or broken id is tried again on each call.
    decoded_.emplace(id, pixmap);
    return pixmap;
}

}  // namespace pellora
