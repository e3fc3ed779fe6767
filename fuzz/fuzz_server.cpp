// The server's decoding of what a client sends: login and reconnect requests, and every
// packet a seated player can send during a deal, handed to a table with a deal running.

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>

#include "game/protocol.h"
#include "game/table.h"

namespace {

using namespace pellora;
using namespace pellora::server;

// A table environment that accepts every call: chat is always allowed, every token is the same
// fixed value, deal ids count up from 101, and delivered packets are only counted. This lets the
// fuzzer reach the table's decoding without a network or storage.
class Env : public TableEnv {
  public:
    void Deliver(int, const Packet&) override { ++delivered; }
    void Release(int, bool) override {}
    void Log(const std::string&) override {}
    void SavePlayer(const PlayerRecord&) override {}
    std::uint32_t NextDealId() override { return ++dealId; }
    std::uint16_t NewToken() override { return 0x1234; }
    bool AllowChat(const std::string&, std::int64_t) override { return true; }
    int delivered = 0;
    std::uint32_t dealId = 100;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    Env env;
    TableSettings settings;
    settings.dealPauseMs = 0;
    // The first input byte becomes the table's seed; the remaining bytes are cut into packets.
    settings.seed = data[0];
    Table table(1, settings, env);
    PlayerRecord alice;
    alice.account = "alice";
    alice.gold = 100000;
    std::int64_t now = 1000;
    // Alice joins seat 0 and sends a Seat packet, then five ticks 10 ms apart run, so the packets
    // below meet the table after it has had those ticks to start a deal.
    table.Join(0, alice, 1, now);
    table.Tick(now);
    Packet ready = MakePacket(PacketType::Seat);
    ready[15] = 1;
    table.OnPacket(0, ready, now);
    for (int i = 0; i < 5; ++i) table.Tick(now += 10);

    std::span<const std::uint8_t> rest(data + 1, size - 1);
    while (!rest.empty()) {
        Packet p{};
        // Each packet takes the next kPacketSize bytes. A short final piece leaves the rest of p
        // zero, because p was value-initialised.
        const std::size_t n = std::min(rest.size(), kPacketSize);
        std::copy_n(rest.begin(), n, p.begin());
        rest = rest.subspan(n);
        // ReadLogin runs on every packet only for its decoding; the result is discarded.
        const LoginRequest login = ReadLogin(p);
        (void)login;
        // A first byte divisible by 4 drops alice and reconnects her, using the low 16 bits of the
        // word at offset 260 and the word at offset 268. Every other packet goes to OnPacket as
        // her message.
        switch (p[0] % 4) {
            case 0:
                table.OnDisconnect(0, now);
                table.Reconnect(0, "alice", ReadU32(p, 260) & 0xFFFF, ReadU32(p, 268), 2, now);
                break;
            default:
                table.OnPacket(0, p, now);
                break;
        }
        // Time moves forward 0 to 2550 ms per packet, ten times the second byte, so Tick's timers
        // can fire between packets.
        now += p[1] * 10;
        table.Tick(now);
    }
    return 0;
}
