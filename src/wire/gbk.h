#pragma once
// The server speaks GBK (code page 936) whatever the local system uses; inside the program
// every text is UTF-8. Conversion goes through iconv so the process locale never matters.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pellora {

// One UTF-8 character of `text` as GBK bytes (one or two). A character GBK cannot represent
// becomes "?", as the system's own conversion would.
std::vector<std::uint8_t> Utf8ToGbk(std::string_view text);

// GBK bytes to UTF-8. A byte with its high bit set starts a two-byte character; a pair that is
// not valid GBK becomes U+FFFD. The input ends at its first 0 byte.
std::string GbkToUtf8(std::span<const std::uint8_t> bytes);

// GBK bytes of one line of a file to UTF-8. Every byte counts, a 0 byte included (it becomes
// U+0000), and a pair is one character only when its second byte can be a trail byte
// (0x40..0xFE but 0x7F): a lead byte without one becomes U+FFFD by itself and never takes the
// byte after it.
std::string GbkBytesToUtf8(std::span<const std::uint8_t> bytes);

// `text` with every control character (below 0x20, and 0x7F) as a blank: a text from the
// wire or a value bound for a file stays one line, so it can neither break a list line in
// two nor forge a line of a file.
std::string BlankControls(std::string text);

// A single-byte text (account names): each byte is one character with that code, ended by the
// first 0 byte or the end of the field.
std::string SingleByteText(std::span<const std::uint8_t> bytes);

// The other way: each character of `text` as one byte, its code; a character beyond one byte
// cannot be sent and becomes "?".
std::vector<std::uint8_t> SingleByteBytes(std::string_view text);

// Splits UTF-8 text into its characters (each a string_view onto `text`).
std::vector<std::string_view> Utf8Characters(std::string_view text);

}  // namespace pellora
