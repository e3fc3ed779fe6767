/*
 * Builds a client wired as the program wires it and drives it on the fake platform. Packets are
 * fed to the fake socket, then pump ticks dispatch them, either called directly or through the
 * main form's timer, with the fake clock advanced to each due tick.
 */
#include "support/client_fixture.h"

#include "app/pump.h"
#include "app/wiring.h"

namespace pellora {

std::unique_ptr<Client> NewClient(fake::Platform& platform, PumpWake wake) {
    auto client = std::make_unique<Client>(platform.ports());
    WireClient(*client, wake);
    platform.events.SetClient(client.get());
    return client;
}

void ClientTest::Pump(int n) {
    for (int i = 0; i < n; ++i) client->RunEvent([&] { TimerBong_Timer(*client); });
}

void ClientTest::Receive(const Packet& p, int ticks) {
    platform.socket.Feed(p);
    Pump(ticks);
}

std::uint64_t ClientTest::ReceiveThroughTimer(const Packet& p) {
    platform.socket.Feed(p);
    Main().TimerBong.Enable();
    // The pump's period is 50 ms and a packet waits at most two periods.
    for (int pass = 0; pass < 3 && S().transport.ReceiveRing.Waiting() > 0; ++pass) {
        // Dereferenced directly: the timer enabled above must have a next due tick.
        const std::uint64_t due = *client->NextTimerDue();
        platform.Advance(*client, due - platform.clock.now);
        if (S().transport.ReceiveRing.Waiting() == 0) return due;
    }
    ADD_FAILURE() << "the pump did not dispatch the packet";
    return platform.clock.now;
}

Packet PacketOfType(std::uint8_t type) {
    Packet p{};
    p[3] = type;
    return p;
}

}  // namespace pellora
