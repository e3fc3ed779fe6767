#pragma once
// The word filter every chat line from a player goes through before it is shown.

#include <span>
#include <string>
#include <string_view>

namespace pellora {

// The filter's words in the order they are removed (from chat/filter_words.txt).
std::span<const std::string_view> FilterWords();

// `text` with every occurrence of each filter word removed, word by word in list order; the
// comparison is exact, and the text closes up where a word was.
std::string FilterChat(std::string text);

}  // namespace pellora
