#include "transport/rings.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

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

// Where the two notices name the player: the joining account (type 20) and the departing
// name (type 21), whose first byte may be stored plus one.
constexpr std::size_t kJoinAccount = 168;
constexpr std::size_t kLeaveName = 16;
constexpr std::size_t kLeaveNameShifted = 8;
constexpr std::size_t kNameBytes = 16;
// Packets a full ring frees at least when chat lines alone can free them, so that a flood
// does not make every arriving packet re-pack the ring.
constexpr std::size_t kRoomWanted = 64;

std::string NameAt(const Packet& p, std::size_t at) {
    std::string name;
    for (std::size_t i = 0; i < kNameBytes && p[at + i] != 0; ++i) {
        name.push_back(static_cast<char>(p[at + i]));
    }
    return name;
}

std::string JoiningName(const Packet& p) {
    return NameAt(p, kJoinAccount);
}

std::string LeavingName(const Packet& p) {
    std::string name = NameAt(p, kLeaveName);
    if (p[kLeaveNameShifted] == 1 && !name.empty()) {
        name[0] = static_cast<char>(static_cast<std::uint8_t>(name[0]) - 1);
    }
    return name;
}

bool OfType(const Packet& p, PacketType type) {
    return TypeOf(p) == static_cast<std::uint8_t>(type);
}

// Which waiting packets a full ring can spare, least needed first: chat lines, then a player
// who joins and leaves again before either notice is shown, which together change nothing.
// The user's own departure is never dropped: it ends the client's stay at the table.
std::vector<bool> SparablePackets(const std::vector<Packet>& waiting, const std::string& own,
                                  std::size_t needed) {
    std::vector<bool> drop(waiting.size(), false);
    std::size_t dropped = 0;
    for (std::size_t i = 0; i < waiting.size(); ++i) {
        if (OfType(waiting[i], PacketType::Chat)) {
            drop[i] = true;
            ++dropped;
        }
    }
    if (dropped >= needed) return drop;
    for (std::size_t i = 0; i < waiting.size(); ++i) {
        if (drop[i] || !OfType(waiting[i], PacketType::PlayerInfo)) continue;
        const std::string name = JoiningName(waiting[i]);
        if (name.empty() || name == own) continue;
        for (std::size_t j = i + 1; j < waiting.size(); ++j) {
            if (drop[j]) continue;
            if (OfType(waiting[j], PacketType::PlayerInfo) && JoiningName(waiting[j]) == name) {
                break;
            }
            if (OfType(waiting[j], PacketType::PlayerLeft) && LeavingName(waiting[j]) == name) {
                drop[i] = drop[j] = true;
                dropped += 2;
                break;
            }
        }
    }
    return drop;
}

// The receive ring is full: a burst larger than the pump can work off. Rather than end the
// client, the packets it can spare go; when none can, the incoming packet is thrown away
// whole so that the stream stays cut at packet boundaries.
void MakeRoom(Client& c) {
    TransportState& t = c.state.transport;
    ReceivePacketRing& ring = t.ReceiveRing;
    constexpr std::size_t kN = ReceivePacketRing::kSize;
    const std::size_t partial = ring.Waiting() % kPacketSize;
    std::vector<Packet> waiting(ring.Waiting() / kPacketSize);
    std::size_t at = ring.readIndex;
    for (Packet& p : waiting) {
        for (std::uint8_t& b : p) {
            b = ring.bytes[at];
            at = (at + 1) % kN;
        }
    }
    // A packet held at the head of the ring waits for its turn; it is never a chat line or a
    // joining player, so it is never dropped.
    const std::vector<bool> drop = SparablePackets(waiting, c.state.seats[0].name, kRoomWanted);
    std::size_t write = ring.readIndex;
    std::size_t earlier = 0;
    std::size_t dropped = 0;
    for (std::size_t i = 0; i < waiting.size(); ++i) {
        if (drop[i]) {
            ++dropped;
            continue;
        }
        if (i < t.EarlierConnectionPackets) ++earlier;
        for (std::uint8_t b : waiting[i]) {
            ring.bytes[write] = b;
            write = (write + 1) % kN;
        }
    }
    t.EarlierConnectionPackets = std::min(t.EarlierConnectionPackets, earlier);
    if (dropped == 0) {
        // Nothing can be spared: the packet now arriving goes, with what came of it so far.
        t.DiscardIncoming = kPacketSize - partial;
    } else {
        for (std::size_t i = 0; i < partial; ++i) {
            ring.bytes[write] = ring.bytes[at];
            write = (write + 1) % kN;
            at = (at + 1) % kN;
        }
    }
    ring.writeIndex = write;
    if (!t.DropNoticeShown) {
        t.DropNoticeShown = true;
        WriteLog(c.ports, dropped > 0 ? "receive ring full: chat lines and seat notices dropped"
                                      : "receive ring full: incoming packets dropped");
        c.ui.main.Sysmsg[1].AddItem(kDroppedNotice);
    }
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
            if (t.StreamToRing) {
                StoreReceivedByte(c, chunk[i]);
                continue;
            }
            if (t.ProxyBuffer.Waiting() == ProxyRing::kSize - 1) {
                // Judge what has come before taking more: a complete reply frees the buffer.
                ProxyReply(c);
                if (HandshakeGaveUp(c)) return;
                if (!t.StreamToRing && t.ProxyBuffer.Waiting() == ProxyRing::kSize - 1) {
                    // No SOCKS5 reply is this long: whatever sends it is not a proxy we can use.
                    WriteLog(c.ports, "proxy reply too long: the handshake fails");
                    ProxyFailed(c, kProxyRequestFailed);
                    return;
                }
            }
            if (t.StreamToRing) {
                StoreReceivedByte(c, chunk[i]);
            } else {
                t.ProxyBuffer.Push(chunk[i]);
            }
        }
        if (n < chunk.size()) break;
    }
    if (t.StreamToRing) {
        // A running task keeps its count: arrivals closer together than its period must not
        // hold back the packets already waiting.
        if (!c.state.tasks.ReceiveTask.enabled) c.state.tasks.ReceiveTask.Start();
    } else {
        ProxyReply(c);
    }
}

void StoreReceivedByte(Client& c, std::uint8_t b) {
    TransportState& t = c.state.transport;
    if (t.DiscardIncoming > 0) {
        --t.DiscardIncoming;
        return;
    }
    ReceivePacketRing& ring = t.ReceiveRing;
    if (ring.Waiting() == ReceivePacketRing::kSize - 1) MakeRoom(c);
    if (t.DiscardIncoming > 0) {
        --t.DiscardIncoming;
        return;
    }
    ring.Push(b);
}

void StartConnectionStream(TransportState& t) {
    ReceivePacketRing& ring = t.ReceiveRing;
    const std::size_t partial = ring.Waiting() % kPacketSize;
    ring.writeIndex = (ring.writeIndex + ReceivePacketRing::kSize - partial) % ReceivePacketRing::kSize;
    t.EarlierConnectionPackets = ring.Waiting() / kPacketSize;
    t.DiscardIncoming = 0;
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
