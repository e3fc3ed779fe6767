#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>

#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "qt/platform/qt_ports.h"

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

// Qt plays sound through a PulseAudio server (PipeWire's included). Asking Qt for its devices
// without one costs the whole sound stack and prints a warning the user can do nothing about,
// so the server's socket is looked for first.
bool SoundServerPresent() {
    const QByteArray server = qgetenv("PULSE_SERVER");
    if (!server.isEmpty()) return true;
    QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.isEmpty()) runtime = "/run/user/" + QByteArray::number(getuid());
    return QFileInfo::exists(QString::fromLocal8Bit(runtime + "/pulse/native"));
}

}  // namespace

SoundDevice::SoundDevice() = default;
SoundDevice::~SoundDevice() = default;

bool SoundDevice::Open() {
    return SoundServerPresent();
}

// The sound stack is loaded with the first sound, not at start.
bool SoundDevice::Ready() {
    if (m_effect) return true;
    if (m_failed) return false;
    // The module stays loaded for the rest of the run: QLibrary unloads only when asked to.
    QLibrary module(QCoreApplication::applicationDirPath() + QStringLiteral("/pellora-sound.so"));
    const auto open =
        reinterpret_cast<PelloraOpenSoundEffectFn>(module.resolve("PelloraOpenSoundEffect"));
    if (open != nullptr) m_effect.reset(open());
    if (!m_effect) {
        m_failed = true;
        return false;
    }
    m_effect->SetVolume(m_volume);
    return true;
}

bool SoundDevice::Load(const std::string& path) {
    if (!Ready()) return false;
    const QString file = QString::fromStdString(path);
    if (!LooksLikeWave(file)) return false;
    m_effect->SetSource(path);
    return true;
}

void SoundDevice::Play(bool looping) {
    if (m_effect) m_effect->Play(looping);
}

void SoundDevice::Stop() {
    if (m_effect) m_effect->Stop();
}

void SoundDevice::SetVolume(int volume) {
    // Hundredths of a decibel of attenuation to a linear amplitude factor.
    const int clamped = std::clamp(volume, 0, 10000);
    m_volume = clamped >= 10000 ? 0.0F : static_cast<float>(std::pow(10.0, -clamped / 2000.0));
    if (m_effect) m_effect->SetVolume(m_volume);
}

}  // namespace pellora::qt
