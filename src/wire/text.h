#pragma once
// Counting and cutting text by characters. Inside the program text is UTF-8, while the table's
// limits (100 characters to a chat line, 44 half-width units to a history line, a column of
// 12 characters) speak of characters as the user sees them, never of bytes.

#include <cstddef>
#include <string>
#include <string_view>

namespace pellora {

// The number of characters of `text`.
std::size_t CharacterCount(std::string_view text);

// The first n characters of `text` (all of it when it is shorter).
std::string FirstCharacters(std::string_view text, std::size_t n);

// `text` without its first n characters ("" when it is not longer).
std::string DropCharacters(std::string_view text, std::size_t n);

// `text` followed by blanks up to n characters; a text of n or more characters comes back
// unchanged.
std::string PadRight(std::string text, std::size_t n);

// True when the character (one UTF-8 character) takes one byte in the server's code page:
// it is half-width and counts 1 where a double-byte character counts 2.
bool IsSingleByteChar(std::string_view ch);

// Every occurrence of `word` replaced by `with`, scanning left to right once; the replaced
// text is not scanned again. An empty word changes nothing.
std::string ReplaceAll(std::string_view text, std::string_view word, std::string_view with);

}  // namespace pellora
