// Bytes from the server through the receive ring, the pump and DispatchPacket, in each state
// the client can be in when they arrive. The first byte picks the state and how the bytes are
// cut into arrivals; the rest is the stream.

#include <algorithm>
#include <cstdint>
#include <span>

#include "app/dispatch.h"
#include "fuzz_client.h"
#include "transport/reconnect.h"

namespace pellora::fuzz {
namespace {

enum class State { BeforeVerification, Seated, InDeal, InSettlement, Reconnecting };

void Prepare(FuzzClient& f, State state) {
    TableState& s = f->state;
    f.platform.socket.connected = true;
    f->ui.main.TimerBong.Enable();
    s.tasks.LinkWatchTask.Start();
    s.seats[0].name = "alice";
    switch (state) {
        case State::BeforeVerification:
            s.connection.LoginSent = true;
            break;
        case State::InSettlement:
            s.seating.HoldTable21 = true;
            s.deal.SettlementPackets = 2;
            [[fallthrough]];
        case State::InDeal:
            s.seating.InDeal = state == State::InDeal;
            s.seating.DealStarted = true;
            s.tasks.TurnClockTask.Start();
            [[fallthrough]];
        case State::Seated:
            s.connection.Verified = true;
            s.seats[0].seatMask = 1;
            s.seats[1].name = "bob";
            s.seats[1].seatMask = 2;
            f->ui.main.TimerKeepAlive.Enable();
            break;
        case State::Reconnecting:
            s.seating.InDeal = true;
            s.seats[0].seatMask = 4;
            f.platform.socket.connected = false;
            s.tasks.LinkWatchTask.Stop();
            LoadReconnectDialog(*f);
            break;
    }
}

}  // namespace
}  // namespace pellora::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pellora;
    using namespace pellora::fuzz;
    if (size < 1) return 0;
    FuzzClient f;
    const State state = static_cast<State>(data[0] % 5);
    // Arrivals of 1 to 562 bytes, so packets are cut everywhere; at most 32 of them, since a
    // long input cut byte by byte takes thousands of ticks and finds nothing a short one does not.
    const std::size_t chunk = std::max<std::size_t>(1 + (data[0] / 5) * 11, (size + 30) / 32);
    Prepare(f, state);
    std::span<const std::uint8_t> rest(data + 1, size - 1);
    if (state == State::Reconnecting) f.platform.Advance(*f, 3100);
    while (!rest.empty() && !f->Ended()) {
        const std::size_t n = std::min(chunk, rest.size());
        f.platform.socket.Feed(rest.first(n));
        rest = rest.subspan(n);
        f.platform.Advance(*f, 50);
    }
    // Work off the backlog one packet per tick, as the program would.
    for (int i = 0;
         i < 200 && !f->Ended() && f->state.transport.ReceiveRing.Waiting() >= kPacketSize; ++i) {
        f.platform.Advance(*f, 50);
    }
    return 0;
}
