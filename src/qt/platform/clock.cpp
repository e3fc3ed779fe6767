/*
 * Ticks are milliseconds since construction, Now is the local hour, minute and second, and Random
 * draws uniform doubles in [0, 1) from a device-seeded generator.
 */
#include <QTime>

#include "qt/platform/qt_ports.h"

namespace pellora::qt {

Clock::Clock() : m_random(std::random_device{}()) {
    m_elapsed.start();
}

std::uint64_t Clock::TickCount() const {
    return static_cast<std::uint64_t>(m_elapsed.elapsed());
}

TimeOfDay Clock::Now() const {
    const QTime t = QTime::currentTime();
    return {t.hour(), t.minute(), t.second()};
}

double Clock::Random() {
    return std::uniform_real_distribution<double>(0.0, 1.0)(m_random);
}

}  // namespace pellora::qt
