#pragma once
// The unit of everything exchanged with the game server: 272 bytes, no length field, no
// marker, no checksum. The TCP stream is cut into packets purely by counting.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace pellora {

inline constexpr std::size_t kPacketSize = 272;

using Packet = std::array<std::uint8_t, kPacketSize>;

// Message types on the wire. Append only: the numbers are the server's.
enum class PacketType : std::uint8_t {
    Deal = 1,              // in: a new deal or a draw
    Play = 6,              // in: a seat played or passed
    PlayRequest = 7,       // out: the user's play or pass
    Settlement = 9,        // in
    Seat = 16,             // in: table notice; out: ready or leave request
    Login = 18,            // in: verification reply; out: login
    Chat = 19,             // both directions
    PlayerInfo = 20,       // in
    PlayerLeft = 21,       // in
    TableClosedText = 22,  // in
    ReadyState = 23,       // in
    KeepAlive = 24,        // out
    Reconnect = 28,        // out
    ReconnectReply = 29,   // in
};

namespace offset {
inline constexpr std::size_t kType = 3;
inline constexpr std::size_t kToken = 260;  // two bytes
}  // namespace offset

inline std::uint8_t TypeOf(const Packet& p) {
    return p[offset::kType];
}

inline Packet MakePacket(PacketType type) {
    Packet p{};
    p[offset::kType] = static_cast<std::uint8_t>(type);
    return p;
}

// Little-endian field access; every multi-byte number inside a payload is little-endian
// unless its message says otherwise.
inline std::uint32_t ReadU32(const Packet& p, std::size_t at) {
    return std::uint32_t{p[at]} | std::uint32_t{p[at + 1]} << 8 | std::uint32_t{p[at + 2]} << 16 |
           std::uint32_t{p[at + 3]} << 24;
}

inline std::uint64_t ReadU64(const Packet& p, std::size_t at) {
    return std::uint64_t{ReadU32(p, at)} | std::uint64_t{ReadU32(p, at + 4)} << 32;
}

inline void WriteU32(Packet& p, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) p[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline void WriteU64(Packet& p, std::size_t at, std::uint64_t v) {
    WriteU32(p, at, static_cast<std::uint32_t>(v));
    WriteU32(p, at + 4, static_cast<std::uint32_t>(v >> 32));
}

}  // namespace pellora
