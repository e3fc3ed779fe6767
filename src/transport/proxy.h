#pragma once
// The SOCKS5 handshake (RFC 1928, user name and password per RFC 1929) that runs before the
// game stream when the lobby names a proxy. The byte-level part is pure: the requests are
// built and the replies judged from bytes alone, so every split of a reply can be tried
// without a socket.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pellora {

class Client;

// ProxyStep values.
namespace proxy_step {
inline constexpr std::uint8_t kIdle = 0;
inline constexpr std::uint8_t kSendGreeting = 1;
inline constexpr std::uint8_t kGreetingSent = 2;
inline constexpr std::uint8_t kSendAuthentication = 3;
inline constexpr std::uint8_t kAuthenticationSent = 4;
inline constexpr std::uint8_t kSendConnect = 5;
inline constexpr std::uint8_t kConnectSent = 6;
}  // namespace proxy_step

inline constexpr const char* kProxyRequestFailed = "请求代理失败！";
inline constexpr const char* kProxyUserRejected = "代理服务器用户验证失败！";
inline constexpr const char* kProxyServerUnreachable = "通过代理连接主站失败！";
inline constexpr const char* kProxyConnected = "连接代理服务器成功！";

// How long StartProxy waits for the TCP connection to the proxy; a proxy that neither
// accepts nor refuses ends like one that refuses the request.
inline constexpr unsigned kProxyConnectTimeoutMs = 10000;

// Version 5, two methods: none and user name/password.
std::array<std::uint8_t, 4> ProxyGreeting();
// 1, ULEN, user, PLEN, password; each character as its one-byte code, each part cut at the
// 255 bytes its length byte can count.
std::vector<std::uint8_t> ProxyAuthentication(std::string_view user, std::string_view password);
// CONNECT to an IPv4 address; none when the host is not a dotted IPv4 address.
std::optional<std::array<std::uint8_t, 10>> ProxyConnectRequest(std::string_view host,
                                                                std::uint16_t port);
// Four decimal numbers 0..255 separated by dots, nothing else.
std::optional<std::array<std::uint8_t, 4>> ParseDottedIPv4(std::string_view host);

struct ProxyJudgement {
    enum class Outcome {
        Wait,         // the reply is not complete yet
        Next,         // send the request of `nextStep`
        Fail,         // show `failure` and close
        Established,  // the tunnel is up; the reply took `consumed` bytes
    };
    Outcome outcome = Outcome::Wait;
    std::uint8_t nextStep = proxy_step::kIdle;
    const char* failure = nullptr;
    std::size_t consumed = 0;
};

// Judges the reply bytes received since the request of `step` went out. A reply is judged
// only when the bytes that decide it have arrived; the connect reply is established only
// once all of it (bound address and port included) is there, so none of it can reach the
// packet stream.
ProxyJudgement JudgeProxyReply(std::uint8_t step, std::span<const std::uint8_t> reply);

// Opens the proxy connection and starts the handshake.
void StartProxy(Client& c);
// Sends the request of the current ProxyStep (1, 3 or 5) and advances it.
void SendProxyStep(Client& c);
// Consumes the proxy's replies waiting in ProxyBuffer.
void ProxyReply(Client& c);

// The handshake cannot go on: the socket is closed before anything is shown, so no further
// reply can arrive while the message waits for the user. During a reconnect the failure is
// one attempt and the next one follows; otherwise the user is handed back to the lobby with
// the failure text.
void ProxyFailed(Client& c, const char* text);
// The failure text for a handshake that ends, unanswered, at `step`.
const char* ProxyStepFailure(std::uint8_t step);
// The proxy's connection is gone before the tunnel was up: the handshake fails with the text
// of the step it was at. False when no handshake was running.
bool ProxyLinkLost(Client& c);
// The handshake has ended without a tunnel; bytes that still arrive are nobody's.
bool HandshakeGaveUp(const Client& c);

}  // namespace pellora
