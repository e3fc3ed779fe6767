#pragma once

#include "model/controls.h"

namespace pellora {

class Client;

// Puts picture `id` into the control; false, and the control unchanged, when no such picture
// exists.
bool LoadResourcePicture(Client& c, int id, ui::Image& control);

}  // namespace pellora
