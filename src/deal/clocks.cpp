#include "deal/clocks.h"

#include <string>

#include "audio/sound.h"
#include "client/client.h"
#include "deal/deal.h"
#include "hand/boss_key.h"
#include "hand/card_layout.h"
#include "hand/play.h"
#include "hand/select_window.h"
#include "table/reset.h"
#include "table/seat_messages.h"

namespace pellora {
namespace {

constexpr int kWarningSeconds = 6;
constexpr int kWarningSound = 6;  // SoundTable entry of the clock warning

// One second off the clock; the last five are red and, with sound on, ticked audibly.
void CountDown(Client& c, PumpTask& task) {
    TableState& s = c.state;
    ui::Label& number = c.ui.main.Number;
    if (s.clock.ClockSeconds <= 0) return;
    s.clock.ClockSeconds -= 1;
    if (s.clock.ClockSeconds >= 0) number.caption = std::to_string(s.clock.ClockSeconds);
    if (s.clock.ClockSeconds < kWarningSeconds) {
        number.foreColor = kRed;
        if (s.sound.SoundOn) {
            PlaySound(c, s.sound.SoundTable[kWarningSound], false);
            SetSoundVolume(c, kFullVolume);
        }
    } else {
        number.foreColor = kGreen;
    }
    task.counter = 0;
}

void HideClock(Client& c) {
    c.ui.main.Time_Img.visible = false;
    c.ui.main.Number.visible = false;
}

// The choice window takes its last reading, as a click on it would. True when that reading
// went out (sending ends the user's play state); a refused one leaves the rule notice up and
// the window closed.
bool TakeLastReading(Client& c) {
    lbSelect_Click(c, c.state.turn.classification.InterpretationCount - 1);
    // The table must never stay disabled behind a window nobody can answer any more.
    if (c.ui.frmSelect.visible || !c.ui.main.enabled) UnloadSelectWindow(c);
    return !c.state.turn.PlayEnabled;
}

// The user let the time run out: the client plays for them. A choice window the user opened
// decides with its last reading of the cards the user raised; otherwise leading always plays
// the lead hint, and following plays the first hint candidate, or passes when nothing can
// follow.
void ActForUser(Client& c) {
    TableState& s = c.state;
    if (!s.turn.BossKeyHidden) {
        s.turn.IdleActions += 1;
        if (s.seating.TimeoutLimit > 0 && s.turn.IdleActions >= s.seating.TimeoutLimit) BossKey(c);
    }
    if (c.ui.frmSelect.visible && TakeLastReading(c)) return;
    LowerAllCards(c);
    if (s.turn.MustLead) {
        HintLeadPress(c);
        SubmitPlay(c);
    } else {
        // The hint button's own click closes the rule notice first, so a pass leaves no
        // notice behind.
        HideRuleNotice(c);
        HintButtonPress(c);
        if (s.turn.hint.HintCount == 0) return;
        SubmitPlay(c);
    }
    // Several readings open the choice window; the last reading is taken.
    if (c.ui.frmSelect.visible) TakeLastReading(c);
}

}  // namespace

void TurnClockStep(Client& c) {
    TableState& s = c.state;
    CountDown(c, s.tasks.TurnClockTask);
    if (s.clock.ClockSeconds > 0) return;
    for (OperationButton b :
         {OperationButton::Play, OperationButton::Hint, OperationButton::Pass}) {
        c.ui.main.Operation[Index(b)].visible = false;
    }
    if (s.turn.MyTurn) ActForUser(c);
    s.turn.TurnPending = false;
    HideClock(c);
    s.clock.ClockSeconds = s.clock.ClockReset;
    s.tasks.TurnClockTask.Stop();
}

void ReadyClockStep(Client& c) {
    TableState& s = c.state;
    if (s.clock.ClockSeconds > 0) {
        CountDown(c, s.tasks.ReadyClockTask);
    } else {
        HideClock(c);
        // A table already cleared for the coming deal keeps what it shows; the user's ready
        // request is still owed, since only the ready button sends one otherwise.
        if (!s.seating.TableReset) {
            ShowReadyPressed(c);
            ClearTable(c);
            ResetAll(c);
            s.seating.TableReset = true;
        }
        SendReadyRequest(c);
        StartSeatChangeIfPending(c);
        s.tasks.ReadyClockTask.enabled = false;
    }
    s.tasks.ReadyClockTask.counter = 0;
}

}  // namespace pellora
