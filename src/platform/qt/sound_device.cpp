#include <QAudioDevice>
#include <QFile>
#include <QMediaDevices>
#include <QUrl>

#include <algorithm>
#include <cmath>

#include "platform/qt/qt_ports.h"

namespace pellora::qt {
namespace {

// Only a RIFF/WAVE file can be a sound buffer; anything else fails to load, as it would for
// the one buffer of the sound card.
bool LooksLikeWave(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray head = f.read(12);
    return head.size() == 12 && head.startsWith("RIFF") && head.mid(8, 4) == "WAVE";
}

}  // namespace

SoundDevice::SoundDevice() = default;
SoundDevice::~SoundDevice() = default;

bool SoundDevice::Open() {
    if (QMediaDevices::audioOutputs().isEmpty()) return false;
    m_effect = std::make_unique<QSoundEffect>(QMediaDevices::defaultAudioOutput());
    m_effect->setVolume(m_volume);
    return true;
}

bool SoundDevice::Load(const std::string& path) {
    if (!m_effect) return false;
    const QString file = QString::fromStdString(path);
    if (!LooksLikeWave(file)) return false;
    m_effect->stop();
    m_effect->setSource(QUrl::fromLocalFile(file));
    return true;
}

void SoundDevice::Play(bool looping) {
    if (!m_effect) return;
    m_effect->setLoopCount(looping ? QSoundEffect::Infinite : 1);
    // QSoundEffect queues a play asked for while the file is still being decoded.
    m_effect->play();
}

void SoundDevice::Stop() {
    if (m_effect) m_effect->stop();
}

void SoundDevice::SetVolume(int volume) {
    // Hundredths of a decibel of attenuation to a linear amplitude factor.
    const int clamped = std::clamp(volume, 0, 10000);
    m_volume = clamped >= 10000 ? 0.0F : static_cast<float>(std::pow(10.0, -clamped / 2000.0));
    if (m_effect) m_effect->setVolume(m_volume);
}

}  // namespace pellora::qt
