/*
 * Both waits run the event loop with a stop condition and a deadline taken from the clock port.
 */
#include "client/wait.h"

#include "client/client.h"

namespace pellora {

void WaitMilliseconds(Client& c, std::uint32_t ms) {
    const std::uint64_t end = c.ports.clock->TickCount() + ms;
    c.ports.events->ProcessEventsUntil([&] { return c.ports.clock->TickCount() > end; }, end + 1);
}

bool WaitUntil(Client& c, const std::function<bool()>& done, std::uint32_t timeoutMs) {
    if (done()) return true;
    c.ports.events->ProcessEventsUntil(done, c.ports.clock->TickCount() + timeoutMs);
    // Checked again, because the loop also returns once the deadline passes.
    return done();
}

}  // namespace pellora
