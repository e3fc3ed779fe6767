/*
 * Builds random server packets and random user inputs from one mt19937, so a fixed seed replays
 * the same session. A packet starts as random bytes, and chosen offsets are then overwritten with
 * values from narrow ranges. An input picks one of the window's handlers and passes an index in
 * the range that handler's hit test gives. Every call takes its draws in a fixed order, so
 * changing a branch shifts all later draws.
 */
#include "support/random_session.h"

#include <iterator>

#include "client/client.h"
#include "hand/play.h"
#include "hand/select_window.h"
#include "ui/main_events.h"

namespace pellora {
namespace {

// One bit for each of the four seats.
constexpr std::uint8_t kSeatBits[] = {1, 2, 4, 8};

}  // namespace

Packet RandomServerPacket(std::mt19937& rng, std::uint8_t ownSeatMask) {
    // Repeats weight the draw: type 1 comes up 3 times in 18 and type 6 comes up 6 times in 18.
    constexpr std::uint8_t kTypes[] = {1, 1,  1,  6,  6,  6,  6,  6,  6,
                                       9, 16, 18, 19, 20, 21, 22, 23, 29};
    Packet p;
    for (auto& b : p) b = static_cast<std::uint8_t>(rng());
    p[3] = kTypes[rng() % std::size(kTypes)];
    // Mostly plausible values, so that deals start, turns open and cards can be played; the
    // rest of every packet stays random.
    p[6] = kSeatBits[rng() % 4];
    // Takes one draw for the one-in-three test and a second draw only when the test passes;
    // otherwise the byte is 5.
    p[11] = static_cast<std::uint8_t>(rng() % 3 == 0 ? kSeatBits[rng() % 4] : 5);
    // Half of type-6 packets carry the caller's own mask here, replacing the value drawn above.
    if (p[3] == 6 && rng() % 2) p[11] = ownSeatMask;
    // One time in three the byte is 0 to 10; otherwise it is 1.
    p[15] = static_cast<std::uint8_t>(rng() % 3 == 0 ? rng() % 11 : 1);
    p[16] = static_cast<std::uint8_t>(rng() % 16);
    p[17] = static_cast<std::uint8_t>(rng() % 5);
    p[19] = static_cast<std::uint8_t>(rng() % 15);
    p[76] = static_cast<std::uint8_t>(rng() % 3);
    p[80] = kSeatBits[rng() % 4];
    p[226] = kSeatBits[rng() % 4];
    // Three packets in four get the entry blocks. These blocks overwrite bytes 16 to 91 set above,
    // and the block at 20 writes over most of the block at 16.
    if (rng() % 4 != 0) {
        for (std::size_t at : {std::size_t{16}, std::size_t{20}, std::size_t{84}}) {
            for (std::size_t k = 0; k < 6; ++k) {
                p[at + 4 * k] = kSeatBits[rng() % 4];
                p[at + 4 * k + 1] = static_cast<std::uint8_t>(3 + rng() % 15);
                // The entry's third byte is 1 about one time in five, else 0.
                p[at + 4 * k + 2] = static_cast<std::uint8_t>(rng() % 5 == 0);
            }
        }
    }
    return p;
}

void RandomUserInput(Client& c, std::mt19937& rng) {
    // Nine outcomes, and outcome 8 reaches the default case, so one draw in nine delivers no
    // input.
    const int what = static_cast<int>(rng() % 9);
    // Drawn on every call, even when the case does not use it, so the draw sequence stays the
    // same.
    const int index = static_cast<int>(rng() % 14);
    switch (what) {
        case 0:
            cardImage0_MouseDown(c, index, 1 + static_cast<int>(rng() % 2));
            break;
        case 1:
            // One time in four the index is 0 to 5; otherwise it is 0 to 2.
            Operation_Click(c, rng() % 4 == 0 ? index % 6 : index % 3);
            break;
        case 2:
            Operation_MouseMove(c, index % 6);
            break;
        case 3:
            Pic1_KeyDown(c, static_cast<int>(rng() % 128));
            break;
        case 4:
            Pic1_MouseDown(c, 1 + static_cast<int>(rng() % 2));
            break;
        case 5:
            // Passes -2 to 11, so negative indices also reach the handler.
            lbSelect_Click(c, index - 2);
            break;
        case 6:
            // One draw chooses between Next and Cancel.
            rng() % 2 ? lbNext_Click(c) : lbCancel_Click(c);
            break;
        case 7:
            AnNiu_Click(c, index % 9);
            break;
        default:
            break;
    }
}

}  // namespace pellora
