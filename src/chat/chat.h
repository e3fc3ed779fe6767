#pragma once
// Talking at the table: the input line and its Enter key, the send button, whispers started
// from an avatar, the pause after a line sent with Enter, lines relayed by the server shown in
// the chat window and the two message lines, and the chat window itself.
//
// Nothing is shown when a line is sent: the user's own lines come back from the server like
// everyone else's and are told apart by their sender's seat bit.

#include <cstddef>
#include <string>
#include <string_view>

#include "wire/packet.h"

namespace pellora {

class Client;

namespace ui {
struct ListBox;
}

inline constexpr int kKeyReturn = 13;
inline constexpr int kKeyBackspace = 8;
inline constexpr int kKeyAlt = 18;
inline constexpr int kKeyC = 67;

// Every key typed into the input box Chat, with its character code: Enter sends the line,
// Backspace at the whisper prefix arranges for the whole prefix to go.
void Chat_KeyPress(Client& c, int keyAscii);
// Every change of the input box's text.
void Chat_Change(Client& c);
// The send button (AnNiu 0): as Enter, but neither paused nor refused to a spectator.
void SendChatLine(Client& c);
// A click on the avatar of relative position `index`: a whisper to that player.
void Tou_Click(Client& c, int index);
// The right button on the avatar of relative position `index` offers to mute that player's
// chat lines and voice phrases for the rest of the run, or to hear them again.
void Tou_MouseDown(Client& c, int index, int button);
// An item of the avatar menu was picked.
void TouMenu_Click(Client& c, int item);
// Whether the player at relative position `index` is muted.
bool IsMuted(const Client& c, int index);

inline constexpr const char* kMuteItem = "屏蔽此玩家";
inline constexpr const char* kUnmuteItem = "取消屏蔽";

// TimerChat: the pause after a line sent with Enter is over.
void TimerChat_Timer(Client& c);

// A chat packet for `message` from the user's seat, to the whisper target when the input box
// text `input` still holds the whisper prefix, to everyone otherwise. Sets ChatOutText, which
// SendPacket writes into the packet.
Packet ComposeChatLine(Client& c, std::string_view input, const std::string& message);

// A chat line relayed by the server (type 19).
void OnChatMessage(Client& c, const Packet& p);

// Shows a line in the two one-line message lists; the newest is below once there are two.
void ShowInMessageLines(Client& c, const std::string& line);

// Adds `text` to `list` in lines of about `width` half-width units (a double-byte character
// counts two); every line after the first starts with a blank.
void AddWrappedLines(ui::ListBox& list, std::string_view text, std::size_t width);

// The chat window Talk: shown or hidden by the chat label (Lbchat) and the chat button
// (AnNiu 1), placed over the lower middle of the table.
void ToggleChatWindow(Client& c);
// Alt then C on the table shows it.
void ShowChatWindowByKeys(Client& c);
// Follows a key going down on the table or in the chat history: true once Alt and then C
// have gone down with no other key between them. The two latches are shared, so Alt on the
// table and C in the history count as well.
bool AltThenC(Client& c, int keyCode);
// Its label across the top hides it.
void Talk_Label1_Click(Client& c);
// Alt then C in its history hides it again.
void Talk_Text1_KeyDown(Client& c, int keyCode);

}  // namespace pellora
