#include "app/pump.h"

#include <algorithm>

#include "app/dispatch.h"
#include "client/client.h"
#include "client/resources.h"
#include "client/wait.h"
#include "deal/clocks.h"
#include "deal/round_trip.h"
#include "pictures/picture_tables.h"
#include "transport/lobby_link.h"
#include "transport/peer_wait.h"
#include "transport/proxy.h"
#include "transport/reconnect.h"
#include "transport/rings.h"

namespace pellora {
namespace {

constexpr int kSendPeriod = 1;
constexpr int kReceivePeriod = 2;
constexpr int kLoginPeriod = 4;
constexpr int kBlinkPeriod = 8;
constexpr int kLinkWatchPeriod = 2;
constexpr int kClockPeriod = 20;
constexpr int kIdleReceiveLimit = 4999;

bool IsLeaveRequest(const Packet& p) {
    return TypeOf(p) == static_cast<std::uint8_t>(PacketType::Seat) && p[15] == 0;
}

void RunSendTask(Client& c) {
    PumpTask& task = c.state.tasks.SendTask;
    if (task.counter >= kSendPeriod && task.enabled) {
        if (c.state.transport.SendRing.Waiting() < kPacketSize) {
            task.enabled = false;
        } else if (c.ports.socket->IsConnected() && c.state.transport.StreamToRing &&
                   !c.state.tasks.LoginTask.enabled) {
            // Nothing goes out before the login or reconnect request of this connection: the
            // server drops a connection whose first packet is anything else, and bytes sent
            // during a proxy handshake would be read as the proxy's protocol.
            const auto packet = TakeSendPacket(c);
            c.ports.socket->Send(*packet);
            if (TypeOf(*packet) == static_cast<std::uint8_t>(PacketType::PlayRequest)) {
                NotePlaySent(c);
            }
            if (IsLeaveRequest(*packet)) {
                c.MarkWindowsChanged();
                if (!LobbyWindowExists(c)) c.EndProgram();
                c.ui.main.state = ui::WindowState::Minimized;
                RestoreLobby(c);
            }
        }
        task.counter = 0;
    }
    if (task.counter >= kSendPeriod) task.counter = 0;
}

// A packet taken from the ring that a new connection sent before answering its reconnect
// request: the server answers that request first, so anything else is not the server's
// stream and must not reach the table. Packets left from the earlier connection go on as
// usual.
bool AnswersNothingAwaited(Client& c) {
    TransportState& t = c.state.transport;
    const std::size_t waiting = t.ReceiveRing.Waiting() / kPacketSize + 1;
    t.EarlierConnectionPackets = std::min(t.EarlierConnectionPackets, waiting);
    if (t.EarlierConnectionPackets > 0) {
        --t.EarlierConnectionPackets;
        return false;
    }
    return c.state.connection.Awaiting == PeerWait::ReconnectReply &&
           TypeOf(t.CurrentPacket) != static_cast<std::uint8_t>(PacketType::ReconnectReply);
}

void RunReceiveTask(Client& c) {
    PumpTask& task = c.state.tasks.ReceiveTask;
    TableState& s = c.state;
    if (task.counter >= kReceivePeriod && task.enabled) {
        if (s.seating.InDeal) {
            s.connection.IdleReceives += 1;
            if (s.connection.IdleReceives > kIdleReceiveLimit) {
                c.MarkWindowsChanged();
                if (!LobbyWindowExists(c)) c.EndProgram();
                c.ui.main.Sysmsg[0].Clear();
                c.ui.main.Sysmsg[0].AddItem("已经与服务器断开连接，请重新入座！");
                ReturnToLobby(c);
                s.connection.IdleReceives = 0;
            }
        }
        ReceivePacketRing& ring = s.transport.ReceiveRing;
        if (ring.Waiting() > kPacketSize - 1) {
            const std::size_t before = ring.readIndex;
            TakeReceivedPacket(c);
            if (TypeOf(s.transport.CurrentPacket) ==
                    static_cast<std::uint8_t>(PacketType::PlayerLeft) &&
                s.seating.HoldTable21) {
                ring.readIndex = before;
            } else if (AnswersNothingAwaited(c)) {
                WriteLog(c.ports, "packet of type " +
                                      std::to_string(TypeOf(s.transport.CurrentPacket)) +
                                      " before the reconnect reply dropped");
            } else {
                c.MarkWindowsChanged();
                DispatchPacket(c, s.transport.CurrentPacket);
            }
            if (s.seating.InDeal) s.connection.IdleReceives = 0;
        }
        task.counter = ring.Waiting() > kPacketSize - 1 ? 1 : 0;
    }
    if (task.counter >= kReceivePeriod) task.counter = 0;
}

void RunLoginTask(Client& c) {
    PumpTask& task = c.state.tasks.LoginTask;
    if (task.counter >= kLoginPeriod && task.enabled) {
        c.MarkWindowsChanged();
        PostToLobby(c, kLobbyConnecting);
        // Unbounded, a server that never accepts would stop the pump for good; after the
        // time-out, or at once when the connection is refused, the user is handed back to
        // the lobby as for any lost link. A reconnect attempt only ends: the reconnect
        // dialog's own count decides when to give up.
        const std::int16_t attempt = c.state.connection.ReconnectAttempts;
        WaitUntil(
            c, [&] { return c.ports.socket->IsConnected() || c.ports.socket->ConnectFailed(); },
            kLoginConnectTimeoutMs);
        // Reset while waiting (the user left, the reconnect gave up): nothing is left to do.
        if (!task.enabled) return;
        if (!c.ports.socket->IsConnected()) {
            if (ReconnectInProgress(c)) {
                // A newer attempt started during the wait owns the task and its connection.
                if (c.state.connection.ReconnectAttempts == attempt) task.Stop();
                return;
            }
            task.Stop();
            if (!LobbyWindowExists(c)) c.EndProgram();
            ReturnToLobby(c);
            return;
        }
        c.state.connection.LoginSent = true;
        PostToLobby(c, kLobbyConnected);
        SendOpeningRequest(c);
        c.state.tasks.LinkWatchTask.Start();
        task.Stop();
    }
    if (task.counter >= kLoginPeriod) task.counter = 0;
}

void RunBlinkTask(Client& c) {
    PumpTask& task = c.state.tasks.BlinkTask;
    std::int16_t& count = c.state.clock.BlinkCount;
    const PictureTables& pictures = c.state.pictures;
    if (task.counter >= kBlinkPeriod && task.enabled) {
        c.MarkWindowsChanged();
        ui::Image& button = c.ui.main.AnNiu[Index(TableButton::Chat)];
        if (count < 1) {
            LoadResourcePicture(c, ButtonPicture(pictures, ButtonPair::Chat), button);
            task.Stop();
        } else {
            LoadResourcePicture(c, ButtonPicture(pictures, ButtonPair::Chat, count % 2 == 0),
                                button);
            count -= 1;
        }
    }
    if (task.counter >= kBlinkPeriod) task.counter = 0;
}

void RunClockTask(Client& c, PumpTask& task, void (*step)(Client&)) {
    if (task.counter >= kClockPeriod && task.enabled && c.state.connection.Verified) {
        c.MarkWindowsChanged();
        step(c);
    }
    if (task.counter >= kClockPeriod) task.counter = 0;
}

void RunLinkWatchTask(Client& c) {
    PumpTask& task = c.state.tasks.LinkWatchTask;
    TableState& s = c.state;
    if (task.counter >= kLinkWatchPeriod && task.enabled) {
        if (!c.ports.socket->IsConnected()) {
            c.MarkWindowsChanged();
            // A proxy that hangs up during the handshake fails it with the step's text.
            if (ProxyLinkLost(c)) return;
            if (!LobbyWindowExists(c)) c.EndProgram();
            if (!s.seating.InDeal) {
                ReturnToLobby(c);
            } else if (s.connection.Verified) {
                s.connection.Verified = false;
                task.Stop();
                c.ui.main.TimerKeepAlive.Enable();
                LoadReconnectDialog(c);
            } else if (s.connection.ReconnectAttempts > 0 && !ReconnectInProgress(c)) {
                // The link of an attempt was lost before the server answered: without this
                // the client would sit in the deal with no link and nothing left to try.
                task.Stop();
                ResumeReconnect(c);
            }
        }
        task.counter = 0;
    }
    if (task.counter >= kLinkWatchPeriod) task.counter = 0;
}

// Ticks, counting the next one, until a task with the given period and counter runs.
std::uint64_t TicksUntilRun(const PumpTask& task, int period) {
    return static_cast<std::uint64_t>(std::max(1, period - task.counter));
}

// A task that does no work when it runs leaves its counter where a disabled one would.
void SkipCounter(PumpTask& task, int period, std::uint64_t n) {
    const auto p = static_cast<std::uint64_t>(period);
    task.counter = static_cast<int>((static_cast<std::uint64_t>(task.counter) + n) % p);
}

}  // namespace

std::optional<std::uint64_t> PumpTicksUntilWork(Client& c) {
    const TableState& s = c.state;
    const PumpTasks& tasks = s.tasks;
    std::optional<std::uint64_t> next;
    auto work = [&next](std::uint64_t ticks) {
        if (!next || ticks < *next) next = ticks;
    };
    // With less than a packet queued the send task's run only disables it.
    if (tasks.SendTask.enabled && s.transport.SendRing.Waiting() >= kPacketSize) {
        work(TicksUntilRun(tasks.SendTask, kSendPeriod));
    }
    if (tasks.ReceiveTask.enabled) {
        const std::uint64_t first = TicksUntilRun(tasks.ReceiveTask, kReceivePeriod);
        if (s.transport.ReceiveRing.Waiting() > kPacketSize - 1) {
            work(first);
        } else if (s.seating.InDeal) {
            // Idle runs during a deal only count, up to the run that gives the link up.
            const auto counted = static_cast<std::uint64_t>(std::max(0, s.connection.IdleReceives));
            const auto limit = static_cast<std::uint64_t>(kIdleReceiveLimit);
            const std::uint64_t runs = counted > limit ? 1 : limit + 1 - counted;
            work(first + kReceivePeriod * (runs - 1));
        }
    }
    if (tasks.LoginTask.enabled) work(TicksUntilRun(tasks.LoginTask, kLoginPeriod));
    if (tasks.BlinkTask.enabled) work(TicksUntilRun(tasks.BlinkTask, kBlinkPeriod));
    if (tasks.LinkWatchTask.enabled && !c.ports.socket->IsConnected()) {
        work(TicksUntilRun(tasks.LinkWatchTask, kLinkWatchPeriod));
    }
    if (const auto left = PeerWaitLeftMs(c)) {
        const auto period = static_cast<std::uint64_t>(std::max(1, c.ui.main.TimerBong.interval));
        work(std::max<std::uint64_t>(1, (*left + period - 1) / period));
    }
    if (s.connection.Verified) {
        if (tasks.TurnClockTask.enabled) work(TicksUntilRun(tasks.TurnClockTask, kClockPeriod));
        if (tasks.ReadyClockTask.enabled) work(TicksUntilRun(tasks.ReadyClockTask, kClockPeriod));
    }
    return next;
}

void SkipIdlePumpTicks(Client& c, std::uint64_t n) {
    TableState& s = c.state;
    PumpTasks& tasks = s.tasks;
    if (tasks.ReceiveTask.enabled && s.seating.InDeal) {
        const auto runs = (static_cast<std::uint64_t>(tasks.ReceiveTask.counter) + n) /
                          static_cast<std::uint64_t>(kReceivePeriod);
        s.connection.IdleReceives += static_cast<int>(runs);
    }
    if (n > 0 && tasks.SendTask.enabled) tasks.SendTask.Stop();
    SkipCounter(tasks.SendTask, kSendPeriod, n);
    SkipCounter(tasks.ReceiveTask, kReceivePeriod, n);
    SkipCounter(tasks.LoginTask, kLoginPeriod, n);
    SkipCounter(tasks.BlinkTask, kBlinkPeriod, n);
    SkipCounter(tasks.LinkWatchTask, kLinkWatchPeriod, n);
    SkipCounter(tasks.TurnClockTask, kClockPeriod, n);
    SkipCounter(tasks.ReadyClockTask, kClockPeriod, n);
}

void TimerBong_Timer(Client& c) {
    ui::Timer& bong = c.ui.main.TimerBong;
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
    CheckPeerWait(c);
    RunLinkWatchTask(c);
    bong.Enable();
}

void TimerKeepAlive_Timer(Client& c) {
    Packet p = MakePacket(PacketType::KeepAlive);
    p[6] = c.state.seats[0].seatMask;
    SendPacket(c, p);
}

void Winsock1_Close(Client& c) {
    c.ports.socket->Close();
    ProxyLinkLost(c);
}

}  // namespace pellora
