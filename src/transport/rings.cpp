#include "transport/rings.h"

#include <algorithm>
#include <array>

#include "client/client.h"
#include "transport/lobby_link.h"
#include "transport/proxy.h"
#include "wire/gbk.h"

namespace pellora {
namespace {

constexpr std::size_t kChatTextOffset = 16;
constexpr std::size_t kChatMaxCharacters = 100;

// Writes ChatOutText into a chat packet; false when there is nothing to send.
bool WriteChatText(TransportState& t, Packet& packet) {
    if (t.ChatOutText.empty()) return false;
    auto chars = Utf8Characters(t.ChatOutText);
    if (chars.size() > kChatMaxCharacters) chars.resize(kChatMaxCharacters);
    std::size_t at = kChatTextOffset;
    for (std::string_view ch : chars) {
        // 100 characters of at most two bytes each end at offset 215; the guard only matters
        // for characters GBK cannot hold in two bytes, which become one "?".
        for (std::uint8_t b : Utf8ToGbk(ch)) {
            if (at < kPacketSize) packet[at++] = b;
        }
    }
    std::fill(packet.begin() + static_cast<std::ptrdiff_t>(at), packet.end(), std::uint8_t{0});
    t.ChatOutText.clear();
    return true;
}

}  // namespace

void SendPacket(Client& c, Packet packet) {
    TransportState& t = c.state.transport;
    if (TypeOf(packet) == static_cast<std::uint8_t>(PacketType::Chat) &&
        !WriteChatText(t, packet)) {
        return;
    }
    PacketRing& ring = t.SendRing;
    // A full ring cannot be told from an empty one, so 127 packets is the most that can
    // wait. One more would make the queue look empty and the next would overwrite unsent
    // packets; the server would then see a mangled stream. Treat it like a receive overflow.
    if (ring.Waiting() + kPacketSize > PacketRing::kSize - 1) {
        WriteLog(c.ports, "send ring full: the client ends");
        RestoreLobby(c);
        c.EndProgram();
    }
    // Checked above: no byte of this packet can fill the ring.
    for (std::uint8_t b : packet) ring.Push(b);
    c.state.tasks.SendTask.Start();
}

void Winsock1_DataArrival(Client& c, std::size_t) {
    TransportState& t = c.state.transport;
    std::array<std::uint8_t, 4096> chunk;
    // One read of everything available, taken in chunks so nothing is allocated per event.
    for (;;) {
        const std::size_t n = c.ports.socket->Read(chunk);
        if (n == 0) break;
        for (std::size_t i = 0; i < n; ++i) {
            const bool stored =
                t.StreamToRing ? t.ReceiveRing.Push(chunk[i]) : t.ProxyBuffer.Push(chunk[i]);
            if (!stored) {
                WriteLog(c.ports, t.StreamToRing ? "receive ring full: the client ends"
                                                 : "proxy reply too long: the client ends");
                RestoreLobby(c);
                c.EndProgram();
            }
        }
        if (n < chunk.size()) break;
    }
    if (t.StreamToRing) {
        c.state.tasks.ReceiveTask.Start();
    } else {
        ProxyReply(c);
    }
}

std::optional<Packet> TakeSendPacket(Client& c) {
    PacketRing& ring = c.state.transport.SendRing;
    if (ring.Waiting() < kPacketSize) return std::nullopt;
    Packet p;
    for (std::uint8_t& b : p) b = ring.Pop();
    return p;
}

bool TakeReceivedPacket(Client& c) {
    TransportState& t = c.state.transport;
    ReceivePacketRing& ring = t.ReceiveRing;
    if (ring.Waiting() <= kPacketSize - 1) return false;
    // The read index moves in whole packets from 0 and the ring holds a whole number of
    // them, so a packet never straddles the end.
    std::copy_n(ring.bytes.begin() + static_cast<std::ptrdiff_t>(ring.readIndex), kPacketSize,
                t.CurrentPacket.begin());
    ring.readIndex = (ring.readIndex + kPacketSize) % ReceivePacketRing::kSize;
    return true;
}

}  // namespace pellora
