#include <gtest/gtest.h>

#include <numeric>

#include "support/client_fixture.h"
#include "transport/rings.h"

namespace pellora {
namespace {

class RingTest : public ClientTest {};

Packet Numbered(std::uint8_t type, std::uint8_t tag) {
    Packet p = PacketOfType(type);
    p[10] = tag;
    p[offset::kToken] = tag;
    return p;
}

std::vector<std::uint8_t> Concatenated(const std::vector<Packet>& packets) {
    std::vector<std::uint8_t> bytes;
    for (const Packet& p : packets) bytes.insert(bytes.end(), p.begin(), p.end());
    return bytes;
}

std::string RepeatUtf8(const std::string& unit, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += unit;
    return s;
}

TEST_F(RingTest, ChatTextIsEncodedAsGbkAndPadded) {
    struct Case {
        std::string text;
        std::size_t endOffset;  // first byte after the text
    };
    const Case cases[] = {
        {"a牌", 19},                       // "a" then one double-byte character: 16, 17, 18
        {RepeatUtf8("x", 101), 116},       // cut to 100 characters
        {RepeatUtf8("牌", 100), 216},      // fills 16..215
        {RepeatUtf8("牌", 120), 216},
    };
    for (const Case& c : cases) {
        S().transport.SendRing.Reset();
        S().transport.ChatOutText = c.text;
        Packet p = PacketOfType(19);
        std::fill(p.begin() + 16, p.end(), std::uint8_t{0xAA});  // stale bytes get cleared
        SendPacket(*client, p);
        EXPECT_TRUE(S().transport.ChatOutText.empty());
        const auto sent = TakeSendPacket(*client);
        ASSERT_TRUE(sent) << c.text;
        for (std::size_t i = 16; i < c.endOffset; ++i) EXPECT_NE((*sent)[i], 0) << i;
        for (std::size_t i = c.endOffset; i < kPacketSize; ++i) {
            ASSERT_EQ((*sent)[i], 0) << c.text << " offset " << i;
        }
    }
}

TEST_F(RingTest, EmptyChatIsNotQueuedAndLeavesTheSendTaskAlone) {
    SendPacket(*client, PacketOfType(19));
    EXPECT_EQ(S().transport.SendRing.Waiting(), 0u);
    EXPECT_FALSE(S().tasks.SendTask.enabled);
}

TEST_F(RingTest, QueuedPacketsCarryNoTokenAndStartTheSendTask) {
    S().tasks.SendTask.counter = 3;
    Packet p = PacketOfType(24);
    SendPacket(*client, p);
    EXPECT_TRUE(S().tasks.SendTask.enabled);
    EXPECT_EQ(S().tasks.SendTask.counter, 0);
    const auto sent = TakeSendPacket(*client);
    ASSERT_TRUE(sent);
    EXPECT_EQ((*sent)[260], 0);
    EXPECT_EQ((*sent)[261], 0);
    EXPECT_FALSE(TakeSendPacket(*client));
}

TEST_F(RingTest, SendRingHolds127PacketsAndEndsRatherThanOverwrite) {
    for (int i = 0; i < 127; ++i) SendPacket(*client, Numbered(24, static_cast<std::uint8_t>(i)));
    EXPECT_FALSE(client->Ended());
    client->RunEvent([&] { SendPacket(*client, Numbered(24, 200)); });
    EXPECT_TRUE(client->Ended());
    EXPECT_EQ(platform.app.quitCalls, 1);
    ASSERT_FALSE(platform.lobby.frames.empty());
    EXPECT_EQ(platform.lobby.frames.back(), (fake::LobbyFrame{274, 61728, 0, false}));
    // Every queued packet is still intact, in order.
    for (int i = 0; i < 127; ++i) {
        const auto p = TakeSendPacket(*client);
        ASSERT_TRUE(p);
        EXPECT_EQ((*p)[10], i);
    }
    EXPECT_FALSE(TakeSendPacket(*client));
}

TEST_F(RingTest, ReceivedBytesAreCutIntoPacketsWhateverTheirPieces) {
    std::vector<Packet> packets;
    for (int i = 0; i < 6; ++i) packets.push_back(Numbered(99, static_cast<std::uint8_t>(i + 1)));
    const std::vector<std::uint8_t> stream = Concatenated(packets);
    for (std::size_t piece : {std::size_t{1}, std::size_t{300}, std::size_t{1000}, stream.size()}) {
        S().transport.ReceiveRing.Reset();
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            const std::size_t n = std::min(piece, stream.size() - at);
            platform.socket.Feed(std::span<const std::uint8_t>(stream.data() + at, n));
        }
        for (const Packet& expected : packets) {
            ASSERT_TRUE(TakeReceivedPacket(*client)) << piece;
            EXPECT_EQ(S().transport.CurrentPacket, expected) << piece;
        }
        EXPECT_FALSE(TakeReceivedPacket(*client));
    }
}

TEST_F(RingTest, A272ndByteCompletesAPacket) {
    const Packet p = Numbered(99, 7);
    platform.socket.Feed(std::span<const std::uint8_t>(p.data(), 271));
    EXPECT_FALSE(TakeReceivedPacket(*client));
    EXPECT_TRUE(S().tasks.ReceiveTask.enabled);
    platform.socket.Feed(std::span<const std::uint8_t>(p.data() + 271, 1));
    EXPECT_TRUE(TakeReceivedPacket(*client));
    EXPECT_EQ(S().transport.CurrentPacket, p);
}

TEST_F(RingTest, PacketsWrapAtTheRingsEndWithinOneRead) {
    ReceivePacketRing& ring = S().transport.ReceiveRing;
    // All packets but one already consumed: the next one takes the last slot.
    const std::size_t lastSlot = ReceivePacketRing::kSize - kPacketSize;
    ring.readIndex = ring.writeIndex = lastSlot;
    const std::vector<Packet> two = {Numbered(99, 1), Numbered(99, 2)};
    const auto bytes = Concatenated(two);
    platform.socket.Feed(bytes);
    ASSERT_TRUE(TakeReceivedPacket(*client));
    EXPECT_EQ(S().transport.CurrentPacket, two[0]);
    EXPECT_EQ(ring.bytes[lastSlot + 10], 1);
    EXPECT_EQ(ring.readIndex, 0u);
    ASSERT_TRUE(TakeReceivedPacket(*client));
    EXPECT_EQ(S().transport.CurrentPacket, two[1]);
    EXPECT_EQ(ring.bytes[10], 2);
}

// The largest burst the server sends: a seat's missed packets resent after a reconnect (at
// most 512), arriving while the pump is held, with more of a full table's traffic behind it.
TEST_F(RingTest, TheServersLargestBurstIsHeldAndCutIntoItsPacketsInOrder) {
    constexpr int kBurst = 512 + 400;
    std::vector<Packet> packets;
    for (int i = 0; i < kBurst; ++i) {
        Packet p = Numbered(19, static_cast<std::uint8_t>(i));
        p[11] = static_cast<std::uint8_t>(i >> 8);
        packets.push_back(p);
    }
    // Delivered as the socket would: in reads of whatever size, not in whole packets.
    const auto stream = Concatenated(packets);
    for (std::size_t at = 0; at < stream.size(); at += 4000) {
        platform.socket.Feed(std::span<const std::uint8_t>(
            stream.data() + at, std::min<std::size_t>(4000, stream.size() - at)));
    }
    ASSERT_FALSE(client->Ended());
    for (int i = 0; i < kBurst; ++i) {
        ASSERT_TRUE(TakeReceivedPacket(*client)) << i;
        ASSERT_EQ(S().transport.CurrentPacket, packets[static_cast<std::size_t>(i)]) << i;
    }
    EXPECT_FALSE(TakeReceivedPacket(*client));
}

TEST_F(RingTest, ReceiveOverflowRestoresTheLobbyAndEnds) {
    std::vector<std::uint8_t> flood(ReceivePacketRing::kSize - 1, 0x11);
    platform.socket.Feed(flood);
    EXPECT_FALSE(client->Ended());
    platform.socket.Feed(std::vector<std::uint8_t>{0x11});
    EXPECT_TRUE(client->Ended());
    EXPECT_EQ(platform.lobby.frames.back(), (fake::LobbyFrame{274, 61728, 0, false}));
    EXPECT_TRUE(platform.socket.sent.empty());
}

TEST_F(RingTest, ProxyBytesGoToTheProxyBufferAndItsOverflowEnds) {
    S().transport.StreamToRing = false;
    S().transport.ProxyBuffer.readIndex = S().transport.ProxyBuffer.writeIndex = 5;
    platform.socket.Feed(std::vector<std::uint8_t>(1023, 1));
    EXPECT_FALSE(client->Ended());
    EXPECT_EQ(S().transport.ReceiveRing.Waiting(), 0u);
    // The proxy reply handler consumed them; fill it once more past its end.
    S().transport.ProxyBuffer.readIndex = S().transport.ProxyBuffer.writeIndex;
    platform.socket.Feed(std::vector<std::uint8_t>(1024, 1));
    EXPECT_TRUE(client->Ended());
}

}  // namespace
}  // namespace pellora
