/*
 * Tests the text helpers that count in characters rather than bytes: padding, counting, cutting,
 * the single-byte test and left-to-right replacement.
 */
#include "wire/text.h"

#include <gtest/gtest.h>

namespace pellora {
namespace {

TEST(Text, PadRightCountsCharactersNotBytes) {
    struct {
        std::string text;
        std::size_t n;
        std::string padded;
    } const cases[] = {
        {"12", 5, "12   "},      {"中文", 4, "中文  "}, {"abcdef", 3, "abcdef"},
        {"中文字", 3, "中文字"}, {"", 2, "  "},
    };
    // Pads with spaces up to n characters and never shortens: "中文" is two characters, so 4 adds
    // two spaces.
    for (const auto& k : cases) EXPECT_EQ(PadRight(k.text, k.n), k.padded) << k.text;
}

TEST(Text, CharactersAreCountedCutAndDroppedWhole) {
    EXPECT_EQ(CharacterCount("a中b"), 3u);
    EXPECT_EQ(FirstCharacters("a中b", 2), "a中");
    EXPECT_EQ(FirstCharacters("a中b", 9), "a中b");
    EXPECT_EQ(DropCharacters("a中b", 2), "b");
    EXPECT_EQ(DropCharacters("a中b", 3), "");
}

TEST(Text, SingleByteCharactersAreThoseOfOneByteInTheServersCodePage) {
    EXPECT_TRUE(IsSingleByteChar("a"));
    EXPECT_TRUE(IsSingleByteChar(" "));
    EXPECT_FALSE(IsSingleByteChar("中"));
    // A full-width colon is not single-byte even though it is punctuation.
    EXPECT_FALSE(IsSingleByteChar("："));
}

TEST(Text, ReplaceAllScansOnceLeftToRight) {
    EXPECT_EQ(ReplaceAll("Ann and Annie", "Ann", "你"), "你 and 你ie");
    // Matching resumes after each match and the inserted text is not searched again: "aaa" matches
    // at 0, leaving "a", giving "aa".
    EXPECT_EQ(ReplaceAll("aaa", "aa", "a"), "aa");
    EXPECT_EQ(ReplaceAll("abc", "", "x"), "abc");
    // Removing the inner match joins "fu" and "ck", and that joined text is not searched again.
    EXPECT_EQ(ReplaceAll("fufuckck", "fuck", ""), "fuck");
}

}  // namespace
}  // namespace pellora
