#include <QCoreApplication>
#include <QEventLoop>

#include <algorithm>

#include "qt/platform/qt_ports.h"

namespace pellora::qt {

EventWait::EventWait(const ClockPort& clock, std::function<bool()> abandon)
    : m_clock(clock), m_abandon(std::move(abandon)) {}

void EventWait::ProcessEventsUntil(const std::function<bool()>& done, std::uint64_t deadlineTick) {
    // Sleeps in the event loop rather than spinning: the wake-up timer guarantees the
    // blocking wait returns by the deadline even when nothing else happens.
    if (beforeWait) beforeWait();
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    while (!done() && !(m_abandon && m_abandon())) {
        const std::uint64_t now = m_clock.TickCount();
        if (now >= deadlineTick) break;
        wake.start(static_cast<int>(std::min<std::uint64_t>(deadlineTick - now, 1u << 30)));
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

}  // namespace pellora::qt
