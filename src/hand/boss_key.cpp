#include "hand/boss_key.h"

#include "client/client.h"
#include "transport/lobby_link.h"

namespace pellora {

void BossKey(Client& c) {
    TableState& s = c.state;
    s.turn.BossKeyHidden = true;
    c.ui.Information.Hide();
    c.ui.Talk.Hide();
    c.ui.huifu.Hide();
    c.ui.VosSet.Hide();
    c.ui.frmExit.Hide();
    c.ui.Hero.Hide();
    c.ui.Score.Hide();
    c.ui.ChuPai.Hide();
    s.turn.BossKeyUsed = true;
    // The clock restarts from 0 while hidden, so a hidden user's turns pass at once.
    s.clock.ClockReset = static_cast<std::int16_t>(c.ports.clock->Random());
    s.turn.BossKeyRestore = true;
    c.ui.main.state = ui::WindowState::Minimized;
    MinimizeLobby(c);
}

}  // namespace pellora
