#pragma once
// A client on the fake platform, seated as seat bit 1 at the standard lobby, with its picture
// tables built. Tests drive it through the same entry points the real platform uses.

#include <gtest/gtest.h>

#include <memory>

#include "app/wiring.h"
#include "client/client.h"
#include "support/fake_platform.h"

namespace pellora {

// A client wired as the program wires it, whose events the platform delivers.
std::unique_ptr<Client> NewClient(fake::Platform& platform, PumpWake wake = PumpWake::OnDemand);

class ClientTest : public ::testing::Test {
  protected:
    ClientTest() : client(NewClient(platform)) {
        client->state.connection.LobbyTitle = "Tarnholm";
        client->state.transport.StreamToRing = true;
        client->state.seats[0].seatMask = 1;
        BuildPictureTables(client->state.pictures, 1.0);
    }

    TableState& S() { return client->state; }
    ui::MainForm& Main() { return client->ui.main; }

    // Runs n pump ticks directly, without the timer.
    void Pump(int n = 1);
    // Feeds a packet from the server and lets the pump dispatch it.
    void Receive(const Packet& p, int ticks = 2);
    // Feeds a packet and runs the pump through its own window timer, as the program does,
    // until the packet has been dispatched; returns the tick of the pass that dispatched it.
    std::uint64_t ReceiveThroughTimer(const Packet& p);

    fake::Platform platform;
    std::unique_ptr<Client> client;
};

Packet PacketOfType(std::uint8_t type);

}  // namespace pellora
