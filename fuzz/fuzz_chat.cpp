// Chat text both ways: a received chat packet with any payload, shown in the window, and any
// text typed by the user packed into an outgoing chat packet as GBK.

#include <algorithm>
#include <cstdint>
#include <string>

#include "chat/chat.h"
#include "fuzz_client.h"
#include "transport/rings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pellora;
    using namespace pellora::fuzz;
    FuzzClient f;
    TableState& s = f->state;
    s.connection.Verified = true;
    for (int p = 0; p < kPositions; ++p) {
        s.seats[p].name = "p" + std::to_string(p);
        s.seats[p].seatMask = static_cast<std::uint8_t>(1 << ((p + 1) % 4));
    }
    Packet in = MakePacket(PacketType::Chat);
    std::copy_n(data, std::min(size, kPacketSize), in.begin());
    in[offset::kType] = static_cast<std::uint8_t>(PacketType::Chat);
    f->RunEvent([&] { OnChatMessage(*f, in); });

    s.transport.ChatOutText.assign(reinterpret_cast<const char*>(data), size);
    f->RunEvent([&] { SendPacket(*f, MakePacket(PacketType::Chat)); });
    if (!f->Ended() && s.transport.SendRing.Waiting() > 0) {
        const auto out = TakeSendPacket(*f);
        Check(out.has_value(), "a queued chat packet is whole");
        // 100 characters of at most two GBK bytes from offset 16, zeros behind them.
        Check(std::all_of(out->begin() + 216, out->end(), [](std::uint8_t b) { return b == 0; }),
              "chat text ran past its field");
    }
    return 0;
}
