/*
 * Keeps one deadline for whichever reply the client is waiting on. AwaitPeer sets the kind and a
 * deadline from the clock's tick count, and PeerWaitLeftMs reports what remains. CheckPeerWait,
 * run by the pump, clears an expired wait and fails it according to its kind. SendOpeningRequest
 * starts the login or reconnect wait.
 */
#include "transport/peer_wait.h"

#include "client/client.h"
#include "transport/lobby_link.h"
#include "transport/proxy.h"
#include "transport/reconnect.h"

namespace pellora {

void AwaitPeer(Client& c, PeerWait what) {
    ConnectionState& k = c.state.connection;
    k.Awaiting = what;
    // A new wait replaces any earlier one. For example, at tick 10000 with a 3000 ms time-out the
    // deadline is 13000.
    k.AwaitDeadline = c.ports.clock->TickCount() + k.PeerReplyTimeoutMs;
}

std::optional<std::uint64_t> PeerWaitLeftMs(const Client& c) {
    const ConnectionState& k = c.state.connection;
    if (k.Awaiting == PeerWait::None) return std::nullopt;
    const std::uint64_t now = c.ports.clock->TickCount();
    // Clamped to 0 past the deadline, so the unsigned subtraction cannot wrap.
    return k.AwaitDeadline > now ? k.AwaitDeadline - now : 0;
}

void CheckPeerWait(Client& c) {
    TableState& s = c.state;
    ConnectionState& k = s.connection;
    if (k.Awaiting == PeerWait::None || c.ports.clock->TickCount() < k.AwaitDeadline) return;
    const PeerWait what = k.Awaiting;
    // Cleared before the handler runs, so a wait that the handler starts is not wiped afterwards.
    k.Awaiting = PeerWait::None;
    c.MarkWindowsChanged();
    switch (what) {
        case PeerWait::ProxyReply:
            WriteLog(c.ports, "the proxy did not answer in time");
            ProxyFailed(c, ProxyStepFailure(k.ProxyStep));
            break;
        case PeerWait::Verification:
            WriteLog(c.ports, "the server did not answer the login in time");
            ReturnToLobby(c);
            c.ui.main.Sysmsg[0].Clear();
            c.ui.main.Sysmsg[0].AddItem(kServerSilentText);
            c.ports.app->MessageBox(kServerSilentText, "");
            break;
        case PeerWait::ReconnectReply:
            // The attempt has failed; the reconnect dialog's count sends the next one.
            WriteLog(c.ports, "the server did not answer the reconnect request in time");
            s.tasks.LinkWatchTask.Stop();
            c.ports.socket->Close();
            c.ui.main.Sysmsg[0].AddItem(kReconnectSilentText);
            if (!ReconnectInProgress(c)) ResumeReconnect(c);
            break;
        case PeerWait::None:
            break;
    }
}

void SendOpeningRequest(Client& c) {
    TransportState& t = c.state.transport;
    if (t.ReconnectPending) {
        c.ports.socket->Send(t.ReconnectPacket);
        AwaitPeer(c, PeerWait::ReconnectReply);
    } else {
        c.ports.socket->Send(t.LoginPacket);
        AwaitPeer(c, PeerWait::Verification);
    }
}

}  // namespace pellora
