#pragma once
// The turn alert: a user whose table is behind another window is told when a turn of theirs
// or a ready countdown starts, so the clock does not run out unseen.

namespace pellora {

class Client;

// After every packet: a turn or ready countdown that started since the last call, while no
// window of the client is active, asks the desktop for attention and, with the alert switch
// and both sound switches (EffectsOn, SoundOn) on, sounds the alert once, unless that would
// cut off an announcement. Nothing happens while the user is looking at the table.
void AlertOnNewTurn(Client& c);

}  // namespace pellora
