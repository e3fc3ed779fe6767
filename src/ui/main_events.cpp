/*
 * Handles the main window's own control events. AnNiu_Click dispatches the nine row buttons to
 * their routines. The hover handlers load a highlighted picture only the first time the pointer
 * enters, tracked by flags in the display state. The strips around the buttons clear those flags
 * and restore the normal pictures, since moving onto a strip is how leaving a button shows. The
 * avatar hover fills and places the player pop-up, which the strips close again.
 */
#include "ui/main_events.h"

#include <charconv>
#include <cmath>

#include "audio/sound_settings.h"
#include "chat/chat.h"
#include "client/client.h"
#include "client/files.h"
#include "client/resources.h"
#include "deal/player_windows.h"
#include "deal/statistics.h"
#include "hand/boss_key.h"
#include "hand/play.h"
#include "table/reset.h"
#include "table/seat_messages.h"
#include "transport/exit_dialogs.h"
#include "ui/layout.h"

namespace pellora {
namespace {

// The start button: one ready request per deal; the new deal or the seat messages re-arm it.
void StartClick(Client& c) {
    // A set Start flag means the button is inert: before the table allows readiness, and after a
    // request has gone out.
    TableState& s = c.state;
    ui::MainForm& m = c.ui.main;
    constexpr std::size_t kStart = Index(TableButton::Start);
    if (s.seating.ButtonFlags[kStart]) return;
    s.seating.StartShowing = false;
    // The button now shows "continue", the user's ready mark appears, and the ready clock stops
    // and hides.
    LoadResourcePicture(c, ButtonPicture(s.pictures, ButtonPair::Continue), m.AnNiu[kStart]);
    m.BringToFront(m.OK[0]);
    m.OK[0].visible = true;
    s.seating.ReadySent = true;
    s.tasks.ReadyClockTask.Stop();
    m.Time_Img.visible = false;
    m.Number.visible = false;
    s.seating.ButtonFlags[kStart] = true;
    // The table is cleared only once; TableReset stays set until something else clears it.
    if (!s.seating.TableReset) {
        ClearTable(c);
        ResetAll(c);
        s.seating.TableReset = true;
    }
    SendReadyRequest(c);
    StartSeatChangeIfPending(c);
}

// Near the main window's bottom right corner, where the button row is.
void ToggleSoundSettings(Client& c) {
    ui::VosSetForm& f = c.ui.VosSet;
    if (f.visible) {
        f.Hide();
        return;
    }
    // Loaded first, because its position below depends on its size.
    if (!f.loaded) VosSet_Form_Load(c);
    const ui::MainForm& m = c.ui.main;
    // The box sits 1.35 of its heights above the window's bottom and 1.1 of its widths left of the
    // right edge; a 200 by 150 box on a 1040 by 796 window at the origin lands at (820, 593.5).
    f.top = m.top + m.height - 1.35 * f.height;
    f.left = m.left + m.width - 1.1 * f.width;
    f.Show();
}

void HideTable(Client& c) {
    // Minimised here so that Form_Resize ignores the change.
    c.ui.main.state = ui::WindowState::Minimized;
    c.ui.Hero.Hide();
    c.ui.Score.Hide();
    c.ui.Talk.Hide();
    c.ui.VosSet.Hide();
}

void ToggleRecord(Client& c) {
    if (c.ui.Score.visible) {
        c.ui.Score.Hide();
        return;
    }
    // Statistics for the current deal are read fresh each time the record opens.
    ReadStatistics(c, c.state.seating.DealNumber);
    ShowScore(c);
}

void ToggleHistory(Client& c) {
    if (c.ui.Hero.visible) {
        c.ui.Hero.Hide();
    } else {
        ShowHero(c);
    }
}

void OpenRules(Client& c) {
    const std::string& address = c.state.connection.RulesPageAddress;
    // Only http or https addresses reach the shell; any other is logged in AddressForLog's form.
    if (!IsWebAddress(address)) {
        c.ports.app->Log("refused to open the rules page " + AddressForLog(address) +
                         ": not an http or https address");
        return;
    }
    c.ports.shell->OpenUrl(address);
}

// The picture pair button b shows. The start button shows "start" until the first start, as
// its highlight does, and "continue" afterwards.
ButtonPair ShownPair(const Client& c, TableButton b) {
    const SeatingState& s = c.state.seating;
    // Start shows its row pair only while no deal has run and StartShowing is set; StartClick
    // clears StartShowing, so after the first click it shows "continue".
    if (b == TableButton::Start && !(s.DealNumber == 0 && s.StartShowing)) {
        return ButtonPair::Continue;
    }
    return RowButtonPair(b);
}

void ShowButtonPicture(Client& c, TableButton b, bool highlighted) {
    LoadResourcePicture(c, ButtonPicture(c.state.pictures, ShownPair(c, b), highlighted),
                        c.ui.main.AnNiu[Index(b)]);
}

void HideInformation(Client& c) {
    if (c.ui.Information.visible) c.ui.Information.Hide();
}

// Whole numbers as whole numbers, others in their shortest form.
std::string Number(double v) {
    char buf[64];
    // Whole finite numbers under 1e15 in size fit a long long exactly and print without a point,
    // so 1500.0 gives "1500". Others go through to_chars as the shortest text that reads back the
    // same, so 12.5 gives "12.5". A conversion error gives an empty string.
    if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e15) {
        return std::to_string(static_cast<long long>(v));
    }
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc{} ? std::string(buf, end) : std::string();
}

void FillInformation(Client& c, const PlayerInfo& p) {
    auto& inf = c.ui.Information.Inf;
    inf[0].caption = p.nickname;
    // Any nonzero gender shows 男; zero shows 女.
    inf[1].caption = p.gender != 0 ? "男" : "女";
    inf[2].caption = p.location;
    inf[3].caption = Number(p.points);
    inf[4].caption = Number(p.credit);
    inf[5].caption = std::to_string(p.logins);
    inf[6].caption = std::to_string(p.disconnects);
    inf[7].caption = std::to_string(p.wins);
    inf[8].caption = std::to_string(p.losses);
}

}  // namespace

