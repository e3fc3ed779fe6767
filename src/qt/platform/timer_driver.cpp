#include "qt/platform/timer_driver.h"

#include <algorithm>

#include "client/client.h"

namespace pellora::qt {

TimerDriver::TimerDriver(Client& client, std::function<void()> after)
    : m_client(client), m_after(std::move(after)) {
    m_timer.setSingleShot(true);
    // A coarse timer may fire early, which would only cost an empty wake-up and a re-arm.
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        m_client.RunDueTimers();
        if (m_after) m_after();
        Rearm();
    });
}

void TimerDriver::Rearm() {
    const auto due = m_client.NextTimerDue();
    if (!due) {
        m_timer.stop();
        return;
    }
    const std::uint64_t now = m_client.ports.clock->TickCount();
    const std::uint64_t wait = *due > now ? *due - now : 0;
    m_timer.start(static_cast<int>(std::min<std::uint64_t>(wait, 1u << 30)));
}

}  // namespace pellora::qt
