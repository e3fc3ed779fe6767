#pragma once
// Every wait for the peer's answer has a deadline: the proxy's replies, the server's
// verification and its answer to a reconnect request. A peer that accepts a connection and
// then says nothing must not keep the client waiting for good.

#include <cstdint>
#include <optional>

#include "client/table_state.h"

namespace pellora {

class Client;

// Starts waiting for `what`, for the client's reply time-out from now.
void AwaitPeer(Client& c, PeerWait what);

// Milliseconds until the current wait fails (0: due now); none while nothing is awaited.
std::optional<std::uint64_t> PeerWaitLeftMs(const Client& c);

// Run by the pump: a wait past its deadline fails as what it waited for says. The proxy's
// silence is a failed handshake, the server's silence at the login hands the user back to
// the lobby, and its silence after a reconnect request makes that attempt a failed one.
void CheckPeerWait(Client& c);

// The first packet of a new connection, sent directly on the socket: the reconnect request
// after SendReconnect, otherwise the login request; then the wait for the server's answer.
void SendOpeningRequest(Client& c);

inline constexpr const char* kServerSilentText =
    "服务器没有响应，请重新在大厅就座后进入游戏！";
inline constexpr const char* kReconnectSilentText = "服务器没有回应重连请求";

}  // namespace pellora
