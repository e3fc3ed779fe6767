/*
 * Builds the whole dump as text in memory on each Write. It holds the main window's message lists
 * and state, then the connection, seat and turn fields, then every window with its controls and
 * lists from the registry helpers, then the caller's extra lines. The text is written only when it
 * differs from the last written text, through QSaveFile, so a reader sees either the old or the
 * new file. m_last changes only after a successful commit, so a failed write is tried again on the
 * next call.
 */
#include "qt/ui/model_dump.h"

#include <QCoreApplication>
#include <QSaveFile>

#include <sstream>

#include "client/client.h"
#include "client/files.h"
#include "qt/ui/control_registry.h"

namespace pellora::ui::qt {
namespace {

// Any state other than minimized or maximized is written as normal.
const char* StateName(ui::WindowState s) {
    switch (s) {
        case ui::WindowState::Minimized:
            return "minimized";
        case ui::WindowState::Maximized:
            return "maximized";
        default:
            return "normal";
    }
}

// Uses default stream formatting, so a whole number prints without a decimal point (12.0 as 12)
// and with at most six significant digits.
std::string Number(double v) {
    std::ostringstream out;
    out << v;
    return out.str();
}

std::string Rect(double l, double t, double w, double h) {
    return Number(l) + "," + Number(t) + "," + Number(w) + "," + Number(h);
}

// Hidden controls are left out entirely. A labelled control also gets its caption after text=,
// written as it stands, spaces included.
void Controls(std::ostream& out, const std::string& form, const std::vector<ControlRef>& refs) {
    for (const ControlRef& r : refs) {
        const ui::Control& c = *r.control;
        if (!c.visible) continue;
        out << "control " << form << " " << r.name << " " << r.index << " "
            << Rect(c.left, c.top, c.width, c.height) << " z=" << c.z << " enabled=" << c.enabled;
        if (r.label) out << " text=" << r.label->caption;
        out << "\n";
    }
}

// Position and selection are written only for a visible list, but its lines are written whether it
// is visible or not.
void Lists(std::ostream& out, const std::string& form, const std::vector<ListRef>& lists) {
    for (const ListRef& r : lists) {
        const ui::ListBox& l = *r.list;
        if (l.visible) {
            out << "list " << form << " " << r.name << " " << r.index << " "
                << Rect(l.left, l.top, l.width, l.height) << "\n";
            out << "selected " << form << " " << r.name << " " << r.index << "=" << l.listIndex
                << "\n";
        }
        for (const std::string& line : r.list->lines) {
            out << "line " << form << " " << r.name << " " << r.index << "=" << line << "\n";
        }
    }
}

void Window(std::ostream& out, const std::string& name, const ui::Form& f) {
    out << "form " << name << " visible=" << f.visible << " "
        << Rect(f.left, f.top, f.width, f.height) << "\n";
}

// Score, Hero and the small dialogs always write their form line, and their controls only while
// visible. frmReconnect writes only its form line and its loaded flag.
void Windows(std::ostream& out, Client& c) {
    ui::Windows& w = c.ui;
    ui::MainForm& m = w.main;
    out << "pic1=" << Rect(m.Pic1.left, m.Pic1.top, m.Pic1.width, m.Pic1.height) << "\n"
        << "mainEnabled=" << m.enabled << "\n";
    Controls(out, "MainForm", TableControls(m));
    Controls(out, "Frame", FrameControls(m));
    out << "framed=" << m.framed << "\n"
        << "webPane=" << m.WebBrowser1.visible << "\n"
        << "pic1Picture=" << m.Pic1.picture << "\n";
    Window(out, "Score", w.Score);
    if (w.Score.visible) {
        Controls(out, "Score", PlayerListControls(w.Score));
        Lists(out, "Score", SettlementLists(w.Score));
    }
    Window(out, "Hero", w.Hero);
    if (w.Hero.visible) {
        Controls(out, "Hero", StandingsControls(w.Hero));
        Lists(out, "Hero", StandingsLists(w.Hero));
    }
    Window(out, "frmSelect", w.frmSelect);
    if (w.frmSelect.visible) Controls(out, "frmSelect", SelectControls(w.frmSelect));
    Window(out, "ChuPai", w.ChuPai);
    if (w.ChuPai.visible) Controls(out, "ChuPai", RuleNoticeControls(w.ChuPai));
    Window(out, "VosSet", w.VosSet);
    if (w.VosSet.visible) Controls(out, "VosSet", SoundSettingsControls(w.VosSet));
    Window(out, "Information", w.Information);
    if (w.Information.visible) Controls(out, "Information", InformationControls(w.Information));
    Window(out, "frmExit", w.frmExit);
    if (w.frmExit.visible) Controls(out, "frmExit", ExitControls(w.frmExit));
    Window(out, "frmOtherExit", w.frmOtherExit);
    if (w.frmOtherExit.visible) Controls(out, "frmOtherExit", OtherExitControls(w.frmOtherExit));
    out << "reconnectLoaded=" << w.frmReconnect.loaded << "\n";
    Window(out, "frmReconnect", w.frmReconnect);
    // The chat history is kept while its window is hidden, so it is written either way.
    Window(out, "Talk", w.Talk);
    Lists(out, "Talk", ChatLists(w.Talk));
    Window(out, "huifu", w.huifu);
    if (w.huifu.visible) Lists(out, "huifu", PhraseLists(w.huifu));
    out << "chat=" << m.Chat.text << "\n";
    out << "chatKeyboard=" << m.Chat.keyboardFocus << "\n";
}

}  // namespace

void ModelDump::Write(Client& c, const std::vector<std::string>& extra) {
    const ui::MainForm& m = c.ui.main;
    const ConnectionState& conn = c.state.connection;
    std::ostringstream out;
    // At most two message lists are read even if Sysmsg holds more; the index i also picks the
    // m_history slot, of which there are two.
    for (std::size_t i = 0; i < m.Sysmsg.size() && i < 2; ++i) {
        const auto& lines = m.Sysmsg[i].lines;
        for (const std::string& line : lines) out << "sysmsg" << i << "=" << line << "\n";
        auto& seen = m_history[i];
        // A first line is appended only when it differs from the last recorded one. An unchanged
        // list adds nothing per call, but a line that comes back after another is recorded again:
        // A, then B, then A gives three entries.
        if (!lines.empty() && (seen.empty() || seen.back() != lines.front())) {
            seen.push_back(lines.front());
        }
        for (const std::string& line : seen) out << "first" << i << "=" << line << "\n";
    }
    out << "caption=" << m.caption << "\n"
        << "visible=" << m.visible << "\n"
        << "state=" << StateName(m.state) << "\n"
        << "window=" << m.width << "x" << m.height << "\n"
        << "scale=" << c.state.display.ScaleX << "\n"
        << "location=" << m.Location.caption << "\n"
        << "lobbyTitle=" << conn.LobbyTitle << "\n"
        << "loginSent=" << conn.LoginSent << "\n"
        << "verified=" << conn.Verified << "\n"
        << "spectator=" << conn.Spectator << "\n"
        << "reconnected=" << conn.Reconnected << "\n"
        << "reconnectAttempts=" << conn.ReconnectAttempts << "\n"
        << "dealId=" << c.state.deal.DealId << "\n"
        << "seatMask=" << static_cast<int>(c.state.seats[0].seatMask) << "\n"
        << "ended=" << c.Ended() << "\n"
        << "pid=" << QCoreApplication::applicationPid() << "\n"
        << "statisticsFile=" << StatisticsFilePath(c) << "\n"
        << "dealNumber=" << c.state.seating.DealNumber << "\n";
    const TurnState& turn = c.state.turn;
    out << "inDeal=" << c.state.seating.InDeal << "\n"
        << "turnPending=" << turn.TurnPending << "\n"
        << "playEnabled=" << turn.PlayEnabled << "\n"
        << "mustLead=" << turn.MustLead << "\n"
        << "handCount=" << c.state.seats[0].cardCount << "\n"
        << "handTop=" << turn.HandTop << "\n"
        << "keyFocusSlot=" << turn.KeyFocusSlot << "\n"
        << "chatBox=" << Rect(m.Chat.left, m.Chat.top, m.Chat.width, m.Chat.height) << "\n";
    Windows(out, c);
    for (const std::string& line : extra) out << line << "\n";
    const std::string text = out.str();
    // Unchanged text costs no file write at all.
    if (text == m_last) return;
    QSaveFile file(m_path);
    // A file that cannot be opened is skipped without a message; m_last stays as it was, so the
    // next call tries again.
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(text.data(), static_cast<qint64>(text.size()));
    if (file.commit()) m_last = text;
}

}  // namespace pellora::ui::qt
