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
#include "ui/model/forms.h"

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
    void RunEvent(const std::function<void()>& event);

    // Routes a window timer to its handler. A timer enabled or given a new interval, from
    // anywhere, starts a fresh period: one enabled by a handler of this pass fires one
    // interval later, never in the same pass.
    void BindTimer(ui::Timer& timer, void (*handler)(Client&));

    // Ends the program: tells the platform, then unwinds the current event.
    [[noreturn]] void EndProgram();

  private:
    struct TimerBinding {
        ui::Timer* timer;
        void (*handler)(Client&);
    };
    void ArmRestartedTimers(std::uint64_t now);

    std::vector<TimerBinding> m_timers;
    bool m_ended = false;
};

}  // namespace pellora
