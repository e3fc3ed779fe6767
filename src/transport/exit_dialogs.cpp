/*
 * Handles the two exit dialogs over the main window: frmExit, which the user opens and closes, and
 * frmOtherExit, the notice that the client must leave. Both load the shared OK and cancel pictures
 * through LoadButtons. Both OK buttons end the same way: the table is reset with its reset hook,
 * then the main window is minimised and the lobby restored.
 */
#include "transport/exit_dialogs.h"

#include "client/client.h"
#include "client/resources.h"
#include "transport/lobby_link.h"

namespace pellora {
namespace {

void LoadButtons(Client& c, ui::Image& ok, ui::Image& cancel, double width) {
    const auto& pictures = c.state.pictures.DialogPictures;
    LoadResourcePicture(c, pictures[static_cast<int>(DialogPicture::OkNormal)], ok);
    LoadResourcePicture(c, pictures[static_cast<int>(DialogPicture::CancelNormal)], cancel);
    // frmExit passes 65 and frmOtherExit passes 70 as the width; the height is 30 for both.
    ok.width = cancel.width = width;
    ok.height = cancel.height = 30;
}

// Both dialogs end alike: the table is reset for the next one and the user is back in the
// lobby, or the program ends when there is no lobby to go back to.
void ResetAndGoToLobby(Client& c) {
    c.state.seating.TableReset = false;
    FullReset(c);
    if (c.events.resetTable) c.events.resetTable(c);
}

// With no lobby window there is nothing to return to, so the program ends before the restore is
// tried.
void MinimiseForLobby(Client& c) {
    if (!LobbyWindowExists(c)) c.EndProgram();
    c.ui.main.state = ui::WindowState::Minimized;
    RestoreLobby(c);
}

}  // namespace

void ToggleExitDialog(Client& c) {
    ui::ExitForm& f = c.ui.frmExit;
    if (f.visible) {
        f.Hide();
        return;
    }
    LoadButtons(c, f.pbCloseMe, f.pbCancel, 65);
    f.CentreOver(c.ui.main);
    f.Label2.visible = c.state.seating.InDeal && !c.state.connection.Spectator;
    f.Show();
}

void pbCloseMe_Click(Client& c) {
    c.state.seating.InDeal = false;
    if (c.ports.socket->IsConnected()) {
        c.state.tasks.LinkWatchTask.Stop();
        LeaveTable(c);
    }
    ResetAndGoToLobby(c);
    MinimiseForLobby(c);
    c.ui.frmExit.Hide();
}

void frmExit_pbCancel_Click(Client& c) {
    c.ui.frmExit.Hide();
}

void ShowOtherExit(Client& c) {
    ui::OtherExitForm& f = c.ui.frmOtherExit;
    LoadButtons(c, f.imgOK, f.imgCancel, 70);
    f.CentreOver(c.ui.main);
    f.topmost = true;
    f.Show();
}

void imgOK_Click(Client& c) {
    ResetAndGoToLobby(c);
    c.ui.frmOtherExit.Hide();
    MinimiseForLobby(c);
}

void imgCancel_Click(Client& c) {
    c.ui.frmOtherExit.Hide();
}

}  // namespace pellora
