#include "deal/player_windows.h"

#include "client/client.h"

namespace pellora {

// Placement and translucency come with the windows' own events; until then the window opens
// where it stands.
void Score_Form_Load(Client&) {}

}  // namespace pellora
