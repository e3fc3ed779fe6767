#include "transport/exit_dialogs.h"

#include "client/client.h"

namespace pellora {

void ToggleExitDialog(Client& c) {
    ui::NoticeForm& f = c.ui.frmExit;
    if (f.visible) {
        f.Hide();
        return;
    }
    f.CentreOver(c.ui.main);
    f.Label2.visible = c.state.seating.InDeal && !c.state.connection.Spectator;
    f.Show();
}

}  // namespace pellora
