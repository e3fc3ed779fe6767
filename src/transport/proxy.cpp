#include "transport/proxy.h"

#include "client/client.h"

namespace pellora {

// The handshake itself arrives with proxy support; until then a proxied start connects
// nowhere and the window keeps its connecting line.
void StartProxy(Client& c) {
    c.state.transport.StreamToRing = false;
    c.state.transport.ProxyBuffer.Reset();
}

void ProxyReply(Client& c) {
    c.state.transport.ProxyBuffer.readIndex = c.state.transport.ProxyBuffer.writeIndex;
}

}  // namespace pellora
