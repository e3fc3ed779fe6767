// pellora-sound.so: the sound device's Qt Multimedia half (see sound_effect.h).

#include <QAudioDevice>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>

#include <memory>

#include "qt/platform/sound_effect.h"

namespace {

class QtSoundEffect : public pellora::qt::SoundEffect {
  public:
    QtSoundEffect() : m_effect(QMediaDevices::defaultAudioOutput()) {}
    void SetSource(const std::string& path) override {
        m_effect.stop();
        m_effect.setSource(QUrl::fromLocalFile(QString::fromStdString(path)));
    }
    void Play(bool looping) override {
        m_effect.setLoopCount(looping ? QSoundEffect::Infinite : 1);
        // QSoundEffect queues a play asked for while the file is still being decoded.
        m_effect.play();
    }
    void Stop() override { m_effect.stop(); }
    void SetVolume(float linear) override { m_effect.setVolume(linear); }

  private:
    QSoundEffect m_effect;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) pellora::qt::SoundEffect*
PelloraOpenSoundEffect() {
    if (QMediaDevices::audioOutputs().isEmpty()) return nullptr;
    return new QtSoundEffect;
}
