#pragma once
// The boss key: hides the table and the lobby at once.

namespace pellora {

class Client;

void BossKey(Client& c);

}  // namespace pellora
