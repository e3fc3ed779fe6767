/*
 * Converts text between UTF-8 and the wire's GBK or single-byte forms, one character at a time.
 * Converter wraps an iconv descriptor, and each thread keeps one per direction. Utf8Characters
 * splits text by lead byte. Utf8ToGbk and SingleByteBytes map each piece to wire bytes, writing
 * '?' for anything that cannot be encoded. GbkToUtf8 and GbkBytesToUtf8 decode wire bytes, writing
 * U+FFFD for a pair that cannot be converted. If iconv_open fails, Ok is false and every caller
 * takes the replacement path without calling iconv.
 */
#include "wire/gbk.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>

namespace pellora {
namespace {

class Converter {
  public:
    // iconv_open returns (iconv_t)-1 on failure. Ok tests for that value, and the destructor then
    // skips iconv_close.
    Converter(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~Converter() {
        if (Ok()) iconv_close(m_cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool Ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

    // Converts one unit; false when iconv refuses it.
    bool Convert(std::string_view in, std::string& out) {
        // Output longer than 16 bytes makes iconv return -1, so Convert reports failure instead of
        // truncating.
        char buffer[16];
        // iconv's signature takes a non-const char**, but iconv does not write through the input
        // pointer.
        char* inPtr = const_cast<char*>(in.data());
        std::size_t inLeft = in.size();
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        // A null input resets the shift state, so state left over from one unit cannot change the
        // next.
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        // Any input left unconsumed counts as failure, so a unit converts wholly or not at all.
        if (iconv(m_cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1) ||
            inLeft != 0) {
            return false;
        }
        out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
        return true;
    }

  private:
    iconv_t m_cd;
};

std::size_t Utf8Length(unsigned char lead) {
    // For example, 0xE4 & 0xF0 is 0xE0, so a character with that lead byte is three bytes long.
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 1;  // a stray continuation byte stands alone
}

// Only code points below 0x10000 are encoded; in this file the argument is a byte value or 0xFFFD.
// For example, 0xFFFD becomes EF BF BD.
void AppendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// Opening a converter costs a large allocation and a table lookup, and text is converted a
// character at a time (character counts, chat lines), so each thread keeps one per direction.
// Every conversion resets the converter's shift state first.
Converter& ToGbk() {
    thread_local Converter conv("GBK", "UTF-8");
    return conv;
}

Converter& FromGbk() {
    thread_local Converter conv("UTF-8", "GBK");
    return conv;
}

}  // namespace

std::vector<std::string_view> Utf8Characters(std::string_view text) {
    std::vector<std::string_view> chars;
    for (std::size_t i = 0; i < text.size();) {
        // min clips a sequence cut short at the end, so a lone final 0xE4 becomes a one-byte
        // piece.
        std::size_t n = std::min(Utf8Length(static_cast<unsigned char>(text[i])), text.size() - i);
        chars.push_back(text.substr(i, n));
        i += n;
    }
    return chars;
}

std::vector<std::uint8_t> Utf8ToGbk(std::string_view text) {
    Converter& conv = ToGbk();
    std::vector<std::uint8_t> out;
    std::string unit;
    for (std::string_view ch : Utf8Characters(text)) {
        unit.clear();
        // Each unconvertible character becomes a single '?', whatever its length.
        if (conv.Ok() && conv.Convert(ch, unit)) {
            out.insert(out.end(), unit.begin(), unit.end());
        } else {
            out.push_back('?');
        }
    }
    return out;
}

std::string GbkToUtf8(std::span<const std::uint8_t> bytes) {
    Converter& conv = FromGbk();
    std::string out;
    // The field is read as NUL-terminated: decoding stops at the first zero byte.
    for (std::size_t i = 0; i < bytes.size() && bytes[i] != 0;) {
        if (bytes[i] < 0x80) {
            out.push_back(static_cast<char>(bytes[i]));
            ++i;
            continue;
        }
        // A lead byte at the very end of the field has no trail byte: it is dropped.
        if (i + 1 >= bytes.size() || bytes[i + 1] == 0) break;
        const char pair[2] = {static_cast<char>(bytes[i]), static_cast<char>(bytes[i + 1])};
        if (!conv.Ok() || !conv.Convert(std::string_view(pair, 2), out)) AppendUtf8(out, 0xFFFD);
        i += 2;
    }
    return out;
}

std::string GbkBytesToUtf8(std::span<const std::uint8_t> bytes) {
    Converter& conv = FromGbk();
    std::string out;
    for (std::size_t i = 0; i < bytes.size();) {
        if (bytes[i] < 0x80) {
            out.push_back(static_cast<char>(bytes[i]));
            ++i;
            continue;
        }
        // A trail byte must be 0x40 to 0xFE and not 0x7F. Otherwise only the lead byte is replaced
        // and the next byte is read again, so 0x81 0x30 gives U+FFFD then '0'. Unlike GbkToUtf8,
        // zero bytes do not end decoding.
        const bool pair = i + 1 < bytes.size() && bytes[i + 1] >= 0x40 && bytes[i + 1] != 0x7F &&
                          bytes[i + 1] != 0xFF;
        if (!pair) {
            AppendUtf8(out, 0xFFFD);
            ++i;
            continue;
        }
        const char unit[2] = {static_cast<char>(bytes[i]), static_cast<char>(bytes[i + 1])};
        if (!conv.Ok() || !conv.Convert(std::string_view(unit, 2), out)) AppendUtf8(out, 0xFFFD);
        i += 2;
    }
    return out;
}

std::string BlankControls(std::string text) {
    // Control characters are single bytes in UTF-8 and never part of a longer character.
    for (char& ch : text) {
        // A tab (0x09) or DEL (0x7F) becomes a blank, while bytes of multi-byte characters are all
        // 0x80 or above and stay unchanged.
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) ch = ' ';
    }
    return text;
}

std::string SingleByteText(std::span<const std::uint8_t> bytes) {
    std::string out;
    for (std::uint8_t b : bytes) {
        if (b == 0) break;
        // Each byte is used as the code point of the same value, so 0xE9 becomes C3 A9.
        AppendUtf8(out, b);
    }
    return out;
}

std::vector<std::uint8_t> SingleByteBytes(std::string_view text) {
    std::vector<std::uint8_t> out;
    for (std::string_view ch : Utf8Characters(text)) {
        std::uint32_t code = '?';
        const auto b0 = static_cast<unsigned char>(ch[0]);
        if (ch.size() == 1) {
            code = b0;
        } else if (ch.size() == 2) {
            const auto b1 = static_cast<unsigned char>(ch[1]);
            // A two-byte character decodes to 0x80 to 0x7FF, and only values up to 0xFF fit in one
            // byte. C3 A9 gives 0xE9, while 0x100 and above stay '?', as do all three- and
            // four-byte characters.
            const std::uint32_t decoded = (b0 & 0x1Fu) << 6 | (b1 & 0x3Fu);
            if (decoded <= 0xFF) code = decoded;
        }
        out.push_back(static_cast<std::uint8_t>(code));
    }
    return out;
}

}  // namespace pellora
