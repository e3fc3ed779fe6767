#include "client/client.h"

#include <algorithm>

namespace pellora {

Client::Client(Ports p) : ports(p) {
    if (ports.socket) ports.socket->SetListener(this);
    if (ports.lobby) ports.lobby->SetListener(this);
}

void Client::BindTimer(ui::Timer& timer, void (*handler)(Client&)) {
    m_timers.push_back({&timer, handler});
}

void Client::RunEvent(const std::function<void()>& event) {
    if (m_ended) return;
    try {
        event();
    } catch (const ProgramEnded&) {
    }
}

void Client::OnDataArrival(std::size_t bytesAvailable) {
    if (events.dataArrival) RunEvent([&] { events.dataArrival(*this, bytesAvailable); });
}

void Client::OnClose() {
    if (events.close) RunEvent([&] { events.close(*this); });
}

void Client::OnLobbyMessage(std::uint32_t message, std::uint32_t, std::uint32_t) {
    if (events.lobbyMessage) RunEvent([&] { events.lobbyMessage(*this, message); });
}

void Client::ArmRestartedTimers(std::uint64_t now) {
    for (auto& b : m_timers) {
        if (b.timer->restart) {
            b.timer->restart = false;
            b.timer->due = now + static_cast<std::uint64_t>(std::max(b.timer->interval, 1));
        }
    }
}

void Client::RunDueTimers() {
    if (m_ended) return;
    const std::uint64_t now = ports.clock->TickCount();
    ArmRestartedTimers(now);
    for (auto& b : m_timers) {
        ui::Timer& t = *b.timer;
        if (!t.enabled || t.interval <= 0 || now < t.due) continue;
        t.due = now + static_cast<std::uint64_t>(t.interval);
        RunEvent([&] { b.handler(*this); });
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
    for (const auto& b : m_timers) {
        if (b.timer->enabled && b.timer->interval > 0 && (!next || b.timer->due < *next)) {
            next = b.timer->due;
        }
    }
    return next;
}

void Client::EndProgram() {
    if (!m_ended) {
        m_ended = true;
        if (ports.app) ports.app->Quit();
    }
    throw ProgramEnded{};
}

}  // namespace pellora
