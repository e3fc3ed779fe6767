/*
 * Reads the quick phrases from chat.txt in the program folder once, shows them in the phrase
 * window and sends a double-clicked one as a chat line. PhraseCount bounds how many keys are read,
 * LoadPhraseWindow fills the list only on its first call, and OpenPhraseWindow hides the chat
 * window before loading and placing the phrase window.
 */
#include "chat/phrases.h"

#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "audio/ini_file.h"
#include "chat/chat.h"
#include "client/client.h"
#include "client/files.h"
#include "transport/rings.h"

namespace pellora {
namespace {

constexpr const char* kPhraseSection = "chat";

}  // namespace

std::size_t PhraseCount(std::string_view num) {
    double value = 0;
    const char* end = num.data() + num.size();
    const auto [at, error] = std::from_chars(num.data(), end, value);
    // A partial parse such as "12abc" stops short of the end and counts as 0, as do infinity and
    // NaN.
    if (error != std::errc{} || at != end || !std::isfinite(value)) return 0;
    // Under the default rounding mode "2.5" gives 2, "-3" gives 0 and "1e9" is capped at
    // kMaxPhrases.
    const double rounded = std::nearbyint(value);
    if (rounded <= 0) return 0;
    if (rounded >= static_cast<double>(kMaxPhrases)) return kMaxPhrases;
    return static_cast<std::size_t>(rounded);
}

void LoadPhraseWindow(Client& c) {
    ui::PhraseForm& f = c.ui.huifu;
    // The flag keeps a second open from appending the phrases to List1 again.
    if (f.loaded) return;
    f.loaded = true;
    const std::string path = c.ports.files->ProgramFolder() + "/chat.txt";
    if (c.ports.files->Exists(path)) {
        classIniFile ini;
        ini.INIFileName = path;
        // The installation ships the file, so it may be the system's.
        ini.Owners = FileOwners::UserOrSystem;
        const std::size_t n = PhraseCount(ini.GetIniKey(kPhraseSection, "num"));
        std::vector<std::string> keys;
        // Keys run "1" to "n"; with n 0 no keys are asked for and the list stays empty.
        for (std::size_t i = 1; i <= n; ++i) keys.push_back(std::to_string(i));
        // One reading of the file for all of them: it may hold hundreds.
        for (std::string& phrase : ini.GetIniKeys(kPhraseSection, keys)) {
            f.List1.AddItem(std::move(phrase));
        }
        LogFileProblem(c, ini.LastProblem);
    }
    f.List1.visible = true;
    f.List1.z = ++f.zCounter;
}

void OpenPhraseWindow(Client& c) {
    if (c.ui.Talk.visible) c.ui.Talk.Hide();
    ui::PhraseForm& f = c.ui.huifu;
    if (f.visible) return;
    LoadPhraseWindow(c);
    f.Show();
    f.topmost = true;
    const ui::MainForm& m = c.ui.main;
    const ui::Image& table = m.Pic1;
    // At scale 1 the window sits at shares of the table picture; otherwise the shares are of the
    // main window's size, both offset from the table's corner.
    if (c.state.display.ScaleX == 1) {
        f.top = m.top + table.top + 0.66 * table.height;
        f.left = m.left + table.left + 0.3 * table.width;
    } else {
        f.top = m.top + table.top + 0.6 * m.height;
        f.left = m.left + table.left + 0.27 * m.width;
    }
    f.List1.visible = true;
    f.List2.visible = false;
}

void List1_DblClick(Client& c) {
    ui::PhraseForm& f = c.ui.huifu;
    const auto& lines = f.List1.lines;
    const int k = f.List1.listIndex;
    // Without a chosen phrase there is nothing to say, and a line of only the user's name
    // would go out.
    if (k < 0 || static_cast<std::size_t>(k) >= lines.size() ||
        lines[static_cast<std::size_t>(k)].empty()) {
        return;
    }
    ui::TextBox& box = c.ui.main.Chat;
    const Packet p = ComposeChatLine(c, box.text, lines[static_cast<std::size_t>(k)]);
    box.text.clear();
    box.selStart = 0;
    // Cleared only after composing, since ComposeChatLine reads the prefix to choose between a
    // whisper and a line to everyone.
    c.state.chat.WhisperPrefix.clear();
    SendPacket(c, p);
    f.Hide();
}

void huifu_Label1_Click(Client& c) {
    c.ui.huifu.Hide();
}

}  // namespace pellora
