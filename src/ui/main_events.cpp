#include "ui/main_events.h"

#include "chat/chat.h"
#include "client/client.h"
#include "client/resources.h"
#include "table/reset.h"
#include "table/seat_messages.h"

namespace pellora {
namespace {

// The start button: one ready request per deal; the new deal or the seat messages re-arm it.
void StartClick(Client& c) {
    TableState& s = c.state;
    ui::MainForm& m = c.ui.main;
    constexpr std::size_t kStart = Index(TableButton::Start);
    if (s.seating.ButtonFlags[kStart]) return;
    s.seating.StartShowing = false;
    LoadResourcePicture(c, ButtonPicture(s.pictures, ButtonPair::Continue), m.AnNiu[kStart]);
    m.BringToFront(m.OK[0]);
    m.OK[0].visible = true;
    s.seating.ReadySent = true;
    s.tasks.ReadyClockTask.Stop();
    m.Time_Img.visible = false;
    m.Number.visible = false;
    s.seating.ButtonFlags[kStart] = true;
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
    switch (static_cast<TableButton>(b)) {
        case TableButton::Send:
            SendChatLine(c);
            break;
        case TableButton::Chat:
            ToggleChatWindow(c);
            break;
        case TableButton::Start:
            StartClick(c);
            break;
        default:
            break;
    }
}

}  // namespace pellora
