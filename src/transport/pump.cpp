/*
 * Runs the table's periodic work from one timer: each TimerBong tick adds one to the counter of
 * every task, then runs the send, receive, login, blink, turn clock, ready clock and link watch
 * tasks in that order. A task acts only when it is enabled and its counter has reached its period,
 * and its counter returns to 0 at that point whether or not it acted. The tasks share the send and
 * receive rings and the connection and seating state. ClearTable, ResetSeats and ResetAll put the
 * table's pictures and seat records back to their empty state.
 */
#include "transport/pump.h"

#include <cmath>

#include "deal/clocks.h"
#include "table/client.h"
#include "table/dispatch.h"
#include "transport/lobby_link.h"
#include "transport/reconnect.h"
#include "transport/rings.h"
#include "transport/wait.h"
#include "ui/pictures/picture_tables.h"
#include "ui/resources.h"

namespace pellora {
namespace {

// Periods are counted in TimerBong ticks: sending runs every tick, receiving every second tick,
// the clocks every twentieth.
constexpr int kSendPeriod = 1;
constexpr int kReceivePeriod = 2;
constexpr int kLoginPeriod = 4;
constexpr int kBlinkPeriod = 8;
constexpr int kLinkWatchPeriod = 2;
constexpr int kClockPeriod = 20;
// Counted in receive runs during a deal, so the link counts as gone on the 5000th run in a row
// that takes no packet, about 10000 ticks.
constexpr int kIdleReceiveLimit = 4999;

// A Seat packet with byte 15 at zero is the user leaving the table; once it is sent, the lobby is
// shown again.
bool IsLeaveRequest(const Packet& p) {
    return TypeOf(p) == static_cast<std::uint8_t>(PacketType::Seat) && p[15] == 0;
}

// Hands the user back to the lobby after the link is gone outside a deal.
void ReturnToLobby(Client& c) {
    c.ui.main.state = ui::WindowState::Minimized;
    RestoreLobby(c);
    c.state.seating.TableReset = false;
    FullReset(c);
    ResetSeats(c);
    ClearTable(c);
}

void RunSendTask(Client& c) {
    PumpTask& task = c.state.tasks.SendTask;
    if (task.counter >= kSendPeriod && task.enabled) {
        // The task sends at most one packet per run and switches itself off once less than a whole
        // packet waits; while the socket is down, the packet stays in the ring.
        if (c.state.transport.SendRing.Waiting() < kPacketSize) {
            task.enabled = false;
        } else if (c.ports.socket->IsConnected()) {
            const auto packet = TakeSendPacket(c);
            c.ports.socket->Send(*packet);
            if (IsLeaveRequest(*packet)) {
                if (!LobbyWindowExists(c)) c.EndProgram();
                c.ui.main.state = ui::WindowState::Minimized;
                RestoreLobby(c);
            }
        }
        task.counter = 0;
    }
    if (task.counter >= kSendPeriod) task.counter = 0;
}

void RunReceiveTask(Client& c) {
    PumpTask& task = c.state.tasks.ReceiveTask;
    TableState& s = c.state;
    if (task.counter >= kReceivePeriod && task.enabled) {
        if (s.seating.InDeal) {
            s.connection.IdleReceives += 1;
            if (s.connection.IdleReceives > kIdleReceiveLimit) {
                if (!LobbyWindowExists(c)) c.EndProgram();
                c.ui.main.Sysmsg[0].Clear();
                c.ui.main.Sysmsg[0].AddItem("已经与服务器断开连接，请重新入座！");
                ReturnToLobby(c);
                s.connection.IdleReceives = 0;
            }
        }
        ReceivePacketRing& ring = s.transport.ReceiveRing;
        // More than kPacketSize - 1 bytes waiting means at least one whole packet is there.
        if (ring.Waiting() > kPacketSize - 1) {
            const std::size_t before = ring.readIndex;
            TakeReceivedPacket(c);
            if (TypeOf(s.transport.CurrentPacket) ==
                    static_cast<std::uint8_t>(PacketType::PlayerLeft) &&
                s.seating.HoldTable21) {
                // A PlayerLeft packet is not dispatched while HoldTable21 is set: the read index
                // is put back, so the packet stays at the head and is tried again on the next run.
                ring.readIndex = before;
            } else {
                DispatchPacket(c, s.transport.CurrentPacket);
            }
            if (s.seating.InDeal) s.connection.IdleReceives = 0;
        }
        // When more packets wait, the counter starts at 1, so the next tick brings it to 2 and the
        // next packet is taken one tick later instead of two.
        task.counter = ring.Waiting() > kPacketSize - 1 ? 1 : 0;
    }
    if (task.counter >= kReceivePeriod) task.counter = 0;
}

void RunLoginTask(Client& c) {
    PumpTask& task = c.state.tasks.LoginTask;
    if (task.counter >= kLoginPeriod && task.enabled) {
        PostToLobby(c, kLobbyConnecting);
        // Unbounded, a server that never accepts would stop the pump for good; after the
        // time-out the user is handed back to the lobby as for any lost link.
        if (!WaitUntil(c, [&] { return c.ports.socket->IsConnected(); },
                       kLoginConnectTimeoutMs)) {
            task.Stop();
            if (!LobbyWindowExists(c)) c.EndProgram();
            ReturnToLobby(c);
            return;
        }
        // The login task runs once whether or not the connect succeeds; on success, the link watch
        // takes over from here.
        c.state.connection.LoginSent = true;
        PostToLobby(c, kLobbyConnected);
        c.ports.socket->Send(c.state.transport.LoginPacket);
        c.state.tasks.LinkWatchTask.Start();
        task.Stop();
    }
    if (task.counter >= kLoginPeriod) task.counter = 0;
}

void RunBlinkTask(Client& c) {
    PumpTask& task = c.state.tasks.BlinkTask;
    std::int16_t& count = c.state.clock.BlinkCount;
    const auto& buttons = c.state.pictures.ButtonPictures;
    if (task.counter >= kBlinkPeriod && task.enabled) {
        ui::Image& button = c.ui.main.AnNiu[1];
        // Pictures 2 and 3 alternate by the parity of BlinkCount. Starting from 3, the task shows
        // 2, 3, 2, then shows 2 again at 0 and stops, so the button always ends on picture 2.
        if (count < 1) {
            LoadResourcePicture(c, buttons[2], button);
            task.Stop();
        } else {
            LoadResourcePicture(c, count % 2 == 1 ? buttons[2] : buttons[3], button);
            count -= 1;
        }
    }
    if (task.counter >= kBlinkPeriod) task.counter = 0;
}

void RunClockTask(Client& c, PumpTask& task, void (*step)(Client&)) {
    // The clocks advance only after the connection is Verified; before that, their counters still
    // wrap.
    if (task.counter >= kClockPeriod && task.enabled && c.state.connection.Verified) step(c);
    if (task.counter >= kClockPeriod) task.counter = 0;
}

void RunLinkWatchTask(Client& c) {
    PumpTask& task = c.state.tasks.LinkWatchTask;
    TableState& s = c.state;
    if (task.counter >= kLinkWatchPeriod && task.enabled) {
        // Outside a deal, a lost link sends the user back to the lobby. During a verified deal it
        // stops this watch, starts the keep-alive timer and loads the reconnect dialog. During a
        // deal that is not yet verified, nothing happens and the watch goes on.
        if (!c.ports.socket->IsConnected()) {
            if (!LobbyWindowExists(c)) c.EndProgram();
            if (!s.seating.InDeal) {
                ReturnToLobby(c);
            } else if (s.connection.Verified) {
                s.connection.Verified = false;
                task.Stop();
                c.ui.main.TimerKeepAlive.Enable();
                LoadReconnectDialog(c);
            }
        }
        task.counter = 0;
    }
    if (task.counter >= kLinkWatchPeriod) task.counter = 0;
}

}  // namespace

void TimerBong_Timer(Client& c) {
    ui::Timer& bong = c.ui.main.TimerBong;
    // The timer is off for the whole pass, so no tick can start a second pass while one is still
    // under way, for example while the login task is waiting.
    bong.Disable();
    PumpTasks& tasks = c.state.tasks;
    for (PumpTask* t : {&tasks.SendTask, &tasks.ReceiveTask, &tasks.LoginTask, &tasks.BlinkTask,
                        &tasks.LinkWatchTask, &tasks.TurnClockTask, &tasks.ReadyClockTask}) {
        t->counter += 1;
    }
    RunSendTask(c);
    RunReceiveTask(c);
    RunLoginTask(c);
    RunBlinkTask(c);
    RunClockTask(c, tasks.TurnClockTask, &TurnClockStep);
    RunClockTask(c, tasks.ReadyClockTask, &ReadyClockStep);
    RunLinkWatchTask(c);
    bong.Enable();
}

void TimerKeepAlive_Timer(Client& c) {
    Packet p = MakePacket(PacketType::KeepAlive);
    // The keep-alive carries the user's own seat mask at byte 6.
    p[6] = c.state.seats[0].seatMask;
    SendPacket(c, p);
}

void Winsock1_Close(Client& c) { c.ports.socket->Close(); }

void ClearTable(Client& c) {
    TableState& s = c.state;
    ui::MainForm& m = c.ui.main;
    const double sx = s.display.ScaleX;
    const double sy = s.display.ScaleY;
    c.ui.Talk.Hide();
    // Seat anchors are given in the unscaled layout and scaled per axis; for example, seat 1 at
    // scale 1.5 gets left 225 and top 465.
    constexpr int kAnchors[kPositions][2] = {{500, 430}, {150, 310}, {390, 190}, {650, 310}};
    for (int p = 0; p < kPositions; ++p) {
        s.seats[p].playLeft = static_cast<std::int16_t>(std::lround(kAnchors[p][0] * sx));
        s.seats[p].playTop = static_cast<std::int16_t>(std::lround(kAnchors[p][1] * sy));
    }
    s.turn.HandTop = 565 * sy;
    for (int p = 0; p < kPositions; ++p) {
        for (ui::Image& card : m.cardImage[p]) card.visible = false;
    }
    // Only the user's own hand, position 0, is made clickable and resized to 90 by 120 before
    // scaling.
    for (ui::Image& card : m.cardImage[0]) {
        card.enabled = true;
        card.width = 90 * sx;
        card.height = 120 * sy;
    }
    for (ui::Image& bomb : m.shanImage) bomb.visible = false;
    for (ui::Image& action : m.Operation) action.visible = false;
    m.Time_Img.visible = false;
    m.Number.visible = false;
    for (ui::Image& frame : m.imgZvkuang) frame.visible = false;
    s.deal.TablePlay = {};
    s.deal.PrevTablePlay = {};
    s.deal.WildFrames = {};
    s.deal.WildFrameCount = {};
    m.lblBeishu.fontSize = 18;
    m.lblBeishu.visible = false;
    m.imgBeishu.visible = false;
    m.imgAllCards.visible = false;
    s.deal.Multiplier = 1;
    s.deal.NextTableImage = {};
    s.deal.LastActor = 0;
    s.connection.ReconnectAttempts = 0;
    s.connection.ReconnectSeconds = 0;
}

namespace {

void ResetSeatRecords(Client& c, int lastImageSlot) {
    TableState& s = c.state;
    for (int p = 0; p < kPositions; ++p) {
        // lastImageSlot is inclusive: ResetSeats clears hand slots 0 to 5, and ResetAll clears 0
        // to 12.
        for (int slot = 0; slot <= lastImageSlot; ++slot) s.seats[p].hand[slot].imageIndex = -1;
        s.seats[p].cardCount = 0;
        s.deal.SettlementValues[p] = {};
    }
    s.seating.PlayerInfoCount = 0;
    s.turn.HintPlayer = -1;
    s.seating.InDeal = false;
}

}  // namespace

void ResetSeats(Client& c) { ResetSeatRecords(c, 5); }

void ResetAll(Client& c) {
    // Both rings are kept. ResetAll runs when the user (or the ready clock) asks for the next
    // deal while the link is up; emptying the rings then threw away whatever the server had
    // already sent, such as the other players' information right after login, and left empty
    // seats and wrong gold on the table.
    ResetSeatRecords(c, 12);
}

}  // namespace pellora
