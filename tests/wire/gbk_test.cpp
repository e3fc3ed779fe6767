/*
 * Tests the conversions between UTF-8 text and GBK bytes: a round trip, decoding of
 * zero-terminated and broken fields, a line decoder that keeps every byte, control blanking and a
 * byte-per-character decoder.
 */
#include <gtest/gtest.h>

#include <clocale>

#include "wire/gbk.h"

namespace pellora {
namespace {

TEST(Gbk, RoundTripsMixedTextWhateverTheLocale) {
    // The C locale is set so the result must not rely on the C library's locale.
    std::setlocale(LC_ALL, "C");
    const std::string text = "a牌b";
    const std::vector<std::uint8_t> gbk = Utf8ToGbk(text);
    // One byte for each ASCII letter and two for the Chinese character make 4.
    ASSERT_EQ(gbk.size(), 4u);
    EXPECT_EQ(gbk[0], 'a');
    EXPECT_EQ(gbk[1], 0xC5);  // 牌 in GBK
    EXPECT_EQ(gbk[2], 0xC6);
    EXPECT_EQ(gbk[3], 'b');
    EXPECT_EQ(GbkToUtf8(gbk), text);
}

TEST(Gbk, DecodingStopsAtZeroAndSurvivesBrokenInput) {
    const std::vector<std::uint8_t> withZero = {'h', 'i', 0, 'x'};
    EXPECT_EQ(GbkToUtf8(withZero), "hi");
    // A lead byte at the end of the field has no trail byte.
    const std::vector<std::uint8_t> cut = {'o', 'k', 0xC5};
    EXPECT_EQ(GbkToUtf8(cut), "ok");
    // 0xFF 0xFF is no GBK character.
    const std::vector<std::uint8_t> invalid = {0xFF, 0xFF, 'z'};
    EXPECT_EQ(GbkToUtf8(invalid), "\xEF\xBF\xBDz");
    // Characters outside GBK become "?".
    EXPECT_EQ(Utf8ToGbk("\xF0\x9F\x82\xA1"), std::vector<std::uint8_t>{'?'});
}

TEST(Gbk, FileLinesKeepEveryByteAndALeadByteNeverTakesWhatFollows) {
    const struct {
        std::vector<std::uint8_t> bytes;
        std::string text;
    } cases[] = {
        {{'a', 0, 'b'}, std::string("a\0b", 3)},
        {{'k', '=', 0xC5, '\n', 'x'}, "k=\xEF\xBF\xBD\nx"},
        {{0xC5, '=', '1'}, "\xEF\xBF\xBD=1"},
        {{0xC4, 0xE3, 0xBA}, "你\xEF\xBF\xBD"},
        {{0xB0, '['}, "癧"},
    };
    // Unlike GbkToUtf8, zero bytes are kept; a lead byte whose next byte cannot follow it becomes
    // the replacement sequence, and that next byte is then decoded on its own.
    for (const auto& k : cases) EXPECT_EQ(GbkBytesToUtf8(k.bytes), k.text);
    // Each control byte, CR, LF, tab, DEL and 0x01 alike, becomes one space, so "\r\n" turns into
    // two spaces.
    EXPECT_EQ(BlankControls("a\r\nb\tc\x7f你\x01"), "a  b c 你 ");
}

TEST(Gbk, SingleByteTextKeepsEveryByteAsItsCode) {
    const std::vector<std::uint8_t> bytes = {'a', 0xE9, 0, 'b'};
    // Each byte becomes the character with that code, so 0xE9 takes its two-byte UTF-8 form, and
    // the zero ends the text before 'b'.
    EXPECT_EQ(SingleByteText(bytes), "a\xC3\xA9");
}

}  // namespace
}  // namespace pellora
