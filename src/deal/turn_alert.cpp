#include "deal/turn_alert.h"

#include "audio/sound.h"
#include "client/client.h"
#include "deal/deal.h"

namespace pellora {

void AlertOnNewTurn(Client& c) {
    TurnState& t = c.state.turn;
    const bool turnStarted = t.TurnsOpened != t.TurnsAlerted;
    t.TurnsAlerted = t.TurnsOpened;
    const bool readyRunning = c.state.tasks.ReadyClockTask.enabled;
    const bool readyStarted = readyRunning && !t.ReadyCountdownAlerted;
    t.ReadyCountdownAlerted = readyRunning;
    if (!turnStarted && !readyStarted) return;
    if (c.ports.app == nullptr || c.ports.app->WindowActive()) return;
    c.ports.app->RequestAttention();
    if (c.state.settings.TurnAlert) {
        PlaySound(c, CommonSoundPath(c, "pk/alert.wav"), false);
        SetSoundVolume(c, kFullVolume);
    }
}

}  // namespace pellora
