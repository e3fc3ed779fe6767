#include "transport/reconnect.h"

#include <string>

#include "client/client.h"
#include "client/resources.h"
#include "transport/exit_dialogs.h"
#include "transport/lobby_link.h"
#include "transport/proxy.h"
#include "transport/rings.h"

namespace pellora {
namespace {

constexpr std::size_t kTokenOffset = 260;
constexpr std::size_t kDealIdOffset = 268;
constexpr int kProxyDirect = 0;
constexpr int kProxySocks5 = 5;

void ShowSeconds(Client& c) {
    c.ui.frmReconnect.lbTime.caption =
        std::to_string(c.state.connection.ReconnectSeconds) + " 秒后自动重连";
}

// The countdown is over (or the user did not wait for it): the attempts start.
void StartAttempts(Client& c) {
    ui::ReconnectForm& f = c.ui.frmReconnect;
    f.TimerReconnect.Disable();
    c.state.connection.ReconnectSeconds = 0;
    ShowSeconds(c);
    f.TimerCount.Enable();
    f.Hide();
}

bool AttemptUnderWay(const Client& c) {
    const TableState& s = c.state;
    if (!c.ports.socket->IsConnected()) return false;
    return s.connection.ProxyStep != proxy_step::kIdle || s.tasks.LoginTask.enabled ||
           s.connection.Awaiting == PeerWait::ReconnectReply;
}

void GiveUp(Client& c) {
    ReturnToLobby(c);
    c.ui.frmReconnect.TimerCount.Disable();
    c.ui.frmOtherExit.Label1.caption = kNetworkDownNotice;
    ShowOtherExit(c);
}

}  // namespace

std::string ReconnectingLine(int attempt, int secondsToNext) {
    if (attempt < 1) return kReconnectingLine;
    const std::string line =
        std::string(kReconnectingLine) + "（第" + std::to_string(attempt) + "次，";
    if (attempt > kMaxReconnectAttempts) return line + "最后一次）";
    return line + std::to_string(secondsToNext) + "秒后再试）";
}

void LoadReconnectDialog(Client& c) {
    ui::ReconnectForm& f = c.ui.frmReconnect;
    const auto& pictures = c.state.pictures.DialogPictures;
    LoadResourcePicture(c, pictures[static_cast<int>(DialogPicture::OkNormal)], f.pbReconnect);
    LoadResourcePicture(c, pictures[static_cast<int>(DialogPicture::CancelNormal)], f.pbCancel);
    f.pbReconnect.width = f.pbCancel.width = 65;
    f.pbReconnect.height = f.pbCancel.height = 30;
    f.loaded = true;
    c.state.connection.ReconnectAttempts = 0;
    c.state.connection.ReconnectSeconds = 0;
    ShowSeconds(c);
    f.TimerReconnect.Enable();
    f.TimerCount.Disable();
    // The attempts run unseen; the table says what is going on until the first one starts.
    c.ui.main.Sysmsg[0].Clear();
    c.ui.main.Sysmsg[0].AddItem(kReconnectingLine);
}

void UnloadReconnectDialog(Client& c) {
    ui::ReconnectForm& f = c.ui.frmReconnect;
    f.loaded = false;
    f.Hide();
    f.TimerReconnect.Disable();
    f.TimerCount.Disable();
}

bool ReconnectInProgress(const Client& c) {
    return c.ui.frmReconnect.loaded;
}

void ResumeReconnect(Client& c) {
    ui::ReconnectForm& f = c.ui.frmReconnect;
    f.loaded = true;
    f.TimerCount.Enable();
}

void TimerReconnect_Timer(Client& c) {
    std::int16_t& seconds = c.state.connection.ReconnectSeconds;
    seconds = static_cast<std::int16_t>(seconds - 1);
    ShowSeconds(c);
    if (seconds < 1) StartAttempts(c);
}

void pbReconnect_Click(Client& c) {
    StartAttempts(c);
}

void frmReconnect_pbCancel_Click(Client& c) {
    if (!c.ports.socket->IsConnected()) ReturnToLobby(c);
    UnloadReconnectDialog(c);
}

void TimerCount_Timer(Client& c) {
    TableState& s = c.state;
    ui::Timer& timer = c.ui.frmReconnect.TimerCount;
    // The link is back only once the reconnect request has gone out on it and the server has
    // answered; until then the attempt under way is bounded by its own waits (the connect,
    // the proxy's replies, the server's answer) and the count leaves it alone.
    if (AttemptUnderWay(c)) return;
    if (s.connection.ProxyStep != proxy_step::kIdle) ProxyLinkLost(c);
    if (s.connection.ReconnectAttempts > kMaxReconnectAttempts) {
        GiveUp(c);
        return;
    }
    if (!s.seating.InDeal) {
        // The deal ended while the link was down (its last packets were still waiting): there
        // is nothing to go back to, and the user is handed back to the lobby.
        ReturnToLobby(c);
        return;
    }
    s.connection.ReconnectAttempts = static_cast<std::int16_t>(s.connection.ReconnectAttempts + 1);
    // An attempt through the proxy waits for the proxy while events run; the timer must not
    // start another attempt inside this one. Its next period starts when this one is over.
    timer.Disable();
    SendReconnect(c);
    if (ReconnectInProgress(c)) timer.Enable();
}

void SendReconnect(Client& c) {
    TableState& s = c.state;
    ui::MainForm& m = c.ui.main;
    m.Sysmsg[0].Clear();
    m.Sysmsg[1].Clear();
    m.Sysmsg[0].AddItem(ReconnectingLine(s.connection.ReconnectAttempts,
                                         c.ui.frmReconnect.TimerCount.interval / 1000));
    // The login request stays as it is: the lobby's "connect again" sends it later.
    Packet p = s.transport.LoginPacket;
    p[offset::kType] = static_cast<std::uint8_t>(PacketType::Reconnect);
    p[kTokenOffset] = s.transport.ServerToken[0];
    p[kTokenOffset + 1] = s.transport.ServerToken[1];
    WriteU32(p, kDealIdOffset, s.deal.DealId);
    s.transport.ReconnectPacket = p;
    s.transport.ReconnectPending = true;
    s.transport.StreamToRing = true;
    c.ports.socket->Close();
    s.connection.Awaiting = PeerWait::None;
    StartConnectionStream(s.transport);
    if (s.connection.ProxyKind == kProxyDirect) {
        c.ports.socket->Connect(s.connection.ServerHost, s.connection.ServerPort);
        s.tasks.LoginTask.Start();
    } else if (s.connection.ProxyKind == kProxySocks5) {
        s.tasks.LoginTask.enabled = false;
        StartProxy(c);
    }
}

}  // namespace pellora
