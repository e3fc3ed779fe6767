#pragma once
// Which routine answers which event of the client: the socket, the lobby and every window
// timer. The program and the test fixture wire a client once, right after making it.

namespace pellora {

class Client;

void WireClient(Client& c);

}  // namespace pellora
