/*
 * Links the client to the lobby window, found by its title, and takes the client off a table.
 * ClientWndProc answers each lobby number from the client's state. When leaving, it runs
 * LeaveIfConnected and then FullReset; a connect request runs Reconnect. LeaveTable gives up the
 * seat and stops the timers and the seat-change animation. FullReset clears the connection, the
 * rings and every seat's widgets for the next table.
 */
#include "transport/lobby_link.h"

#include <algorithm>

#include "client/client.h"
#include "client/files.h"
#include "client/resources.h"
#include "client/wait.h"
#include "transport/proxy.h"
#include "transport/reconnect.h"
#include "transport/rings.h"

namespace pellora {
namespace {

// An empty title counts as blank too, since all_of is true on an empty range.
bool IsBlank(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char ch) { return ch == ' '; });
}

void ShowReadyButton(Client& c, bool pressed) {
    c.state.seating.ButtonFlags[Index(TableButton::Start)] = pressed;
    LoadResourcePicture(c, ButtonPicture(c.state.pictures, ButtonPair::Start),
                        c.ui.main.AnNiu[Index(TableButton::Start)]);
}

// ProxyKind picks the route. With 0 the socket is closed and reconnected directly and the login
// task starts. With 5 the connection goes to StartProxy, which sets StreamToRing back to false for
// its handshake. Any other value only resets the ready button and hides the timer images.
void Reconnect(Client& c) {
    TableState& s = c.state;
    s.transport.StreamToRing = true;
    // A fresh login, whatever a reconnect left behind.
    s.transport.ReconnectPending = false;
    s.connection.Awaiting = PeerWait::None;
    if (s.connection.ProxyKind == 0) {
        c.ports.socket->Close();
        StartConnectionStream(s.transport);
        c.ports.socket->Connect(s.connection.ServerHost, s.connection.ServerPort);
        c.ui.main.TimerBong.Enable();
        s.tasks.LoginTask.Start();
    } else if (s.connection.ProxyKind == 5) {
        s.tasks.LoginTask.enabled = false;
        StartProxy(c);
    }
    ShowReadyButton(c, false);
    c.ui.main.Time_Img.visible = false;
    c.ui.main.Number.visible = false;
}

void LeaveIfConnected(Client& c) {
    if (c.ports.socket->IsConnected()) {
        c.state.tasks.LinkWatchTask.Stop();
        LeaveTable(c);
    }
}

}  // namespace

bool LobbyWindowExists(Client& c) {
    return c.ports.lobby->Exists(c.state.connection.LobbyTitle);
}

void PostToLobby(Client& c, std::uint32_t message) {
    if (LobbyWindowExists(c)) c.ports.lobby->Post(c.state.connection.LobbyTitle, message, 0, 0);
}

// Does nothing for a blank title; otherwise a lobby window that cannot be found ends the program
// before the restore command is sent.
void RestoreLobby(Client& c) {
    const std::string& title = c.state.connection.LobbyTitle;
    if (IsBlank(title)) return;
    if (!LobbyWindowExists(c)) c.EndProgram();
    c.ports.lobby->Send(title, kSysCommand, kScRestore, 0);
}

void MinimizeLobby(Client& c) {
    if (!LobbyWindowExists(c)) c.EndProgram();
    c.ports.lobby->Send(c.state.connection.LobbyTitle, kSysCommand, kScMinimize, 0);
}

// Each number is both the lobby's question and a possible answer. For example, kLobbyConnected
// answers kLobbyAwaitingVerification when LoginSent is true and kLobbyInDeal when InDeal is true.
// Otherwise the client leaves, resets and answers kLobbyLeft. Other numbers are ignored.
void ClientWndProc(Client& c, std::uint32_t message) {
    const TableState& s = c.state;
    switch (message) {
        case kLobbyInDeal:
            PostToLobby(c, s.seating.InDeal ? kLobbyInDeal : kLobbyLeft);
            break;
        case kLobbyConnected:
            if (s.connection.LoginSent) {
                PostToLobby(c, kLobbyAwaitingVerification);
            } else if (s.seating.InDeal) {
                PostToLobby(c, kLobbyInDeal);
            } else {
                LeaveIfConnected(c);
                FullReset(c);
                PostToLobby(c, kLobbyLeft);
            }
            break;
        case kLobbyLeft:
            LeaveIfConnected(c);
            FullReset(c);
            break;
        case kLobbyConnecting:
            Reconnect(c);
            break;
        default:
            break;
    }
}

