#pragma once
// Fixed circular byte buffers between the socket and the pump. Indices advance one byte at a
// time and wrap; equal indices mean empty, so a ring of N bytes holds at most N - 1.

#include <array>
#include <cstddef>
#include <cstdint>

#include "wire/packet.h"

namespace pellora {

template <std::size_t N>
struct ByteRing {
    static constexpr std::size_t kSize = N;
    std::array<std::uint8_t, N> bytes{};
    std::size_t readIndex = 0;
    std::size_t writeIndex = 0;

    std::size_t Waiting() const { return (writeIndex + N - readIndex) % N; }
    void Reset() { readIndex = writeIndex = 0; }

    // Stores one byte; false when it filled the ring, which then reads as empty.
    bool Push(std::uint8_t b) {
        bytes[writeIndex] = b;
        writeIndex = (writeIndex + 1) % N;
        return writeIndex != readIndex;
    }
    std::uint8_t Pop() {
        const std::uint8_t b = bytes[readIndex];
        readIndex = (readIndex + 1) % N;
        return b;
    }
};

// 128 packets: the send ring, which the client's own actions fill a few packets at a time.
inline constexpr std::size_t kPacketRingSize = 34816;
static_assert(kPacketRingSize % kPacketSize == 0);

using PacketRing = ByteRing<kPacketRingSize>;

// 1024 packets: the receive ring. The pump works it off one packet per tick, 20 a second,
// whatever arrives, so it must hold the largest burst the server sends: what a seat missed
// while its connection was gone (the server keeps at most 512 packets), and whatever a full
// table sends meanwhile, including the two seconds a table-closed notice holds the pump.
// Must stay a multiple of the packet size: a packet is copied out without wrap-around
// because the read index only moves in whole packets.
inline constexpr std::size_t kReceiveRingSize = 1024 * kPacketSize;
static_assert(kReceiveRingSize % kPacketSize == 0);

using ReceivePacketRing = ByteRing<kReceiveRingSize>;

inline constexpr std::size_t kProxyBufferSize = 1024;
using ProxyRing = ByteRing<kProxyBufferSize>;

// The byte count waiting in a ring, which the pump compares with the packet size.
template <std::size_t N>
std::size_t PacketsWaiting(const ByteRing<N>& ring) {
    return ring.Waiting();
}

}  // namespace pellora
