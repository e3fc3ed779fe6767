/*
 * Routes socket, lobby and timer events into the table handlers through RunEvent. RunEvent does
 * nothing once the program has ended and catches the ProgramEnded exception that EndProgram throws
 * to unwind a handler partway through. Timers are kept in m_timers as pairs of a timer and its
 * handler. NextTimerDue reports the earliest deadline among enabled timers, and RunDueTimers fires
 * every timer whose deadline has passed; both first arm any timer flagged for restart.
 */
#include "table/client.h"

#include <algorithm>

#include "audio/sound.h"
#include "hand/play.h"
#include "table/seat_messages.h"
#include "transport/lobby_link.h"
#include "transport/pump.h"
#include "transport/rings.h"

namespace pellora {

Client::Client(Ports p) : ports(p) {
    // TimerBong and TimerKeepAlive are listed here directly, and the other three timers join
    // through BindTimer. Intervals are in the units of ports.clock->TickCount().
    m_timers = {
        {&ui.main.TimerBong, &TimerBong_Timer},
        {&ui.main.TimerKeepAlive, &TimerKeepAlive_Timer},
    };
    ui.main.TimerBong.interval = 50;
    ui.main.TimerKeepAlive.interval = 5000;
    BindTimer(ui.main.TimerMusic, &TimerMusic_Timer);
    BindTimer(ui.main.TimerShuffle, &TimerShuffle_Timer);
    BindTimer(ui.main.Timerformer, &Timerformer_Timer);
    // Listeners are attached only for the ports that exist, so a Client without a socket or lobby
    // link still runs its timers.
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
    RunEvent([&] { Winsock1_DataArrival(*this, bytesAvailable); });
}

void Client::OnClose() {
    RunEvent([&] { Winsock1_Close(*this); });
}

void Client::OnLobbyMessage(std::uint32_t message, std::uint32_t, std::uint32_t) {
    RunEvent([&] { ClientWndProc(*this, message); });
}

void Client::ArmRestartedTimers(std::uint64_t now) {
    for (auto& b : m_timers) {
        if (b.timer->restart) {
            b.timer->restart = false;
            // A restarted timer counts its full interval from now. The floor of 1 keeps a zero or
            // negative interval from leaving it due at this very tick.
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
        // The next deadline is set before the handler runs. A handler that asks for a restart
        // therefore has its own deadline replace this one at the next ArmRestartedTimers.
        t.due = now + static_cast<std::uint64_t>(t.interval);
        RunEvent([&] { b.handler(*this); });
        // A handler that called EndProgram stops the loop, so no later timer fires in this pass.
        if (m_ended) return;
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
    // Thrown on every call, including repeated ones, so the calling handler always unwinds up to
    // RunEvent.
    throw ProgramEnded{};
}

}  // namespace pellora
