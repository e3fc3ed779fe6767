/*
 * Fills an image control with a picture id, but only after the pictures port confirms it holds
 * that id.
 */
#include "client/resources.h"

#include "client/client.h"

namespace pellora {

bool LoadResourcePicture(Client& c, int id, ui::Image& control) {
    if (id == ui::kNoPicture || c.ports.pictures == nullptr || !c.ports.pictures->Has(id)) {
        return false;
    }
    control.picture = id;
    return true;
}

}  // namespace pellora
