#include "support/client_fixture.h"

#include "transport/pump.h"

namespace pellora {

void ClientTest::Pump(int n) {
    for (int i = 0; i < n; ++i) client->RunEvent([&] { TimerBong_Timer(*client); });
}

void ClientTest::Receive(const Packet& p, int ticks) {
    platform.socket.Feed(p);
    Pump(ticks);
}

Packet PacketOfType(std::uint8_t type) {
    Packet p{};
    p[3] = type;
    return p;
}

}  // namespace pellora
