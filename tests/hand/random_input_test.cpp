#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "support/client_fixture.h"
#include "support/random_session.h"

namespace pellora {
namespace {

// Server packets with random payloads interleaved with every kind of input the window can
// deliver (indices as the view's hit-test gives them). Whatever the order, nothing may crash
// or reach outside a table; ASan and UBSan make "nothing" visible.
TEST(RandomInput, PacketsAndUserInputInAnyOrderNeverCrash) {
    const char* seed = std::getenv("PELLORA_GARBAGE_SEED");
    const char* rounds = std::getenv("PELLORA_GARBAGE_ROUNDS");
    std::mt19937 rng(seed ? static_cast<unsigned>(std::atoi(seed)) : 777u);
    const int roundCount = rounds ? std::atoi(rounds) : 3000;
    constexpr std::uint8_t kSeatBits[] = {1, 2, 4, 8};

    fake::Platform platform;
    platform.socket.connected = true;
    std::unique_ptr<Client> client;
    auto fresh = [&] {
        client = NewClient(platform);
        client->state.connection.LobbyTitle = "Tarnholm";
        client->state.transport.StreamToRing = true;
        client->state.seats[0].seatMask = kSeatBits[rng() % 4];
        client->state.connection.Verified = true;
        client->ui.main.TimerBong.Enable();
        BuildPictureTables(client->state.pictures, 1.0);
    };
    fresh();
    for (int round = 0; round < roundCount; ++round) {
        Client& c = *client;
        // One step in ten is a packet from the server, the rest user input.
        c.RunEvent([&] {
            if (rng() % 10 == 0) {
                platform.socket.Feed(RandomServerPacket(rng, c.state.seats[0].seatMask));
            } else {
                RandomUserInput(c, rng);
            }
        });
        if (!client->Ended()) platform.Ticks(*client, 1 + static_cast<int>(rng() % 25));
        if (client->Ended()) fresh();
    }
    // The mix must reach the user's own plays and passes, or it proves little.
    int plays = 0;
    for (const Packet& p : platform.socket.SentPackets()) plays += p[3] == 7;
    EXPECT_GT(plays, 0);
}

}  // namespace
}  // namespace pellora
