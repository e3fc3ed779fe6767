#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "hand/play.h"
#include "hand/select_window.h"
#include "support/client_fixture.h"
#include "ui/main_events.h"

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
    // Deals and plays come most often, as at a real table.
    constexpr std::uint8_t kTypes[] = {1, 1,  1,  6,  6,  6,  6,  6,  6,
                                       9, 16, 18, 19, 20, 21, 22, 23, 29};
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
        const int what = static_cast<int>(rng() % 10);
        const int index = static_cast<int>(rng() % 14);
        c.RunEvent([&] {
            switch (what) {
                case 0: {
                    Packet p;
                    for (auto& b : p) b = static_cast<std::uint8_t>(rng());
                    p[3] = kTypes[rng() % std::size(kTypes)];
                    // Mostly plausible values, so that deals start, turns open and cards
                    // can be played; the rest of every packet stays random.
                    p[6] = kSeatBits[rng() % 4];
                    p[11] = static_cast<std::uint8_t>(rng() % 3 == 0 ? kSeatBits[rng() % 4] : 5);
                    if (p[3] == 6 && rng() % 2) p[11] = c.state.seats[0].seatMask;
                    p[15] = static_cast<std::uint8_t>(rng() % 3 == 0 ? rng() % 11 : 1);
                    p[16] = static_cast<std::uint8_t>(rng() % 16);
                    p[17] = static_cast<std::uint8_t>(rng() % 5);
                    p[19] = static_cast<std::uint8_t>(rng() % 15);
                    p[76] = static_cast<std::uint8_t>(rng() % 3);
                    p[80] = kSeatBits[rng() % 4];
                    p[226] = kSeatBits[rng() % 4];
                    if (rng() % 4 != 0) {
                        for (std::size_t at : {std::size_t{16}, std::size_t{20}, std::size_t{84}}) {
                            for (std::size_t k = 0; k < 6; ++k) {
                                p[at + 4 * k] = kSeatBits[rng() % 4];
                                p[at + 4 * k + 1] = static_cast<std::uint8_t>(3 + rng() % 15);
                                p[at + 4 * k + 2] = static_cast<std::uint8_t>(rng() % 5 == 0);
                            }
                        }
                    }
                    platform.socket.Feed(p);
                    break;
                }
                case 1:
                    cardImage0_MouseDown(c, index, 1 + static_cast<int>(rng() % 2));
                    break;
                case 2:
                    Operation_Click(c, rng() % 4 == 0 ? index % 6 : index % 3);
                    break;
                case 3:
                    Operation_MouseMove(c, index % 6);
                    break;
                case 4:
                    Pic1_KeyDown(c, static_cast<int>(rng() % 128));
                    break;
                case 5:
                    Pic1_MouseDown(c, 1 + static_cast<int>(rng() % 2));
                    break;
                case 6:
                    lbSelect_Click(c, index - 2);
                    break;
                case 7:
                    rng() % 2 ? lbNext_Click(c) : lbCancel_Click(c);
                    break;
                case 8:
                    AnNiu_Click(c, index % 9);
                    break;
                default:
                    break;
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