// The seat packet carries the first seat's mask at byte 6 and 0 at byte 15, and it is sent only on
// a live socket. The wait after it is 800 ms after a reconnect and 400 ms otherwise, and it runs
// even when nothing was sent.
void LeaveTable(Client& c) {
    TableState& s = c.state;
    Packet p = MakePacket(PacketType::Seat);
    p[6] = s.seats[0].seatMask;
    p[15] = 0;
    s.tasks.Reset();
    c.ui.main.TimerBong.Disable();
    c.ui.main.TimerKeepAlive.Disable();
    if (c.ports.socket->IsConnected()) c.ports.socket->Send(p);
    WaitMilliseconds(c, s.connection.Reconnected ? 800 : 400);
    c.ui.main.LblShuffle.visible = false;
    c.ui.main.ImgShuffle.visible = false;
    c.ui.main.TimerShuffle.Disable();
    // With both flags cleared, StartSeatChangeIfPending cannot restart the animation after the
    // leave.
    s.seating.SeatChangePending = false;
    s.seating.SeatChangeRunning = false;
}

// Returns the client to its state before any table: the Start flag is set, the counters are zero,
// the keep-alive is back to 5000 ms, the rings are emptied, and waits and reconnects are dropped.
// The socket is closed and awaited before the seats are cleared.
void FullReset(Client& c) {
    TableState& s = c.state;
    ui::MainForm& m = c.ui.main;
    s.seating.InDeal = false;
    s.seating.ButtonFlags[Index(TableButton::Start)] = true;
    s.tasks.Reset();
    m.TimerBong.Disable();
    m.TimerKeepAlive.Disable();
    m.TimerKeepAlive.SetInterval(5000);
    s.seating.HoldTable21 = false;
    m.Sysmsg[0].Clear();
    m.Sysmsg[1].Clear();
    c.ports.socket->Close();
    s.connection.LoginSent = false;
    // Bounded: a socket that never reports the close must not hang the client.
    WaitUntil(
        c, [&] { return !c.ports.socket->IsConnected(); }, kCloseWaitTimeoutMs);
    for (int p = 0; p < kPositions; ++p) {
        m.Tou[p].picture = ui::kNoPicture;
        m.Nid[p].caption.clear();
        m.Cash[p].caption.clear();
        m.Level[p].caption.clear();
        s.seats[p].name.clear();
        s.seats[p].seatMask = 0;
        s.players[p] = PlayerInfo{};
        c.ui.Hero.Tou[p].picture = ui::kNoPicture;
        c.ui.Hero.ID[p].caption.clear();
        c.ui.Hero.Num.Clear();
        c.ui.Hero.Grade[p].Clear();
        c.ui.Score.Tou[p].picture = ui::kNoPicture;
        c.ui.Score.ID[p].caption.clear();
        c.ui.Score.State[p].Clear();
        c.ui.Score.State[p + 4].Clear();
        s.deal.HeroTotals[p] = 0;
        c.ui.Hero.sunScore[p].visible = false;
        m.Speak[p].visible = false;
        m.OK[p].visible = false;
    }
    c.ui.Score.Hide();
    if (const std::string stats = StatisticsFilePath(c);
        !stats.empty() && c.ports.files->Exists(stats)) {
        c.ports.files->Remove(stats);
    }
    c.ui.Talk.Text1.Clear();
    s.transport.SendRing.Reset();
    s.transport.ReceiveRing.Reset();
    s.transport.EarlierConnectionPackets = 0;
    s.transport.DiscardIncoming = 0;
    s.transport.DropNoticeShown = false;
    s.transport.ReconnectPending = false;
    s.connection.Awaiting = PeerWait::None;
    s.seating.SeatedPlayers = 0;
    s.seating.InDeal = false;
    s.turn.IdleActions = 0;
    s.turn.BossKeyHidden = false;
    c.ui.frmOtherExit.Hide();
    c.ui.frmExit.Hide();
    // A reset client has no link to win back: the reconnect attempts end with it.
    UnloadReconnectDialog(c);
    s.seating.DealNumber = 0;
    LoadResourcePicture(c, ButtonPicture(s.pictures, ButtonPair::Start),
                        m.AnNiu[Index(TableButton::Start)]);
    s.seating.StartShowing = true;
}

// Restores the lobby before resetting, so a missing lobby window ends the program before any reset
// runs.
void ReturnToLobby(Client& c) {
    c.ui.main.state = ui::WindowState::Minimized;
    RestoreLobby(c);
    c.state.seating.TableReset = false;
    FullReset(c);
    if (c.events.resetTable) c.events.resetTable(c);
}

}  // namespace pellora