void AnNiu_Click(Client& c, int b) {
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
        case TableButton::Settings:
            ToggleSoundSettings(c);
            break;
        case TableButton::Hide:
            HideTable(c);
            break;
        case TableButton::Record:
            ToggleRecord(c);
            break;
        case TableButton::History:
            ToggleHistory(c);
            break;
        case TableButton::Rules:
            OpenRules(c);
            break;
        case TableButton::Exit:
            ToggleExitDialog(c);
            break;
        // A number outside the known buttons does nothing.
        default:
            break;
    }
}

void AnNiu_MouseMove(Client& c, int b) {
    // Out-of-range indices are ignored; the flag stops a reload on every move while the pointer
    // stays over the button.
    if (b < 0 || b >= static_cast<int>(kTableButtons)) return;
    bool& hover = c.state.display.ButtonHover[static_cast<std::size_t>(b)];
    if (hover) return;
    hover = true;
    ShowButtonPicture(c, static_cast<TableButton>(b), true);
}

void imgDilan_MouseMove(Client& c) {
    for (std::size_t b = 0; b < kTableButtons; ++b) {
        bool& hover = c.state.display.ButtonHover[b];
        if (!hover) continue;
        hover = false;
        ShowButtonPicture(c, static_cast<TableButton>(b), false);
    }
    RestoreOperationPictures(c);
    HideInformation(c);
}

void imgDinglan_MouseMove(Client& c) {
    HideInformation(c);
}

void imgword1_MouseMove(Client& c) {
    bool& hover = c.state.display.PhraseHover1;
    if (hover) return;
    hover = true;
    LoadResourcePicture(c, kPhrase1Highlighted, c.ui.main.imgword1);
}

void imgword2_MouseMove(Client& c) {
    bool& hover = c.state.display.PhraseHover2;
    if (hover) return;
    hover = true;
    LoadResourcePicture(c, kPhrase2Highlighted, c.ui.main.imgword2);
}

void imgLocation_MouseMove(Client& c) {
    DisplayState& d = c.state.display;
    if (d.PhraseHover1) {
        d.PhraseHover1 = false;
        LoadResourcePicture(c, kPhrase1Normal, c.ui.main.imgword1);
    }
    if (d.PhraseHover2) {
        d.PhraseHover2 = false;
        LoadResourcePicture(c, kPhrase2Normal, c.ui.main.imgword2);
    }
}

void Tou_MouseMove(Client& c, int p) {
    ui::InformationForm& info = c.ui.Information;
    // Nothing happens for a bad position, an empty seat or a pop-up already open, so an open
    // pop-up keeps its place until a strip closes it.
    if (p < 0 || p >= kPositions || info.visible) return;
    const PlayerInfo& player = c.state.players[static_cast<std::size_t>(p)];
    if (player.nickname.empty()) return;
    if (!info.loaded) Information_Form_Load(c);
    // Under the avatar's seat: the three opponents side by side across the top, the user
    // above its own panel. Measured from the main window, wherever it stands.
    const ui::MainForm& m = c.ui.main;
    if (p != 0) {
        info.top = m.top + 0.11 * m.height;
        // Each opponent gets a third of the window width. lround returns an integer, so the
        // division by 3 truncates: at width 1040, seat 2 starts 346 pixels in and seat 3 starts
        // 693.
        info.left = m.left + static_cast<double>(std::lround((p - 1) * m.width) / 3);
    } else {
        info.left = m.left;
        // The user's pop-up goes 30% down when the scale is under 1, and 42% otherwise.
        info.top = m.top + (c.state.display.ScaleX < 1 ? 0.3 : 0.42) * m.height;
    }
    FillInformation(c, player);
    info.Show();
}

void Chat_KeyDown(Client& c, int keyCode) {
    if (keyCode == kKeyF1) BossKey(c);
}

}  // namespace pellora
