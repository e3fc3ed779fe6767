#pragma once
// The one object that owns the client: its state, its windows and the ports it talks
// through. Every routine is a free function over it, named as the client names its events
// and procedures. The client object knows none of them: which routine answers a socket
// event, a lobby message or a window timer is decided by whoever wires it (app/wiring.h).

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "client/table_state.h"
#include "platform/ports.h"
#include "model/forms.h"

namespace pellora {

class Client;

// Thrown to unwind the current event once the program has been told to end; the entry
// points catch it, so nothing after "end the program at once" runs.
struct ProgramEnded {};

// The routines that answer the platform's events; unset ones ignore the event.
struct ClientEvents {
    void (*dataArrival)(Client& c, std::size_t bytesAvailable) = nullptr;
    void (*close)(Client& c) = nullptr;
    void (*lobbyMessage)(Client& c, std::uint32_t message) = nullptr;
    // Forgets the seats' cards and clears the table display (ResetSeats, then ClearTable):
    // the ways off the table below those routines reach them through here.
    void (*resetTable)(Client& c) = nullptr;
    // The main window's restore routine (Form_Resize). A routine that brings the window back
    // from the minimised state runs it, as the window system reports a restore the user makes.
    void (*restore)(Client& c) = nullptr;
};

// A window timer whose firings mostly change nothing but counters of their own (the pump).
// Firings known in advance to do no work are not delivered: `skip` applies them at once when
// the next event comes or the next working firing is due, so the program sleeps through them
// and every working firing keeps the time and the order it would have had.
struct IdleFirings {
    // How many firings, counting the next one, until one may do work (1: the next one); none
    // when no firing will until an event changes the state.
    std::optional<std::uint64_t> (*untilWork)(Client& c) = nullptr;
    // Applies n firings that do no work.
    void (*skip)(Client& c, std::uint64_t n) = nullptr;
};

struct TimerOptions {
    IdleFirings idle;
    // False for a handler that never writes the windows, or marks them itself when it does.
    bool writesWindows = true;
};

class Client : public SocketListener, public LobbyListener {
  public:
    explicit Client(Ports ports);
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    TableState state;
    ui::Windows ui;
    Ports ports;
    ClientEvents events;

    bool Ended() const { return m_ended; }

    // Entry points for the platform. Each runs one event to completion.
    void OnDataArrival(std::size_t bytesAvailable) override;
    void OnClose() override;
    void OnLobbyMessage(std::uint32_t message, std::uint32_t wParam, std::uint32_t lParam) override;
    // Fires every window timer whose period has ended at the clock's current tick.
    void RunDueTimers();
    // The tick at which the next timer fires, if any is enabled.
    std::optional<std::uint64_t> NextTimerDue();
    // Runs any other event (a click, a key) with the same end-of-program handling.
    void RunEvent(const std::function<void()>& event) { Run(event, true); }
    // Marks the windows as written (ui.changes), for routines that run outside a marking event.
    void MarkWindowsChanged() { ++ui.changes; }

    // Routes a window timer to its handler. A timer enabled or given a new interval, from
    // anywhere, starts a fresh period: one enabled by a handler of this pass fires one
    // interval later, never in the same pass.
    void BindTimer(ui::Timer& timer, void (*handler)(Client&), TimerOptions options = {});

    // Ends the program: tells the platform, then unwinds the current event.
    [[noreturn]] void EndProgram();

  private:
    struct TimerBinding {
        ui::Timer* timer;
        void (*handler)(Client&);
        TimerOptions options;
        // When the next working firing is due, as planned from the state after the last event
        // (UINT64_MAX: none); valid only while `planned`.
        std::uint64_t workDue = 0;
        bool planned = false;
    };
    void Run(const std::function<void()>& event, bool marksWindows);
    void ArmRestartedTimers(std::uint64_t now);
    std::uint64_t WorkDue(TimerBinding& b);
    // Applies the idle firings due by `now`, with the plan made before the state changed.
    void SkipIdleFirings(std::uint64_t now);
    void ForgetPlans();

    std::vector<TimerBinding> m_timers;
    bool m_ended = false;
};

}  // namespace pellora
