#pragma once
// The table's sounds: one output device and one buffer. Starting a sound always stops the one
// before it (the background loop included); nothing queues or mixes.

#include <string>

namespace pellora {

class Client;

// Volume argument meaning full volume; every caller passes it.
inline constexpr int kFullVolume = 3000;

// Opens the sound device; without one the client stays silent (SoundOn cleared).
void InitSound(Client& c);
// Replaces the loaded sound with the file at `path` and plays it. A file that cannot be
// loaded plays nothing and changes no switch.
void PlaySound(Client& c, const std::string& path, bool looping);
void StopSound(Client& c);
// level 0..3000, 3000 = full volume; anything else, or no loaded sound, does nothing.
void SetSoundVolume(Client& c, int level);
// Fills SoundTable and VoiceFolder from the program's folder.
void BuildSoundTable(Client& c);
// The voice file of the player at relative position 0..3 for `ending` ("05.wav", ...).
std::string VoiceFileName(const Client& c, int position, const std::string& ending);
// TimerMusic: the follow-up sound half a second after a bomb voice.
void TimerMusic_Timer(Client& c);

}  // namespace pellora
