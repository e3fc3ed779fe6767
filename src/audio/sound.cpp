#include "audio/sound.h"

#include "client/client.h"

namespace pellora {
namespace {

// The sound folders lie beside the program's folder, shared with the lobby's installation.
std::string CommonFolder(Client& c) {
    return c.ports.files->ProgramFolder() + "/../common/";
}

}  // namespace

void InitSound(Client& c) {
    SoundState& s = c.state.sound;
    s.SoundDevice = c.ports.sound != nullptr && c.ports.sound->Open();
    if (!s.SoundDevice) {
        s.SoundOn = false;
        WriteLog(c.ports, "no sound device could be opened: the client plays no sound");
    }
}

void PlaySound(Client& c, const std::string& path, bool looping) {
    SoundState& s = c.state.sound;
    if (s.SoundBuffer) {
        c.ports.sound->Stop();
        s.SoundBuffer = false;
    }
    // Creating a buffer needs the device; a failed creation is silent and leaves the
    // switches alone, so a missing file never turns the sound off.
    if (!s.SoundDevice) return;
    if (!c.ports.sound->Load(path)) {
        WriteLog(c.ports, "sound file cannot be played: " + path);
        return;
    }
    s.SoundBuffer = true;
    c.ports.sound->Play(looping);
}

void StopSound(Client& c) {
    // The port's Stop also rewinds, so the next Play starts from the beginning.
    if (c.state.sound.SoundBuffer) c.ports.sound->Stop();
}

void SetSoundVolume(Client& c, int level) {
    if (!c.state.sound.SoundBuffer || level < 0 || level > kFullVolume) return;
    // The device takes an attenuation in hundredths of a decibel: 3000 is full volume,
    // 0 is 30 dB down.
    c.ports.sound->SetVolume(kFullVolume - level);
}

void BuildSoundTable(Client& c) {
    SoundState& s = c.state.sound;
    const std::string music = CommonFolder(c) + "music/";
    s.SoundTable[1] = music + "majiang.wav";
    s.SoundTable[2] = music + "dapai.wav";
    s.SoundTable[3] = music + "qupai.wav";
    s.SoundTable[4] = music + "xipai.wav";
    s.SoundTable[5] = music + "zhise.wav";
    s.SoundTable[6] = music + "tishi.wav";
    s.VoiceFolder = CommonFolder(c) + "rqmpx/";
}

std::string VoiceFileName(const Client& c, int position, const std::string& ending) {
    const PlayerInfo& p = c.state.players[static_cast<std::size_t>(position)];
    return c.state.sound.VoiceFolder + "v" + p.voiceCode1 + p.voiceCode2 +
           std::to_string(static_cast<int>(p.gender)) + "0" + ending;
}

void TimerMusic_Timer(Client& c) {
    c.ui.main.TimerMusic.Disable();
    PlaySound(c, c.state.sound.FollowUpSoundPath, false);
    SetSoundVolume(c, kFullVolume);
}

}  // namespace pellora
