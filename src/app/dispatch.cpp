/*
 * Turns one received packet into changes of the client's state and windows. The token is taken
 * from each packet but reconnect replies, the packet is checked against the client's tables and
 * dropped when it does not fit, and then echo tracking and deal recording see every fitting packet
 * before the handler for its type runs. After any handler, the turn alert and keyboard focus are
 * updated, so they see the state the packet left.
 */
#include "app/dispatch.h"

#include "chat/chat.h"
#include "client/client.h"
#include "deal/deal.h"
#include "deal/deal_steps.h"
#include "deal/round_trip.h"
#include "deal/turn_alert.h"
#include "hand/keyboard_play.h"
#include "table/packet_check.h"
#include "table/seat_messages.h"
#include "transport/lobby_link.h"
#include "transport/reconnect.h"
#include "ui/web_pane.h"
#include "wire/gbk.h"

namespace pellora {
namespace {

void OnVerificationReply(Client& c, const Packet& p) {
    TableState& s = c.state;
    ui::MainForm& m = c.ui.main;
    // Clears the wait only when it was for this reply, leaving a reconnect wait alone.
    if (s.connection.Awaiting == PeerWait::Verification) s.connection.Awaiting = PeerWait::None;
    m.TimerKeepAlive.SetInterval(5000);
    m.TimerKeepAlive.Enable();
    s.seating.HoldTable21 = false;
    s.seating.DealStarted = false;
    s.seating.TableNoticePending = true;
    s.connection.LoginSent = false;
    // Byte 15 other than 1 is a refused verification; code 2 gets its own message and any other
    // value the general one.
    if (p[15] != 1) {
        PostToLobby(c, kLobbyConnecting);
        m.Sysmsg[0].Clear();
        m.Sysmsg[0].AddItem(p[15] == 2
                                ? "启动游戏失败，请检查您的防火墙，并重新在大厅就座后进入游戏！"
                                : "验证错误，请重新在大厅就座后进入游戏！");
        return;
    }
    s.connection.Verified = true;
    PostToLobby(c, kLobbyConnected);
    s.seating.TimeoutLimit = p[9];
    m.Sysmsg[0].Clear();
    m.Sysmsg[1].Clear();
    m.Sysmsg[0].AddItem("连接服务器成功！");
    // The ad page address is read from the 100 bytes from byte 16; an empty one leaves the web
    // pane alone.
    s.connection.AdPageAddress = SingleByteText(std::span<const std::uint8_t>(p.data() + 16, 100));
    m.Sysmsg[1].AddItem("欢迎进入" + PlatformAddress(c));
    // With the boss key used, the clock reset is 2 instead of the server's byte 11.
    s.clock.ClockReset = s.turn.BossKeyUsed ? 2 : p[11];
    if (!s.connection.AdPageAddress.empty()) NavigateWebPane(c, s.connection.AdPageAddress);
}

void OnReconnectReply(Client& c, const Packet& p) {
    TableState& s = c.state;
    s.connection.Awaiting = PeerWait::None;
    if (p[15] == 1) {
        s.connection.Verified = true;
        s.connection.Reconnected = true;
        // The verification is settled: the lobby may take the client off the table again.
        s.connection.LoginSent = false;
        s.transport.ReconnectPending = false;
        // The link is back: the attempts are over.
        UnloadReconnectDialog(c);
        c.ui.main.Sysmsg[0].Clear();
        c.ui.main.Sysmsg[1].Clear();
        c.ui.main.Sysmsg[0].AddItem("正在重连服务器，请等待...！");
        return;
    }
    // Any reply other than 1 shows a message, hands the user back to the lobby and ends the
    // program.
    c.ports.app->MessageBox("重连服务器失败，退出后请重新入座！", "");
    RestoreLobby(c);
    c.EndProgram();
}

}  // namespace

void DispatchPacket(Client& c, const Packet& p) {
    const auto type = static_cast<PacketType>(TypeOf(p));
    if (type != PacketType::ReconnectReply) {
        // Every packet but a reconnect reply updates the stored token, whatever its type.
        c.state.transport.ServerToken = {p[offset::kToken], p[offset::kToken + 1]};
    }
    if (!PacketFitsTables(c.state, p)) {
        WriteLog(c.ports, "packet of type " + std::to_string(TypeOf(p)) +
                              " dropped: a value in it does not fit the client's tables");
        return;
    }
    // These two run for every fitting packet, before the handler for its type.
    NotePlayEcho(c, p);
    RecordDealPacket(c, p);
    switch (type) {
        case PacketType::Deal:
            HandleDeal(c, p);
            break;
        case PacketType::Play:
            HandlePlay(c, p);
            break;
        case PacketType::Settlement:
            HandleSettlement(c, p);
            break;
        case PacketType::Seat:
            OnTableNotice(c, p);
            break;
        case PacketType::Login:
            OnVerificationReply(c, p);
            break;
        case PacketType::Chat:
            OnChatMessage(c, p);
            break;
        case PacketType::PlayerInfo:
            OnPlayerInfo(c, p);
            break;
        case PacketType::PlayerLeft:
            OnPlayerLeft(c, p);
            break;
        case PacketType::TableClosedText:
            OnTableClosedText(c, p);
            break;
        case PacketType::ReadyState:
            OnReadyState(c, p);
            break;
        case PacketType::ReconnectReply:
            OnReconnectReply(c, p);
            break;
        default:
            break;
    }
    AlertOnNewTurn(c);
    PlaceKeyFocus(c);
}

}  // namespace pellora
