#include "chat/chat.h"

#include <algorithm>
#include <span>
#include <vector>

#include "audio/sound.h"
#include "chat/filter.h"
#include "client/client.h"
#include "rules/cards.h"
#include "transport/rings.h"
#include "wire/gbk.h"
#include "wire/text.h"

namespace pellora {
namespace {

constexpr std::size_t kHistoryLimit = 100;
constexpr std::size_t kHistoryWidth = 44;
constexpr std::size_t kMessageLineCharacters = 45;
constexpr std::size_t kTextOffset = 16;
constexpr std::size_t kTextBytes = 200;
constexpr std::int16_t kBlinkSteps = 8;

constexpr std::string_view kSays = "说道： ";
constexpr std::string_view kTooFast = "（发送消息太快！）";
constexpr std::string_view kYou = "你";

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

void ScrollToLastLine(ui::ListBox& list) {
    if (!list.lines.empty()) list.topIndex = static_cast<int>(list.lines.size()) - 1;
}

bool WhisperStands(const ChatState& chat, std::string_view input) {
    return !chat.WhisperPrefix.empty() && input.find(chat.WhisperPrefix) != std::string::npos;
}

// Queues the typed line `text`; false when there is nothing to say (an empty line, blanks, or
// the whisper prefix alone).
bool SendTypedLine(Client& c, const std::string& text) {
    ChatState& chat = c.state.chat;
    if (text.empty() || TrimBlanks(text) == chat.WhisperPrefix) return false;
    const std::string message =
        WhisperStands(chat, text) ? DropCharacters(text, CharacterCount(chat.WhisperPrefix)) : text;
    const Packet p = ComposeChatLine(c, text, message);
    chat.WhisperPrefix.clear();
    c.ui.main.Chat.text.clear();
    c.ui.main.Chat.selStart = 0;
    SendPacket(c, p);
    return true;
}

// Relative position of the player with seat bit `bit`; 0 is the user. A byte from the wire
// may have any bit set, so the difference is reduced into 0..3 whatever its sign.
std::size_t PositionOf(const Client& c, std::uint8_t bit) {
    const int difference = rules::BitIndex(bit) - rules::BitIndex(c.state.seats[0].seatMask);
    return static_cast<std::size_t>(((difference % 4) + 4) % 4);
}

// The line's GBK text, up to its first 0 byte or the end of its 200 bytes. Control
// characters would break a one-line list apart or hide what follows; they show as blanks.
std::string DecodeChatText(const Packet& p) {
    return BlankControls(
        GbkToUtf8(std::span<const std::uint8_t>(p.data() + kTextOffset, kTextBytes)));
}

// The voice phrase a line from another player carries: the sender's voice file for the
// phrase's letter and number. Only a letter or digit can name one; any other byte would put a
// path separator or a dot into the file name.
void PlayVoicePhrase(Client& c, std::size_t sender, const Packet& p) {
    const unsigned char letter = p[13];
    const bool alnum = (letter >= '0' && letter <= '9') || (letter >= 'A' && letter <= 'Z') ||
                       (letter >= 'a' && letter <= 'z');
    if (!alnum) return;
    const std::string ending =
        std::string(1, static_cast<char>(letter)) + std::to_string(p[15]) + ".wav";
    StopSound(c);
    PlaySound(c, VoiceFileName(c, static_cast<int>(sender), ending), false);
    SetSoundVolume(c, kFullVolume);
}

void ShowChatLine(Client& c, const std::string& line) {
    ui::ListBox& history = c.ui.Talk.Text1;
    AddWrappedLines(history, line, kHistoryWidth);
    ScrollToLastLine(history);
    ShowInMessageLines(c, FirstCharacters(line, kMessageLineCharacters));
}

void PlaceChatWindow(Client& c, double topShare, double leftShare) {
    const ui::MainForm& m = c.ui.main;
    ui::ChatForm& talk = c.ui.Talk;
    talk.Show();
    talk.topmost = true;
    talk.top = topShare * m.height;
    talk.left = leftShare * m.width;
}

}  // namespace

Packet ComposeChatLine(Client& c, std::string_view input, const std::string& message) {
    const ChatState& chat = c.state.chat;
    const std::string& me = c.state.players[0].nickname;
    Packet p{};
    p[3] = static_cast<std::uint8_t>(PacketType::Chat);
    p[6] = c.state.seats[0].seatMask;
    std::string& out = c.state.transport.ChatOutText;
    if (WhisperStands(chat, input)) {
        p[11] = chat.WhisperTarget;
        // A target without a seat bit cannot be whispered to: the line goes to everyone and
        // says whom it was meant for.
        out = chat.WhisperTarget == 0 ? me + DropCharacters(chat.WhisperPrefix, 1) + message
                                      : message;
    } else {
        out = me + std::string(kSays) + message;
    }
    return p;
}

void Chat_KeyPress(Client& c, int keyAscii) {
    ChatState& chat = c.state.chat;
    ui::TextBox& box = c.ui.main.Chat;
    ui::ListBox& history = c.ui.Talk.Text1;
    if (history.lines.size() > kHistoryLimit) history.Clear();
    if (keyAscii == kKeyReturn && !c.state.connection.Spectator) {
        if (chat.ChatReady) {
            // The pause starts even when there turns out to be nothing to send.
            chat.ChatReady = false;
            c.ui.main.TimerChat.Enable();
            SendTypedLine(c, box.text);
        } else if (!box.text.empty()) {
            history.AddItem(std::string(kTooFast));
            box.text.clear();
            box.selStart = 0;
            ScrollToLastLine(history);
        }
    }
    if (!chat.WhisperPrefix.empty() && keyAscii == kKeyBackspace) {
        chat.BackspaceText = box.text;
        if (box.selStart <= CharacterCount(chat.WhisperPrefix)) chat.DropPrefixPending = true;
    }
}

void Chat_Change(Client& c) {
    ChatState& chat = c.state.chat;
    ui::TextBox& box = c.ui.main.Chat;
    if (chat.DropPrefixPending) {
        // Backspace inside the prefix takes the whole prefix and nothing of the message.
        chat.DropPrefixPending = false;
        box.text = DropCharacters(chat.BackspaceText, CharacterCount(chat.WhisperPrefix));
        chat.WhisperPrefix.clear();
        chat.WhisperRest.clear();
        chat.WhisperTarget = 0;
        box.selStart = CharacterCount(box.text);
    }
    // Pasted or composed text can come in longer than the box takes.
    if (box.maxLength > 0 && CharacterCount(box.text) > box.maxLength) {
        box.text = FirstCharacters(box.text, box.maxLength);
        box.selStart = std::min(box.selStart, box.maxLength);
    }
}

void SendChatLine(Client& c) {
    ui::TextBox& box = c.ui.main.Chat;
    const std::string text = box.text;
    box.text.clear();
    box.selStart = 0;
    SendTypedLine(c, text);
}

void Tou_Click(Client& c, int index) {
    if (!c.state.connection.Verified || index < 1 || index >= kPositions) return;
    const std::string& nickname = c.state.players[static_cast<std::size_t>(index)].nickname;
    if (nickname.empty()) return;
    ChatState& chat = c.state.chat;
    ui::TextBox& box = c.ui.main.Chat;
    const std::string prefix = "你对" + nickname + "说 ：";
    chat.WhisperRest = box.text;
    chat.WhisperTarget = c.state.seats[static_cast<std::size_t>(index)].seatMask;
    // A whisper already under way gives way to the new one; the message typed so far stays.
    if (!box.text.empty() && WhisperStands(chat, chat.WhisperRest)) {
        chat.WhisperRest = DropCharacters(chat.WhisperRest, CharacterCount(chat.WhisperPrefix));
    }
    chat.WhisperPrefix = prefix;
    box.text = chat.WhisperPrefix + chat.WhisperRest;
    if (box.maxLength > 0) box.text = FirstCharacters(box.text, box.maxLength);
    box.selStart = CharacterCount(box.text);
    box.hasFocus = true;
}

namespace {

// A player is known by the account; a nickname can be chosen to look like another's.
const std::string& MuteKey(const PlayerInfo& player) {
    return player.account.empty() ? player.nickname : player.account;
}

constexpr int kRightButton = 2;

}  // namespace

bool IsMuted(const Client& c, int index) {
    if (index < 1 || index >= kPositions) return false;
    const PlayerInfo& player = c.state.players[static_cast<std::size_t>(index)];
    if (MuteKey(player).empty()) return false;
    return c.state.chat.MutedAccounts.count(MuteKey(player)) > 0;
}

void Tou_MouseDown(Client& c, int index, int button) {
    if (button != kRightButton || index < 1 || index >= kPositions) return;
    const PlayerInfo& player = c.state.players[static_cast<std::size_t>(index)];
    if (MuteKey(player).empty()) return;
    const ui::Image& avatar = c.ui.main.Tou[static_cast<std::size_t>(index)];
    c.ui.main.TouMenu.Open({IsMuted(c, index) ? kUnmuteItem : kMuteItem},
                           avatar.left + avatar.width / 2, avatar.top + avatar.height / 2, index);
}

void TouMenu_Click(Client& c, int item) {
    ui::PopupMenu& menu = c.ui.main.TouMenu;
    menu.visible = false;
    const int index = menu.owner;
    if (item != 0 || index < 1 || index >= kPositions) return;
    const std::string key = MuteKey(c.state.players[static_cast<std::size_t>(index)]);
    if (key.empty()) return;
    if (IsMuted(c, index)) {
        c.state.chat.MutedAccounts.erase(key);
    } else {
        c.state.chat.MutedAccounts.insert(key);
    }
}

void TimerChat_Timer(Client& c) {
    c.ui.main.TimerChat.Disable();
    c.state.chat.ChatReady = true;
}

void OnChatMessage(Client& c, const Packet& p) {
    const std::string text = DecodeChatText(p);
    const std::uint8_t sender = p[6] & 0x0F;
    if (sender == 0) {
        // A line of the server's own: shown as it came.
        ShowChatLine(c, text);
        return;
    }
    const std::size_t s = PositionOf(c, sender);
    // A muted player is neither shown nor heard, not even as a blinking chat button.
    if (IsMuted(c, static_cast<int>(s))) return;
    if (p[9] == 1 && s != 0) PlayVoicePhrase(c, s, p);
    const std::string& me = c.state.players[0].nickname;
    std::string line;
    bool mine = s == 0;
    if (p[11] != 0) {
        const std::size_t t = PositionOf(c, p[11]);
        line = c.state.players[s].nickname + "对" + c.state.players[t].nickname +
               std::string(kSays) + text;
        mine = mine || t == 0;
    } else {
        line = text;
    }
    if (mine) line = ReplaceAll(line, me, kYou);
    ShowChatLine(c, FilterChat(line));
    if (s != 0) {
        c.state.clock.BlinkCount = kBlinkSteps;
        c.state.tasks.BlinkTask.Start();
    }
}

void ShowInMessageLines(Client& c, const std::string& line) {
    auto& lines = c.ui.main.Sysmsg;
    if (lines[1].lines.empty() && lines[0].lines.empty()) {
        lines[0].Clear();
        lines[0].AddItem(line);
    } else if (lines[1].lines.empty()) {
        lines[1].Clear();
        lines[1].AddItem(line);
    } else {
        const std::string older = lines[1].lines.front();
        lines[0].Clear();
        lines[0].AddItem(older);
        lines[1].Clear();
        lines[1].AddItem(line);
    }
}

void AddWrappedLines(ui::ListBox& list, std::string_view text, std::size_t width) {
    const std::vector<std::string_view> chars = Utf8Characters(text);
    std::size_t n = chars.size();
    for (std::size_t i = 0; i < chars.size(); ++i) {
        if (chars[i] == std::string_view("\0", 1)) {
            n = i;
            break;
        }
    }
    if (n == 0) return;
    // Positions count from 1, as the wrapping rule is stated: c is where the next line
    // starts, w the width gathered since the last cut.
    auto join = [&](std::size_t from, std::size_t to) {
        std::string s;
        for (std::size_t k = from; k <= to; ++k) s.append(chars[k - 1]);
        return s;
    };
    std::size_t w = 0;
    std::size_t start = 1;
    for (std::size_t i = 1; i <= n; ++i) {
        if (i == n || w >= width) {
            if (start == 1) {
                list.AddItem(join(start, i));
                start = i + 1;
            } else {
                // The last line also takes the last character, which would otherwise open a
                // line of its own that is never written.
                list.AddItem(" " + join(start, i == n ? i : i - 1));
                start = i;
            }
            w = 0;
        }
        w += IsSingleByteChar(chars[i - 1]) ? 1 : 2;
    }
}

void ToggleChatWindow(Client& c) {
    ui::ChatForm& talk = c.ui.Talk;
    if (talk.visible) {
        talk.Hide();
        return;
    }
    if (c.state.display.ScaleY < 1) {
        PlaceChatWindow(c, 0.6, 0.27);
    } else {
        PlaceChatWindow(c, 0.66, 0.3);
    }
}

void ShowChatWindowByKeys(Client& c) {
    PlaceChatWindow(c, 0.66, 0.3);
}

void Talk_Label1_Click(Client& c) {
    c.ui.Talk.Hide();
}

bool AltThenC(Client& c, int keyCode) {
    ui::MainForm& m = c.ui.main;
    if (keyCode == kKeyAlt) {
        m.altLatch = true;
    } else if (keyCode == kKeyC) {
        m.cLatch = true;
    } else {
        m.altLatch = false;
        m.cLatch = false;
    }
    if (!m.altLatch || !m.cLatch) return false;
    m.altLatch = false;
    m.cLatch = false;
    return true;
}

void Talk_Text1_KeyDown(Client& c, int keyCode) {
    if (AltThenC(c, keyCode)) c.ui.Talk.Hide();
}

}  // namespace pellora
