#pragma once
// Drives the client's window timers with one single-shot QTimer set to the next due tick, so
// the process sleeps when nothing is due.

#include <QTimer>

#include <functional>

namespace pellora {

class Client;

namespace qt {

class TimerDriver {
  public:
    // `after` runs after every timer event (repaint); the driver re-arms itself.
    TimerDriver(Client& client, std::function<void()> after);
    // Call after every event that entered the core.
    void Rearm();

  private:
    Client& m_client;
    std::function<void()> m_after;
    QTimer m_timer;
};

}  // namespace qt
}  // namespace pellora
