#pragma once
// Waits that keep the window alive: they process pending events until their time is up.

#include <cstdint>
#include <functional>

namespace pellora {

class Client;

// Processes events until the millisecond clock has passed its start value plus ms.
void WaitMilliseconds(Client& c, std::uint32_t ms);

// Processes events until done() holds or timeoutMs have passed; true when done() held.
bool WaitUntil(Client& c, const std::function<bool()>& done, std::uint32_t timeoutMs);

}  // namespace pellora
