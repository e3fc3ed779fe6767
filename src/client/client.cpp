/*
 * Implements the client's event entry points and its window-timer scheduler. Every event goes
 * through Run, which first applies idle firings already due, drops the cached work plans before
 * and after the event, and swallows ProgramEnded. RunDueTimers fires due timers in binding order,
 * and NextTimerDue reports the earliest planned working firing.
 */
#include "client/client.h"

#include <algorithm>
#include <limits>

namespace pellora {
namespace {

// Marks a binding with no working firing ahead; NextTimerDue leaves such a timer out.
constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();

bool Running(const ui::Timer& t) {
    // A timer waiting to be re-armed has no valid due tick yet, so its idle firings are not
    // skipped.
    return t.enabled && t.interval > 0 && !t.restart;
}

}  // namespace

Client::Client(Ports p) : ports(p) {
    if (ports.socket) ports.socket->SetListener(this);
    if (ports.lobby) ports.lobby->SetListener(this);
}

void Client::BindTimer(ui::Timer& timer, void (*handler)(Client&), TimerOptions options) {
    m_timers.push_back({&timer, handler, options});
}

void Client::Run(const std::function<void()>& event, bool marksWindows) {
    if (m_ended) return;
    // Idle firings due before this event happened before it; their plan was made from the
    // state this event is about to change.
    SkipIdleFirings(ports.clock->TickCount());
    ForgetPlans();
    if (marksWindows) MarkWindowsChanged();
    try {
        event();
    } catch (const ProgramEnded&) {
    }
    ForgetPlans();
}

void Client::OnDataArrival(std::size_t bytesAvailable) {
    // Arriving bytes only fill the receive ring; the pump writes what they bring.
    if (events.dataArrival) Run([&] { events.dataArrival(*this, bytesAvailable); }, false);
}

void Client::OnClose() {
    if (events.close) Run([&] { events.close(*this); }, false);
}

void Client::OnLobbyMessage(std::uint32_t message, std::uint32_t, std::uint32_t) {
    if (events.lobbyMessage) RunEvent([&] { events.lobbyMessage(*this, message); });
}

void Client::ArmRestartedTimers(std::uint64_t now) {
    for (auto& b : m_timers) {
        if (b.timer->restart) {
            b.timer->restart = false;
            // The max with 1 keeps the due tick past now even for a zero or negative interval.
            b.timer->due = now + static_cast<std::uint64_t>(std::max(b.timer->interval, 1));
            b.planned = false;
        }
    }
}

void Client::ForgetPlans() {
    for (auto& b : m_timers) b.planned = false;
}

std::uint64_t Client::WorkDue(TimerBinding& b) {
    const ui::Timer& t = *b.timer;
    if (!b.options.idle.untilWork) return t.due;
    if (!b.planned) {
        const std::optional<std::uint64_t> firings = b.options.idle.untilWork(*this);
        const auto interval = static_cast<std::uint64_t>(t.interval);
        if (!firings) {
            b.workDue = kNever;
        } else if (*firings <= 1) {
            b.workDue = t.due;
        } else if (*firings - 1 > (kNever - t.due) / interval) {
            b.workDue = kNever;
        } else {
            // Example: due 1000, interval 50 and three firings until work give 1000 + 2 × 50 =
            // 1100.
            b.workDue = t.due + (*firings - 1) * interval;
        }
        b.planned = true;
    }
    return b.workDue;
}

void Client::SkipIdleFirings(std::uint64_t now) {
    for (auto& b : m_timers) {
        ui::Timer& t = *b.timer;
        if (!b.options.idle.skip || !Running(t) || t.due > now) continue;
        const std::uint64_t work = WorkDue(b);
        if (t.due >= work) continue;
        const auto interval = static_cast<std::uint64_t>(t.interval);
        // Example: due 1000, interval 50, now 1120 and work 1100 give byNow 3 and beforeWork 2, so
        // two firings are skipped and due becomes 1100, leaving the working firing to run.
        const std::uint64_t byNow = (now - t.due) / interval + 1;
        const std::uint64_t beforeWork = (work - t.due + interval - 1) / interval;
        const std::uint64_t n = std::min(byNow, beforeWork);
        b.options.idle.skip(*this, n);
        t.due += n * interval;
    }
}

void Client::RunDueTimers() {
    if (m_ended) return;
    const std::uint64_t now = ports.clock->TickCount();
    ArmRestartedTimers(now);
    SkipIdleFirings(now);
    for (auto& b : m_timers) {
        ui::Timer& t = *b.timer;
        if (!t.enabled || t.interval <= 0 || now < t.due) continue;
        // Due moves on before the handler runs, so a handler that restarts the timer replaces this
        // value.
        t.due = now + static_cast<std::uint64_t>(t.interval);
        Run([&] { b.handler(*this); }, b.options.writesWindows);
        if (m_ended) return;
        // Timers the handler enabled start their period now, so the rest of this pass does
        // not see them as due with the period they had before.
        ArmRestartedTimers(ports.clock->TickCount());
    }
}

std::optional<std::uint64_t> Client::NextTimerDue() {
    if (m_ended) return std::nullopt;
    ArmRestartedTimers(ports.clock->TickCount());
    std::optional<std::uint64_t> next;
    for (auto& b : m_timers) {
        if (!b.timer->enabled || b.timer->interval <= 0) continue;
        const std::uint64_t due = WorkDue(b);
        if (due != kNever && (!next || due < *next)) next = due;
    }
    return next;
}

void Client::EndProgram() {
    if (!m_ended) {
        m_ended = true;
        if (ports.app) ports.app->Quit();
    }
    // Throws even when already ended, so a second call still unwinds its caller.
    throw ProgramEnded{};
}

}  // namespace pellora
