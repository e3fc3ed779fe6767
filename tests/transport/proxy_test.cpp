// The SOCKS5 handshake on the fake socket: the requests byte for byte, every way of splitting
// each reply, every failure, and the hand-over to the packet stream.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/client_fixture.h"
#include "transport/proxy.h"

namespace pellora {
namespace {

using Bytes = std::vector<std::uint8_t>;

// SOCKS5 greeting: version 5, two methods, 0 (none) and 2 (username and password).
const Bytes kGreeting{5, 2, 0, 2};
// Username and password request: version 1, length 2 and "ab", length 3 and "xyz", as Configure
// sets them.
const Bytes kAuthentication{1, 2, 'a', 'b', 3, 'x', 'y', 'z'};
const Bytes kConnect{5, 1, 0, 1, 10, 0, 0, 7, 23, 112};

Bytes ConnectReplyIPv4() {
    // Success reply whose bound address is IPv4. Its port bytes 0x04 0x38 are 1080.
    return {5, 0, 0, 1, 192, 168, 1, 2, 0x04, 0x38};
}
Bytes ConnectReplyIPv6() {
    // Address type 4 is followed by a 16-byte IPv6 address, here the values 0x20 to 0x2F.
    Bytes r{5, 0, 0, 4};
    for (int i = 0; i < 16; ++i) r.push_back(static_cast<std::uint8_t>(0x20 + i));
    r.push_back(0x1F);
    r.push_back(0x90);
    return r;
}
Bytes ConnectReplyDomain() {
    const std::string name = "proxy.example";
    // Address type 3 is followed by a length byte and the name, so the reply's length depends on
    // the name.
    Bytes r{5, 0, 0, 3, static_cast<std::uint8_t>(name.size())};
    r.insert(r.end(), name.begin(), name.end());
    r.push_back(0x1F);
    r.push_back(0x90);
    return r;
}

class ProxyTest : public ClientTest {
  protected:
    // Every test starts with proxy kind 5 and credentials, so Start always opens with the
    // greeting.
    ProxyTest() { Configure(); }

    // A fresh client on a fresh socket, for each case of a table.
    void Restart() {
        // Replacing the fake socket drops all fed and sent bytes of the previous case.
        platform.socket = fake::Socket{};
        platform.app.boxes.clear();
        platform.lobby.frames.clear();
        client = NewClient(platform);
        client->state.connection.LobbyTitle = "Tarnholm";
        // The new client needs a lobby title and its picture tables, as the first one had them
        // from the fixture.
        BuildPictureTables(client->state.pictures, 1.0);
        Configure();
    }

    void Configure() {
        ConnectionState& k = S().connection;
        k.ProxyKind = 5;
        k.ProxyHost = "127.0.0.1";
        k.ProxyPort = 1080;
        k.ProxyUser = "ab";
        k.ProxyPassword = "xyz";
        k.ServerHost = "10.0.0.7";
        k.ServerPort = 6000;
        S().transport.LoginPacket = PacketOfType(18);
        // A marker in the login packet, so that ExpectEstablished can tell that this exact packet
        // went through the tunnel.
        S().transport.LoginPacket[16] = 'a';
    }

    void Start() {
        // StartProxy runs as an event, the way the program's own handlers run.
        client->RunEvent([&] { StartProxy(*client); });
    }

    // Bytes the client sent since the last call.
    Bytes TakeSent() {
        Bytes out = platform.socket.sent;
        // Clears the sent bytes so that the next call sees only newer requests.
        platform.socket.sent.clear();
        return out;
    }

    void Feed(const Bytes& b) {
        // A cut at zero feeds nothing rather than an empty arrival.
        if (!b.empty()) platform.socket.Feed(b);
    }

    // Once the tunnel is up, streaming to the ring, the timers and the proxy-connected line are
    // on, 771 is the last lobby post, and exactly one packet, the login request, has been sent.
    void ExpectEstablished() {
        EXPECT_TRUE(S().transport.StreamToRing);
        EXPECT_TRUE(Main().TimerBong.enabled);
        EXPECT_TRUE(S().tasks.LinkWatchTask.enabled);
        EXPECT_EQ(Main().Sysmsg[0].lines, std::vector<std::string>{kProxyConnected});
        const auto posted = platform.lobby.PostedMessages();
        ASSERT_FALSE(posted.empty());
        EXPECT_EQ(posted.back(), 771u);
        const Bytes sent = TakeSent();
        ASSERT_EQ(sent.size(), kPacketSize);
        EXPECT_EQ(Bytes(S().transport.LoginPacket.begin(), S().transport.LoginPacket.end()), sent);
    }

