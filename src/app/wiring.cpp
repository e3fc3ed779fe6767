/*
 * Connects a client's socket, lobby and table events and its window timers to the routines that
 * answer them. Only the pump's timer is bound with the idle-tick pair, and only in OnDemand mode;
 * with EveryTick it gets empty IdleFirings, like the keep-alive timer in both modes.
 */
#include "app/wiring.h"

#include "app/pump.h"
#include "audio/sound.h"
#include "chat/chat.h"
#include "client/client.h"
#include "hand/play.h"
#include "table/reset.h"
#include "table/seat_messages.h"
#include "transport/lobby_link.h"
#include "transport/reconnect.h"
#include "transport/rings.h"
#include "ui/layout.h"

namespace pellora {
namespace {

// The resetTable event takes one routine, so the seat reset and the table clear are joined here,
// seats first.
void ResetSeatsAndTable(Client& c) {
    ResetSeats(c);
    ClearTable(c);
}

}  // namespace

void WireClient(Client& c, PumpWake wake) {
    c.events.dataArrival = &Winsock1_DataArrival;
    c.events.close = &Winsock1_Close;
    c.events.lobbyMessage = &ClientWndProc;
    c.events.resetTable = &ResetSeatsAndTable;
    c.events.restore = &Form_Resize;

    ui::MainForm& m = c.ui.main;
    // The pump marks the windows itself: most of its ticks only move packets.
    const IdleFirings idle = wake == PumpWake::OnDemand
                                 ? IdleFirings{&PumpTicksUntilWork, &SkipIdlePumpTicks}
                                 : IdleFirings{};
    // With OnDemand the timer can learn from PumpTicksUntilWork how many coming ticks are idle and
    // apply them in one SkipIdlePumpTicks call.
    c.BindTimer(m.TimerBong, &TimerBong_Timer, {.idle = idle, .writesWindows = false});
    c.BindTimer(m.TimerKeepAlive, &TimerKeepAlive_Timer, {.idle = {}, .writesWindows = false});
    // The remaining timers take BindTimer's default options.
    c.BindTimer(m.TimerChat, &TimerChat_Timer);
    c.BindTimer(m.TimerMusic, &TimerMusic_Timer);
    c.BindTimer(m.TimerShuffle, &TimerShuffle_Timer);
    c.BindTimer(m.Timerformer, &Timerformer_Timer);
    c.BindTimer(c.ui.frmReconnect.TimerReconnect, &TimerReconnect_Timer);
    c.BindTimer(c.ui.frmReconnect.TimerCount, &TimerCount_Timer);
}

}  // namespace pellora
