/*
 * Writes a plain-text dump of the client's window and connection state to a file as key=value
 * lines. For the first two message lists it keeps a running history of their changing first line.
 * The file is replaced through QSaveFile, and only when the text differs from the last dump that
 * was committed.
 */
#include "ui/qt/model_dump.h"

#include <QSaveFile>

#include <sstream>

#include "table/client.h"

namespace pellora::ui::qt {
namespace {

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

}  // namespace

void ModelDump::Write(const Client& c, const std::vector<std::string>& extra) {
    const ui::MainForm& m = c.ui.main;
    const ConnectionState& conn = c.state.connection;
    std::ostringstream out;
    for (std::size_t i = 0; i < m.Sysmsg.size() && i < 2; ++i) {
        const auto& lines = m.Sysmsg[i].lines;
        for (const std::string& line : lines) out << "sysmsg" << i << "=" << line << "\n";
        auto& seen = m_history[i];
        // A first line is recorded only when it differs from the last recorded one, so repeated
        // dumps add nothing, but A, B, A leaves three entries.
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
        << "seatMask=" << static_cast<int>(c.state.seats[0].seatMask) << "\n"
        << "ended=" << c.Ended() << "\n";
    for (const std::string& line : extra) out << line << "\n";
    const std::string text = out.str();
    // Identical text is not rewritten, so an unchanged state costs no file write.
    if (text == m_last) return;
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(text.data(), static_cast<qint64>(text.size()));
    // m_last moves only on a successful commit, so a failed open or commit is retried with the
    // same text on the next call.
    if (file.commit()) m_last = text;
}

}  // namespace pellora::ui::qt