    void ExpectFailure(const std::string& text) {
        EXPECT_FALSE(platform.socket.connected);
        // The failure is shown once as a box, with the "|" prefix, and once as a system line.
        EXPECT_EQ(platform.app.boxes, std::vector<std::string>{"|" + text});
        EXPECT_EQ(Main().Sysmsg[0].lines, std::vector<std::string>{text});
        EXPECT_FALSE(S().transport.StreamToRing);
        EXPECT_FALSE(S().tasks.LoginTask.enabled);
        EXPECT_FALSE(S().tasks.LinkWatchTask.enabled);
        EXPECT_FALSE(S().connection.LoginSent);
        EXPECT_EQ(S().connection.ProxyStep, proxy_step::kIdle);
        EXPECT_FALSE(client->Ended());
        // Nothing will try again: the user is back in the lobby.
        EXPECT_EQ(Main().state, ui::WindowState::Minimized);
        ASSERT_FALSE(platform.lobby.frames.empty());
        // The lobby frame that restores the lobby is the last one sent.
        EXPECT_EQ(platform.lobby.frames.back(), (fake::LobbyFrame{274, 61728, 0, false}));
    }
};

TEST_F(ProxyTest, RequestsAreByteExactWithAndWithoutAuthentication) {
    Start();
    EXPECT_EQ(platform.socket.host, "127.0.0.1");
    EXPECT_EQ(platform.socket.port, 1080);
    // LoginSent is already set while the handshake runs, before any reply.
    EXPECT_TRUE(S().connection.LoginSent);
    EXPECT_EQ(TakeSent(), kGreeting);
    // Method 2 chosen, so the credentials follow.
    Feed({5, 2});
    EXPECT_EQ(TakeSent(), kAuthentication);
    // Authentication status 0 means accepted, so the connect request follows.
    Feed({1, 0});
    EXPECT_EQ(TakeSent(), kConnect);
    Feed(ConnectReplyIPv4());
    ExpectEstablished();

    // A proxy that wants no authentication gets the connect request next.
    Restart();
    Start();
    EXPECT_EQ(TakeSent(), kGreeting);
    // Method 0 chosen: the authentication step is skipped.
    Feed({5, 0});
    EXPECT_EQ(TakeSent(), kConnect);
}

TEST_F(ProxyTest, EverySplitOfEveryReplyIsJudgedOnlyWhenComplete) {
    struct Step {
        const char* name;
        Bytes reply;
        // A non-empty nextRequest means the reply is followed by another request.
        Bytes nextRequest;  // empty: the tunnel is established
    };
    const std::vector<Step> steps = {
        {"greeting wants a password", {5, 2}, kAuthentication},
        {"password accepted", {1, 0}, kConnect},
        {"connect reply, IPv4", ConnectReplyIPv4(), {}},
        {"connect reply, IPv6", ConnectReplyIPv6(), {}},
        {"connect reply, domain", ConnectReplyDomain(), {}},
    };
    // Game bytes that follow the connect reply in the same arrival: one whole packet plus
    // the start of the next must reach the receive ring exactly, wherever the reply was cut.
    Bytes stream(kPacketSize + 5);
    // Multiplying by 7 gives byte values that vary from one position to the next, so bytes that
    // are lost, doubled or shifted show up when the ring is compared.
    for (std::size_t i = 0; i < stream.size(); ++i) stream[i] = static_cast<std::uint8_t>(i * 7);

    for (std::size_t s = 0; s < steps.size(); ++s) {
        const Step& step = steps[s];
        // cut runs from 0 to the full size inclusive, so one case sends the whole reply in the
        // second arrival and another sends it in the first.
        for (std::size_t cut = 0; cut <= step.reply.size(); ++cut) {
            SCOPED_TRACE(std::string(step.name) + ", cut after " + std::to_string(cut));
            Restart();
            Start();
            TakeSent();
            // Replies before this step, whole.
            if (s >= 1) Feed({5, 2}), TakeSent();
            if (s >= 2) Feed({1, 0}), TakeSent();
            Bytes first(step.reply.begin(), step.reply.begin() + static_cast<std::ptrdiff_t>(cut));
            Bytes rest(step.reply.begin() + static_cast<std::ptrdiff_t>(cut), step.reply.end());
            Feed(first);
            if (cut < step.reply.size()) {
                // While any reply byte is missing, no next request goes out and the stream is not
                // handed over.
                EXPECT_TRUE(TakeSent().empty()) << "judged before its bytes arrived";
                EXPECT_FALSE(S().transport.StreamToRing);
            }
            // Game bytes ride only behind the final connect reply, because earlier replies are
            // followed by another request instead.
            if (step.nextRequest.empty()) rest.insert(rest.end(), stream.begin(), stream.end());
            Feed(rest);
            if (!step.nextRequest.empty()) {
                EXPECT_EQ(TakeSent(), step.nextRequest);
                continue;
            }
            ExpectEstablished();
            const ReceivePacketRing& ring = S().transport.ReceiveRing;
            // The ring must hold the game bytes only: 5 from the connect reply's tail would show
            // here as extra bytes.
            ASSERT_EQ(ring.Waiting(), stream.size());
            EXPECT_TRUE(std::equal(stream.begin(), stream.end(), ring.bytes.begin()));
            // Bytes waiting in the ring start the receive task at once.
            EXPECT_TRUE(S().tasks.ReceiveTask.enabled);
        }
    }
}

TEST_F(ProxyTest, ConnectReplyByteByByteLeavesTheRingEmpty) {
    Start();
    Feed({5, 0});
    TakeSent();
    // One arrival per byte. The last byte completes the reply and nothing follows it.
    for (std::uint8_t b : ConnectReplyDomain()) Feed({b});
    ExpectEstablished();
    EXPECT_EQ(S().transport.ReceiveRing.Waiting(), 0u);
    // No game bytes came in, so the receive task stays off.
    EXPECT_FALSE(S().tasks.ReceiveTask.enabled);
}

TEST_F(ProxyTest, RejectedRepliesShowTheirTextAndClose) {
    struct Case {
        const char* name;
        std::vector<Bytes> replies;
        std::string text;
    };
    // Each reply breaks a different rule. Method 255 or a method not offered, version 4,
    // authentication status 1 or authentication version 5, reply code 4, a connect reply of
    // version 4, and address type 9.
    const std::vector<Case> cases = {
        {"no acceptable method", {{5, 255}}, kProxyRequestFailed},
        {"not SOCKS5", {{4, 0}}, kProxyRequestFailed},
        {"method not offered", {{5, 1}}, kProxyRequestFailed},
        {"wrong password", {{5, 2}, {1, 1}}, kProxyUserRejected},
        {"bad authentication version", {{5, 2}, {5, 0}}, kProxyUserRejected},
        {"server unreachable", {{5, 0}, {5, 4, 0, 1}}, kProxyServerUnreachable},
        {"connect reply not SOCKS5", {{5, 0}, {4, 0}}, kProxyServerUnreachable},
        {"unknown address type", {{5, 0}, {5, 0, 0, 9, 1, 2, 3, 4, 5, 6}}, kProxyServerUnreachable},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Restart();
        Start();
        for (const Bytes& r : k.replies) Feed(r);
        ExpectFailure(k.text);
        // A closed handshake ignores anything that still arrives.
        TakeSent();
        // A well-formed IPv4 connect reply, which would complete a live handshake, must draw no
        // request and no second box.
        Feed({5, 0, 0, 1, 1, 2, 3, 4, 5, 6});
        EXPECT_TRUE(TakeSent().empty());
        EXPECT_EQ(platform.app.boxes.size(), 1u);
    }
}

TEST_F(ProxyTest, AServerHostThatIsNotDottedIPv4FailsLikeAnUnreachableServer) {
    // Each host breaks dotted IPv4: a name, too few or too many parts, a value above 255, blanks,
    // an empty part, hex, four digits or a sign.
    for (const char* host : {"localhost", "10.0.0", "10.0.0.256", "1.2.3.4.5", "", "1..2.3",
                             " 10.0.0.7", "10.0.0.7 ", "0x0A.0.0.7", "1000.0.0.7", "10.0.0.-7"}) {
        SCOPED_TRACE(host);
        Restart();
        S().connection.ServerHost = host;
        Start();
        Feed({5, 0});
        const Bytes sent = TakeSent();
        // Only the greeting went out. The bad host is found before the connect request is built.
        ASSERT_EQ(sent.size(), kGreeting.size()) << "no connect request goes out";
        ExpectFailure(kProxyServerUnreachable);
    }
    EXPECT_EQ(ParseDottedIPv4("255.0.9.10"), (std::array<std::uint8_t, 4>{255, 0, 9, 10}));
    // Leading zeros are read as decimal, so "007" is 7.
    EXPECT_EQ(ParseDottedIPv4("007.0.0.1"), (std::array<std::uint8_t, 4>{7, 0, 0, 1}));
}

TEST_F(ProxyTest, CredentialsAreOneBytePerCharacterAndCutAtTheirLengthByte) {
    // Empty credentials still give the version and two zero length bytes.
    EXPECT_EQ(ProxyAuthentication("", ""), (Bytes{1, 0, 0}));
    // A character beyond one byte cannot be sent as itself; the proxy then refuses the user.
    EXPECT_EQ(ProxyAuthentication("é中", "p"), (Bytes{1, 2, 0xE9, '?', 1, 'p'}));
    const Bytes longOne = ProxyAuthentication(std::string(300, 'u'), std::string(256, 'p'));
    // 300 and 256 characters are both cut to 255, giving 1+1+255+1+255 = 513 bytes.
    ASSERT_EQ(longOne.size(), 1u + 1 + 255 + 1 + 255);
    EXPECT_EQ(longOne[1], 255);
    // Index 257 = 1 + 1 + 255 is the password's length byte.
    EXPECT_EQ(longOne[257], 255);
}

TEST_F(ProxyTest, AProxyThatRefusesOrNeverAnswersEndsTheWait) {
    // Refused: the wait ends at once.
    platform.socket.acceptConnect = false;
    platform.socket.refuseConnect = true;
    const std::uint64_t before = platform.clock.now;
    Start();
    // A refusal ends the wait in under 100 ms of fake time.
    EXPECT_LT(platform.clock.now - before, 100u);
    ExpectFailure(kProxyRequestFailed);
    EXPECT_TRUE(TakeSent().empty());

    // Silent: the wait ends at its bound.
    Restart();
    platform.socket.acceptConnect = false;
    const std::uint64_t start = platform.clock.now;
    Start();
    EXPECT_GE(platform.clock.now - start, kProxyConnectTimeoutMs);
    // A silent proxy ends the wait after kProxyConnectTimeoutMs and less than 100 ms later.
    EXPECT_LT(platform.clock.now - start, kProxyConnectTimeoutMs + 100);
    ExpectFailure(kProxyRequestFailed);
}

// Proxies that hang up, say nothing or answer with something no SOCKS5 proxy sends: each
// handshake ends, within the reply time-out, with the text of the step it was at and the user
// back in the lobby.
TEST_F(ProxyTest, HostileProxiesEndWithTheFailureTextAndTheLobby) {
    constexpr unsigned kTimeoutMs = 3000;
    enum class Then { Close, Vanish, Silence };
    struct Case {
        const char* name;
        std::vector<Bytes> replies;
        Then then;
        std::string text;
    };
    // 2000 bytes at the greeting step, far more than any greeting reply holds.
    const Bytes tooLong(2000, 5);
    Bytes grantedThenMore = {5, 0};
    // The greeting is granted, and then 2000 zero bytes arrive at the connect step.
    grantedThenMore.insert(grantedThenMore.end(), 2000, 0);
    const std::vector<Case> cases = {
        {"closing at accept", {}, Then::Close, kProxyRequestFailed},
        {"closing after the greeting reply", {{5, 2}}, Then::Close, kProxyUserRejected},
        {"closing after the authentication reply", {{5, 2}, {1, 0}}, Then::Close,
         kProxyServerUnreachable},
        {"gone without a close event", {{5, 0}}, Then::Vanish, kProxyServerUnreachable},
        {"silent at the greeting", {}, Then::Silence, kProxyRequestFailed},
        {"silent at the authentication", {{5, 2}}, Then::Silence, kProxyUserRejected},
        {"silent at the connect request", {{5, 2}, {1, 0}}, Then::Silence,
         kProxyServerUnreachable},
        {"a reply of 2000 bytes", {tooLong}, Then::Silence, kProxyRequestFailed},
        {"2000 bytes behind a granted greeting", {grantedThenMore}, Then::Silence,
         kProxyServerUnreachable},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Restart();
        // A short reply time-out keeps the silent cases within the polling loop's limit.
        S().connection.PeerReplyTimeoutMs = kTimeoutMs;
        const std::uint64_t start = platform.clock.now;
        Start();
        for (const Bytes& r : k.replies) Feed(r);
        if (k.then == Then::Close) {
            // Drop raises a close event. Vanish only marks the socket closed, with no event.
            platform.socket.Drop();
        } else if (k.then == Then::Vanish) {
            platform.socket.connected = false;
        }
        // At most 100 steps of 50 ms, or 5000 ms, stopping as soon as the handshake is back to
        // idle.
        for (int i = 0; i < 100 && S().connection.ProxyStep != proxy_step::kIdle; ++i) {
            platform.Advance(*client, 50);
        }
        // The end must come within the 3000 ms time-out plus 200 ms of polling slack.
        EXPECT_LE(platform.clock.now - start, kTimeoutMs + 200);
        ExpectFailure(k.text);
        // Nothing goes on afterwards.
        platform.Advance(*client, 30000);
        EXPECT_EQ(platform.app.boxes.size(), 1u);
        EXPECT_FALSE(client->Ended());
    }
}

TEST_F(ProxyTest, BytesOutOfTurnNeverFillTheBuffer) {
    // Idle: nothing was asked, so whatever arrives is dropped rather than kept.
    S().transport.StreamToRing = false;
    // 6000 bytes arrive with no handshake running. Each arrival is dropped, so the buffer never
    // grows.
    for (int i = 0; i < 10; ++i) Feed(Bytes(600, 5));
    EXPECT_FALSE(client->Ended());
    EXPECT_EQ(S().transport.ProxyBuffer.Waiting(), 0u);
}

}  // namespace
}  // namespace pellora
