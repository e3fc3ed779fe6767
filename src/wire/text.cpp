/*
 * Counts, cuts and pads UTF-8 text by characters, not bytes. Utf8Characters splits the text into
 * views onto the same buffer, so the start of character n becomes a byte offset by subtracting
 * text.data() from that view's data(). IsSingleByteChar asks the GBK encoder how wide a character
 * is. ReplaceAll works on bytes alone.
 */
#include "wire/text.h"

#include "wire/gbk.h"

namespace pellora {

std::size_t CharacterCount(std::string_view text) {
    return Utf8Characters(text).size();
}

std::string FirstCharacters(std::string_view text, std::size_t n) {
    const auto chars = Utf8Characters(text);
    // When n is the character count or more, chars[n] does not exist, so the whole text is
    // returned: "héllo" has 5 characters, and n = 5 gives it back unchanged.
    if (chars.size() <= n) return std::string(text);
    // Characters are views into `text`, so the cut is where character n begins.
    return std::string(text.substr(0, static_cast<std::size_t>(chars[n].data() - text.data())));
}

std::string DropCharacters(std::string_view text, std::size_t n) {
    const auto chars = Utf8Characters(text);
    // The same bound as FirstCharacters: n at or past the count leaves nothing to keep.
    if (chars.size() <= n) return {};
    return std::string(text.substr(static_cast<std::size_t>(chars[n].data() - text.data())));
}

std::string PadRight(std::string text, std::size_t n) {
    // Counting characters rather than bytes matters here: "é" is two bytes but one character, so
    // PadRight("é", 3) appends two blanks.
    const std::size_t count = CharacterCount(text);
    if (count < n) text.append(n - count, ' ');
    return text;
}

bool IsSingleByteChar(std::string_view ch) {
    if (ch.empty()) return true;
    // An ASCII byte is one GBK byte without conversion. Anything else is measured through
    // Utf8ToGbk, where a character GBK lacks becomes "?" and so counts as single-byte.
    if (static_cast<unsigned char>(ch.front()) < 0x80) return true;
    return Utf8ToGbk(ch).size() == 1;
}

std::string ReplaceAll(std::string_view text, std::string_view word, std::string_view with) {
    if (word.empty()) return std::string(text);
    std::string out;
    std::size_t from = 0;
    // Each search restarts at `from`, just past the last match, so text inserted from `with` is
    // never searched again and overlapping matches are not: "aaa" with word "aa" and with "X"
    // gives "Xa".
    for (std::size_t at = text.find(word); at != std::string_view::npos;
         at = text.find(word, from)) {
        out.append(text.substr(from, at - from));
        out.append(with);
        from = at + word.size();
    }
    out.append(text.substr(from));
    return out;
}

}  // namespace pellora
