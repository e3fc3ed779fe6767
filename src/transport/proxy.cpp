/*
 * Runs a SOCKS5 handshake with a proxy before the game stream starts. StartProxy connects and
 * sends the greeting. ProxyReply judges the bytes in ProxyBuffer with JudgeProxyReply, then waits
 * for more, sends the next request through SendProxyStep, fails through ProxyFailed, or hands the
 * tunnel to the packet stream. ProxyStep names the outstanding request, and StreamToRing stays
 * false until the tunnel is up. Each request starts a ProxyReply wait, so a silent proxy fails at
 * its deadline.
 */
#include "transport/proxy.h"

#include <string.h>

#include <algorithm>

#include "client/client.h"
#include "client/wait.h"
#include "transport/lobby_link.h"
#include "transport/peer_wait.h"
#include "transport/rings.h"
#include "wire/gbk.h"

namespace pellora {
namespace {

constexpr std::uint8_t kSocksVersion = 5;
constexpr std::uint8_t kMethodNone = 0;
constexpr std::uint8_t kMethodPassword = 2;
constexpr std::uint8_t kPasswordVersion = 1;
constexpr std::uint8_t kCommandConnect = 1;
constexpr std::uint8_t kAddressIPv4 = 1;
constexpr std::uint8_t kAddressDomain = 3;
constexpr std::uint8_t kAddressIPv6 = 4;
constexpr std::size_t kMaxCredentialBytes = 255;

// Version, status/method: the two bytes every reply starts with.
constexpr std::size_t kReplyHead = 2;
// Version, status, reserved, address type: what the connect reply's length depends on.
constexpr std::size_t kConnectHead = 4;

// Writes a length byte, then at most 255 bytes of the single-byte encoding. A 300-byte password is
// cut to 255 with length byte 255, and empty text gives a lone 0. The temporary copy is wiped
// afterwards.
void AppendCredential(std::vector<std::uint8_t>& out, std::string_view text) {
    std::vector<std::uint8_t> bytes = SingleByteBytes(text);
    const std::size_t n = std::min(bytes.size(), kMaxCredentialBytes);
    out.push_back(static_cast<std::uint8_t>(n));
    out.insert(out.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    if (!bytes.empty()) explicit_bzero(bytes.data(), bytes.size());
}

ProxyJudgement Fail(const char* text, std::size_t consumed) {
    return {ProxyJudgement::Outcome::Fail, proxy_step::kIdle, text, consumed};
}

ProxyJudgement Next(std::uint8_t step) {
    return {ProxyJudgement::Outcome::Next, step, nullptr, kReplyHead};
}

// A consumed count of 0 keeps the bytes for the next look; a nonzero count tells ProxyReply to
// drop that many.
ProxyJudgement Wait(std::size_t consumed = 0) {
    return {ProxyJudgement::Outcome::Wait, proxy_step::kIdle, nullptr, consumed};
}

// Waits for the whole connect reply, whose length depends on the address type at byte 3. IPv4
// gives 4 + 4 + 2 = 10 bytes and IPv6 gives 4 + 16 + 2 = 22. A domain whose length byte reads 11
// gives 4 + 1 + 11 + 2 = 18. A wrong version or a non-zero status fails as soon as two bytes are
// in.
ProxyJudgement JudgeConnectReply(std::span<const std::uint8_t> r) {
    if (r.size() < kReplyHead) return Wait();
    if (r[0] != kSocksVersion || r[1] != 0) return Fail(kProxyServerUnreachable, r.size());
    if (r.size() < kConnectHead) return Wait();
    std::size_t length = 0;
    switch (r[3]) {
        case kAddressIPv4:
            length = kConnectHead + 4 + 2;
            break;
        case kAddressIPv6:
            length = kConnectHead + 16 + 2;
            break;
        case kAddressDomain:
            if (r.size() < kConnectHead + 1) return Wait();
            length = kConnectHead + 1 + r[4] + 2;
            break;
        default:
            // Without a known address type the reply's end, and so the stream's start,
            // cannot be found.
            return Fail(kProxyServerUnreachable, r.size());
    }
    if (r.size() < length) return Wait();
    // Consuming exactly the reply leaves any following bytes for the game stream.
    return {ProxyJudgement::Outcome::Established, proxy_step::kIdle, nullptr, length};
}

bool Reconnecting(const Client& c) {
    return c.ui.frmReconnect.loaded;
}

// Drops the reply, leaves the handshake and starts the stream. It then tells the lobby and sends
// the login or reconnect request through the tunnel.
void TunnelEstablished(Client& c, std::size_t consumed) {
    TableState& s = c.state;
    TransportState& t = s.transport;
    for (std::size_t i = 0; i < consumed; ++i) t.ProxyBuffer.Pop();
    s.connection.ProxyStep = proxy_step::kIdle;
    s.connection.Awaiting = PeerWait::None;
    t.StreamToRing = true;
    StartConnectionStream(t);
    // Whatever came through the tunnel behind the reply belongs to the packet stream.
    if (t.ProxyBuffer.Waiting() > 0) {
        while (t.ProxyBuffer.Waiting() > 0) StoreReceivedByte(c, t.ProxyBuffer.Pop());
        // The receive task starts only when leftover bytes were stored and it is not already
        // running.
        if (!s.tasks.ReceiveTask.enabled) s.tasks.ReceiveTask.Start();
    }
    PostToLobby(c, kLobbyConnected);
    c.ui.main.Sysmsg[0].Clear();
    c.ui.main.Sysmsg[0].AddItem(kProxyConnected);
    SendOpeningRequest(c);
    c.ui.main.TimerBong.Enable();
}

}  // namespace

// Whatever step failed, the handshake, login and wait state are cleared and the socket is closed.
void ProxyFailed(Client& c, const char* text) {
    TableState& s = c.state;
    s.connection.ProxyStep = proxy_step::kIdle;
    s.connection.LoginSent = false;
    s.connection.Awaiting = PeerWait::None;
    s.tasks.LinkWatchTask.Stop();
    c.ports.socket->Close();
    ui::ListBox& line = c.ui.main.Sysmsg[0];
    if (Reconnecting(c)) {
        // The next attempt follows by itself; a box for each one would pile up.
        line.AddItem(text);
        return;
    }
    // Nothing will try again: the user goes back to the lobby, told why.
    ReturnToLobby(c);
    line.Clear();
    line.AddItem(text);
    c.ports.app->MessageBox(text, "");
}

// After the authentication request the user was rejected, and after the connect request the server
// is unreachable. At any other step the request itself failed.
const char* ProxyStepFailure(std::uint8_t step) {
    switch (step) {
        case proxy_step::kAuthenticationSent:
            return kProxyUserRejected;
        case proxy_step::kConnectSent:
            return kProxyServerUnreachable;
        default:
            return kProxyRequestFailed;
    }
}

// Returns false and handles nothing once the stream runs or no step is outstanding; only a drop in
// the middle of the handshake is failed here.
bool ProxyLinkLost(Client& c) {
    const TableState& s = c.state;
    if (s.transport.StreamToRing || s.connection.ProxyStep == proxy_step::kIdle) return false;
    WriteLog(c.ports, "the proxy closed the connection during the handshake");
    ProxyFailed(c, ProxyStepFailure(s.connection.ProxyStep));
    return true;
}

// True when neither the stream nor a handshake step is running, as after ProxyFailed.
bool HandshakeGaveUp(const Client& c) {
    return !c.state.transport.StreamToRing && c.state.connection.ProxyStep == proxy_step::kIdle;
}

// Offers two methods, none and username/password; the proxy chooses one in its reply.
std::array<std::uint8_t, 4> ProxyGreeting() {
    return {kSocksVersion, 2, kMethodNone, kMethodPassword};
}

// A version byte, then the user and the password, each behind its length byte; the reserve fits
// both at their 255-byte limit.
std::vector<std::uint8_t> ProxyAuthentication(std::string_view user, std::string_view password) {
    std::vector<std::uint8_t> out;
    out.reserve(3 + 2 * kMaxCredentialBytes);
    out.push_back(kPasswordVersion);
    AppendCredential(out, user);
    AppendCredential(out, password);
    return out;
}

// Accepts only four dot-separated parts of one to three digits each, each part at most 255. A part
// above 255, an empty part, only three parts or a trailing dot each give no value.
std::optional<std::array<std::uint8_t, 4>> ParseDottedIPv4(std::string_view host) {
    std::array<std::uint8_t, 4> parts{};
    std::size_t part = 0;
    std::size_t digits = 0;
    unsigned value = 0;
    for (char ch : host) {
        if (ch >= '0' && ch <= '9') {
            if (++digits > 3) return std::nullopt;
            value = value * 10 + static_cast<unsigned>(ch - '0');
        } else if (ch == '.' && digits > 0 && part < 3) {
            if (value > 255) return std::nullopt;
            parts[part++] = static_cast<std::uint8_t>(value);
            digits = 0;
            value = 0;
        } else {
            return std::nullopt;
        }
    }
    if (part != 3 || digits == 0 || value > 255) return std::nullopt;
    parts[3] = static_cast<std::uint8_t>(value);
    return parts;
}

// Version, connect, reserved 0, IPv4 type, the four address bytes, then the port high byte first:
// port 8080 ends with 0x1F, 0x90.
std::optional<std::array<std::uint8_t, 10>> ProxyConnectRequest(std::string_view host,
                                                                std::uint16_t port) {
    const auto address = ParseDottedIPv4(host);
    if (!address) return std::nullopt;
    return std::array<std::uint8_t, 10>{kSocksVersion,
                                        kCommandConnect,
                                        0,
                                        kAddressIPv4,
                                        (*address)[0],
                                        (*address)[1],
                                        (*address)[2],
                                        (*address)[3],
                                        static_cast<std::uint8_t>(port >> 8),
                                        static_cast<std::uint8_t>(port & 0xFF)};
}

// The greeting reply must pick method 2, which leads to authentication, or method 0, which goes
// straight to connect. The authentication reply must be version 1 with status 0.
ProxyJudgement JudgeProxyReply(std::uint8_t step, std::span<const std::uint8_t> r) {
    switch (step) {
        case proxy_step::kGreetingSent:
            if (r.size() < kReplyHead) return Wait();
            if (r[0] == kSocksVersion && r[1] == kMethodPassword) {
                return Next(proxy_step::kSendAuthentication);
            }
            if (r[0] == kSocksVersion && r[1] == kMethodNone) return Next(proxy_step::kSendConnect);
            return Fail(kProxyRequestFailed, r.size());
        case proxy_step::kAuthenticationSent:
            if (r.size() < kReplyHead) return Wait();
            if (r[0] == kPasswordVersion && r[1] == 0) return Next(proxy_step::kSendConnect);
            return Fail(kProxyUserRejected, r.size());
        case proxy_step::kConnectSent:
            return JudgeConnectReply(r);
        default:
            // Nothing was asked: bytes out of turn are dropped, not kept until they fill the
            // buffer.
            return Wait(r.size());
    }
}

void StartProxy(Client& c) {
    TableState& s = c.state;
    s.transport.StreamToRing = false;
    s.connection.ProxyStep = proxy_step::kIdle;
    s.connection.Awaiting = PeerWait::None;
    s.transport.ProxyBuffer.Reset();
    c.ports.socket->Connect(s.connection.ProxyHost, s.connection.ProxyPort);
    // A refused or unreachable proxy ends the wait at once, one that never answers at the
    // time-out; both are the proxy failing the request.
    const bool connected = WaitUntil(
        c, [&] { return c.ports.socket->IsConnected() || c.ports.socket->ConnectFailed(); },
        kProxyConnectTimeoutMs);
    if (!connected || !c.ports.socket->IsConnected()) {
        ProxyFailed(c, kProxyRequestFailed);
        return;
    }
    // The pump bounds every wait for the proxy's replies and watches the link.
    c.ui.main.TimerBong.Enable();
    // LoginSent makes ClientWndProc report a login awaiting verification to the lobby while the
    // handshake runs.
    s.connection.LoginSent = true;
    // Reset again so that nothing which arrived during the connect is judged as a reply.
    s.transport.ProxyBuffer.Reset();
    s.connection.ProxyStep = proxy_step::kSendGreeting;
    SendProxyStep(c);
    if (s.connection.ProxyStep == proxy_step::kGreetingSent) s.tasks.LinkWatchTask.Start();
}

// Builds the request for a kSend step and moves the step to its kSent value; other steps send
// nothing. The buffer is reset first, so each reply is judged from its first byte.
void SendProxyStep(Client& c) {
    TableState& s = c.state;
    std::uint8_t& step = s.connection.ProxyStep;
    std::vector<std::uint8_t> request;
    switch (step) {
        case proxy_step::kSendGreeting: {
            const auto greeting = ProxyGreeting();
            request.assign(greeting.begin(), greeting.end());
            step = proxy_step::kGreetingSent;
            break;
        }
        case proxy_step::kSendAuthentication:
            request = ProxyAuthentication(s.connection.ProxyUser, s.connection.ProxyPassword);
            step = proxy_step::kAuthenticationSent;
            break;
        case proxy_step::kSendConnect: {
            const auto connect =
                ProxyConnectRequest(s.connection.ServerHost, s.connection.ServerPort);
            if (!connect) {
                // Only an IPv4 address can be asked for; any other host fails as the proxy
                // failing to reach it would.
                ProxyFailed(c, kProxyServerUnreachable);
                return;
            }
            request.assign(connect->begin(), connect->end());
            step = proxy_step::kConnectSent;
            break;
        }
        default:
            return;
    }
    s.transport.ProxyBuffer.Reset();
    c.ports.socket->Send(request);
    AwaitPeer(c, PeerWait::ProxyReply);
    // The password is in the authentication request; it leaves no copy behind.
    if (!request.empty()) explicit_bzero(request.data(), request.size());
}

void ProxyReply(Client& c) {
    TableState& s = c.state;
    ProxyRing& buffer = s.transport.ProxyBuffer;
    // Copies the waiting bytes in read order without popping them, so on Wait they stay for the
    // next call with more data.
    std::array<std::uint8_t, kProxyBufferSize> bytes;
    const std::size_t n = buffer.Waiting();
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = buffer.bytes[(buffer.readIndex + i) % buffer.kSize];
    const ProxyJudgement j =
        JudgeProxyReply(s.connection.ProxyStep, std::span<const std::uint8_t>(bytes.data(), n));
    switch (j.outcome) {
        case ProxyJudgement::Outcome::Wait:
            // Only Wait pops here; Established pops the reply inside TunnelEstablished, and Fail
            // resets the buffer.
            for (std::size_t i = 0; i < j.consumed; ++i) buffer.Pop();
            break;
        case ProxyJudgement::Outcome::Next:
            s.connection.ProxyStep = j.nextStep;
            SendProxyStep(c);
            break;
        case ProxyJudgement::Outcome::Fail:
            buffer.Reset();
            ProxyFailed(c, j.failure);
            break;
        case ProxyJudgement::Outcome::Established:
            TunnelEstablished(c, j.consumed);
            break;
    }
}

}  // namespace pellora
