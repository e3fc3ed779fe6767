#pragma once
// The SOCKS5 handshake that runs before the game stream when the lobby names a proxy.

namespace pellora {

class Client;

// Opens the proxy connection and starts the handshake.
void StartProxy(Client& c);
// Consumes the proxy's replies waiting in ProxyBuffer.
void ProxyReply(Client& c);

}  // namespace pellora
