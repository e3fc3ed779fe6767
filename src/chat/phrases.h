#pragma once
// Quick phrases: ready-made lines from chat.txt beside the program, sent with a double-click
// from the phrase window huifu, which the two phrase buttons of the table open.

#include <cstddef>
#include <string_view>

namespace pellora {

class Client;

// More phrases than this are not read: a file asking for millions would otherwise stall the
// window while it fills a list nobody can scroll through.
inline constexpr std::size_t kMaxPhrases = 500;

// The phrase count of chat.txt's "num": a decimal number taken to the nearest whole number,
// anything that is not a number 0, and no more than kMaxPhrases.
std::size_t PhraseCount(std::string_view num);

// Fills the phrase list from P/chat.txt the first time the window loads; a missing file
// leaves it empty.
void LoadPhraseWindow(Client& c);
// imgword1_Click and imgword2_Click: opens the phrase window over the lower table.
void OpenPhraseWindow(Client& c);
// A double-click on a phrase sends it, to the whisper target while the whisper prefix stands
// in the input box, and closes the window.
void List1_DblClick(Client& c);
// The window's label closes it.
void huifu_Label1_Click(Client& c);

}  // namespace pellora
