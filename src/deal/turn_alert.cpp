#include "deal/turn_alert.h"

#include "audio/sound.h"
#include "client/client.h"
#include "deal/deal.h"

namespace pellora {

void AlertOnNewTurn(Client& c) {
    TurnState& t = c.state.turn;
    const SoundState& sound = c.state.sound;
    // Started by the packet just handled (this runs after each one), or a bomb's voice whose
    // follow-up is still to come.
    const bool announcing =
        sound.Announcements != t.AnnouncementsAlerted || c.ui.main.TimerMusic.enabled;
    t.AnnouncementsAlerted = sound.Announcements;
    const bool turnStarted = t.TurnsOpened != t.TurnsAlerted;
    t.TurnsAlerted = t.TurnsOpened;
    const bool readyRunning = c.state.tasks.ReadyClockTask.enabled;
    const bool readyStarted = readyRunning && !t.ReadyCountdownAlerted;
    t.ReadyCountdownAlerted = readyRunning;
    if (!turnStarted && !readyStarted) return;
    if (c.ports.app == nullptr || c.ports.app->WindowActive()) return;
    c.ports.app->RequestAttention();
    // A table sound like the others: both sound switches gate it, and it never takes the one
    // buffer from an announcement.
    if (c.state.settings.TurnAlert && sound.SoundOn && sound.EffectsOn && !announcing) {
        PlaySound(c, CommonSoundPath(c, "pk/alert.wav"), false);
        SetSoundVolume(c, kFullVolume);
    }
}

}  // namespace pellora
