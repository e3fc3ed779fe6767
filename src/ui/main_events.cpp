#include "ui/main_events.h"

#include "chat/chat.h"
#include "client/client.h"
#include "client/resources.h"
#include "table/reset.h"
#include "table/seat_messages.h"

namespace pellora {
namespace {

constexpr int kStartButton = 2;
constexpr int kContinuePicture = 6;

// The start button: one ready request per deal; the new deal or the seat messages re-arm it.
void StartClick(Client& c) {
    TableState& s = c.state;
    ui::MainForm& m = c.ui.main;
    if (s.seating.ButtonFlags[kStartButton]) return;
    s.seating.StartShowing = false;
    LoadResourcePicture(c, s.pictures.ButtonPictures[kContinuePicture], m.AnNiu[kStartButton]);
    m.BringToFront(m.OK[0]);
    m.OK[0].visible = true;
    s.seating.ReadySent = true;
    s.tasks.ReadyClockTask.Stop();
    m.Time_Img.visible = false;
    m.Number.visible = false;
    s.seating.ButtonFlags[kStartButton] = true;
    if (!s.seating.TableReset) {
        ClearTable(c);
        ResetAll(c);
        s.seating.TableReset = true;
    }
    SendReadyRequest(c);
    StartSeatChangeIfPending(c);
}

}  // namespace

void AnNiu_Click(Client& c, int b) {
    // The other buttons of the row (chat, settings, records, rules, exit) arrive with the rest
    // of the main window's events.
    if (b == 0) SendChatLine(c);
    if (b == 1) ToggleChatWindow(c);
    if (b == kStartButton) StartClick(c);
}

}  // namespace pellora
