#pragma once
// The two ways off the table from the window: the user's own exit dialog (frmExit) and the
// notice that the client must leave, with its reason (frmOtherExit).

namespace pellora {

class Client;

// Opens the exit dialog over the main window, or closes it when it is open. Leaving during a
// deal costs points, so only a player in a deal is warned.
void ToggleExitDialog(Client& c);
// frmExit: leave the table for the lobby; stay.
void pbCloseMe_Click(Client& c);
void frmExit_pbCancel_Click(Client& c);

// Shows frmOtherExit centred over the main window and on top; Label1 holds the reason.
void ShowOtherExit(Client& c);
// frmOtherExit: leave for the lobby; close the notice.
void imgOK_Click(Client& c);
void imgCancel_Click(Client& c);

}  // namespace pellora
