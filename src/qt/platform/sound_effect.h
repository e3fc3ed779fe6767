#pragma once
// The sound stack behind the sound device. Qt Multimedia brings PulseAudio, libsndfile and its
// codecs: a third of the program's libraries, which would be linked and relocated at every
// start although most sessions meet their first sound much later (and a machine without a
// sound server never). So it lives in a module of its own, pellora-sound.so beside the program,
// opened with the first sound.

#include <string>

namespace pellora::qt {

class SoundEffect {
  public:
    virtual ~SoundEffect() = default;
    virtual void SetSource(const std::string& path) = 0;  // stops what plays
    virtual void Play(bool looping) = 0;
    virtual void Stop() = 0;
    virtual void SetVolume(float linear) = 0;
};

}  // namespace pellora::qt

// The module's one entry, `PelloraOpenSoundEffect`: a sound effect on the default output, or
// null without an output.
using PelloraOpenSoundEffectFn = pellora::qt::SoundEffect* (*)();
