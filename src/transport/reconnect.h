#pragma once

namespace pellora {

class Client;

// Loads the reconnect dialog without showing it; its own timers take over from there.
void LoadReconnectDialog(Client& c);

}  // namespace pellora
