#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>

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

Packet Joining(const std::string& account) {
    Packet p = PacketOfType(20);
    std::copy(account.begin(), account.end(), p.begin() + 168);
    return p;
}

Packet Leaving(const std::string& name, bool shifted) {
    Packet p = PacketOfType(21);
    std::copy(name.begin(), name.end(), p.begin() + 16);
    if (shifted) {
        p[8] = 1;
        p[16] = static_cast<std::uint8_t>(p[16] + 1);
    }
    return p;
}

// A co-player's flood of logins, chat lines and departures, many times what the ring holds,
// arriving while the pump works: the client never ends, every packet the game needs arrives
// in order, what is dropped is chat and joins that were undone, and the user is told once.
TEST_F(RingTest, AFloodLargerThanTheRingDropsChatAndUndoneJoinsAndNothingElse) {
    S().seats[0].name = "me";
    std::vector<Packet> stream;
    std::vector<Packet> needed;
    for (int cycle = 0; cycle < 3000; ++cycle) {
        stream.push_back(Joining("mallory"));
        stream.push_back(Numbered(19, static_cast<std::uint8_t>(cycle)));
        stream.push_back(Numbered(19, static_cast<std::uint8_t>(cycle + 1)));
        stream.push_back(Leaving("mallory", cycle % 2 == 1));
        if (cycle % 10 == 0) {
            Packet play = Numbered(6, static_cast<std::uint8_t>(cycle / 10));
            play[11] = static_cast<std::uint8_t>(cycle / 2560);
            stream.push_back(play);
            needed.push_back(play);
        }
    }
    // Someone who really joined, and the user's own departure: both must arrive.
    stream.push_back(Joining("carol"));
    needed.push_back(stream.back());
    stream.push_back(Leaving("me", false));
    needed.push_back(stream.back());

    const auto bytes = Concatenated(stream);
    std::vector<Packet> taken;
    for (std::size_t at = 0; at < bytes.size(); at += 3001) {
        platform.socket.Feed(std::span<const std::uint8_t>(
            bytes.data() + at, std::min<std::size_t>(3001, bytes.size() - at)));
        // The pump takes one packet now and then.
        if (at % 30010 == 0 && TakeReceivedPacket(*client)) {
            taken.push_back(S().transport.CurrentPacket);
        }
        ASSERT_FALSE(client->Ended());
    }
    while (TakeReceivedPacket(*client)) taken.push_back(S().transport.CurrentPacket);

    std::vector<Packet> kept;
    for (const Packet& p : taken) {
        const bool carolJoins = TypeOf(p) == 20 && p[168] == 'c';
        const bool iLeave = TypeOf(p) == 21 && p[17] == 'e';
        if (TypeOf(p) == 6 || carolJoins || iLeave) {
            kept.push_back(p);
        }
    }
    EXPECT_EQ(kept, needed) << "every packet the game needs, in order";
    EXPECT_LT(taken.size(), stream.size());
    // Whatever else arrived is a chat line or a join and departure of the flooder, each join
    // still followed by its departure.
    int joined = 0;
    for (const Packet& p : taken) {
        if (TypeOf(p) == 20 && p[168] == 'm') ++joined;
        if (TypeOf(p) == 21 && p[17] == 'a') --joined;
        ASSERT_TRUE(joined == 0 || joined == 1);
        EXPECT_TRUE(TypeOf(p) == 6 || TypeOf(p) == 19 || TypeOf(p) == 20 || TypeOf(p) == 21);
    }
    EXPECT_EQ(std::count(Main().Sysmsg[1].lines.begin(), Main().Sysmsg[1].lines.end(),
                         std::string(kDroppedNotice)),
              1);
    EXPECT_EQ(std::count_if(platform.log.lines.begin(), platform.log.lines.end(),
                            [](const std::string& l) { return l.find("receive ring full") == 0; }),
              1);
    EXPECT_TRUE(platform.lobby.frames.empty()) << "the lobby is not brought back";
}

// A ring full of packets that cannot be spared: the packet then arriving is dropped whole, the
// stream stays cut at packet boundaries, and what follows arrives intact.
TEST_F(RingTest, WhenNothingCanBeSparedTheArrivingPacketIsDroppedWhole) {
    constexpr std::size_t kFull = ReceivePacketRing::kSize / kPacketSize - 1;
    std::vector<Packet> plays;
    for (std::size_t i = 0; i < kFull + 3; ++i) {
        Packet p = Numbered(6, static_cast<std::uint8_t>(i));
        p[11] = static_cast<std::uint8_t>(i >> 8);
        plays.push_back(p);
    }
    const auto bytes = Concatenated(plays);
    // In odd pieces, so that the packet that does not fit arrives split.
    for (std::size_t at = 0; at < bytes.size(); at += 1000) {
        platform.socket.Feed(std::span<const std::uint8_t>(
            bytes.data() + at, std::min<std::size_t>(1000, bytes.size() - at)));
    }
    ASSERT_FALSE(client->Ended());
    std::vector<Packet> taken;
    while (TakeReceivedPacket(*client)) taken.push_back(S().transport.CurrentPacket);
    ASSERT_EQ(taken.size(), kFull);
    for (std::size_t i = 0; i < kFull; ++i) ASSERT_EQ(taken[i], plays[i]) << i;
    // Room again: the next packet arrives whole.
    platform.socket.Feed(plays[0]);
    ASSERT_TRUE(TakeReceivedPacket(*client));
    EXPECT_EQ(S().transport.CurrentPacket, plays[0]);
    EXPECT_EQ(std::count(Main().Sysmsg[1].lines.begin(), Main().Sysmsg[1].lines.end(),
                         std::string(kDroppedNotice)),
              1);
}

TEST_F(RingTest, ProxyBytesGoToTheProxyBufferAndAnOverlongReplyFailsTheHandshake) {
    S().transport.StreamToRing = false;
    S().connection.ProxyStep = 2;
    platform.socket.connected = true;
    platform.socket.Feed(std::vector<std::uint8_t>(2000, 5));
    EXPECT_FALSE(client->Ended());
    EXPECT_EQ(S().transport.ReceiveRing.Waiting(), 0u);
    EXPECT_EQ(platform.app.boxes, std::vector<std::string>{"|请求代理失败！"});
    EXPECT_FALSE(platform.socket.connected);
    EXPECT_EQ(platform.lobby.frames.back(), (fake::LobbyFrame{274, 61728, 0, false}));
}

}  // namespace
}  // namespace pellora
