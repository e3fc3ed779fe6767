#pragma once
// The two ways off the table from the window: the user's own exit dialog (frmExit) and the
// notice that the table is closing or another player left (frmOtherExit).

namespace pellora {

class Client;

// Opens the exit dialog over the main window, or closes it when it is open. Leaving during a
// deal costs points, so only a player in a deal is warned.
void ToggleExitDialog(Client& c);

}  // namespace pellora
