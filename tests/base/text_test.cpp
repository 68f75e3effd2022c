/*
 * Runs the byte-level text helpers over small tables: cutting UTF-8 to a size, reading a decimal
 * number, comparing without case and checking login names. Multi-byte characters and broken
 * sequences are mostly spelled as hex escapes, so the exact bytes are visible. The tests share no
 * state, and their EXPECT checks let the remaining rows run after a failure.
 */
#include "base/text.h"

#include <gtest/gtest.h>

namespace lc {
namespace {

TEST(CutUtf8, KeepsWholeCharactersWithinTheLimit) {
    struct Case {
        std::string_view text;
        std::size_t max;
        std::string_view expected;
    };
    // The limit counts bytes, not characters.
    const Case cases[] = {
        {"abc", 5, "abc"},
        {"abc", 2, "ab"},
        {"ab\xC3\xA9", 3, "ab"},                         // é would be split
        {"ab\xC3\xA9", 4, "ab\xC3\xA9"},                 // fits exactly
        {"\xE2\x82\xAC\xE2\x82\xAC", 5, "\xE2\x82\xAC"}, // two euro signs, room for one
        {"a\xF0\x9F\x98\x80", 4, "a"},                   // emoji needs four bytes
        {"a\xFF\xFE", 2, "a\xFF"},                       // invalid bytes count as one each
        {"a\xC3", 2, "a\xC3"},                           // truncated sequence counts as one byte
        {"", 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cut_utf8(c.text, c.max), c.expected) << c.text << " max " << c.max;
}

TEST(DecimalToInt32, ReadsLikeTheFileAndReplyReaders) {
    struct Case {
        std::string_view text;
        std::int32_t expected;
    };
    // Reading stops at the first character that is no digit, and values out of range are clamped:
    // 2147483648 gives 2147483647.
    const Case cases[] = {
        {"42", 42},
        {"  42", 42},
        {"\t-7x", -7},
        {"+5", 5},
        {"", 0},
        {"abc", 0},
        {"-", 0},
        {" 12 34", 12},
        {"2147483647", 2147483647},
        {"2147483648", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"-99999999999999999999", -2147483647 - 1},
        {"007", 7},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decimal_to_int32(c.text), c.expected) << '"' << c.text << '"';
}

TEST(AsciiCase, FoldsOnlyAsciiLetters) {
    EXPECT_TRUE(equals_ascii_nocase("Glow_Meter", "glow_meter"));
    // The second bytes differ only in bit 0x20, so a fold that set this bit on every byte would
    // call them equal.
    EXPECT_FALSE(equals_ascii_nocase("\xC3\x84", "\xC3\xA4")); // Ä and ä differ
    EXPECT_FALSE(equals_ascii_nocase("ab", "abc"));
    EXPECT_EQ(ascii_fold("MiXeD_1\xC3\x84"), "mixed_1\xC3\x84");
}

TEST(LoginName, AllowsLettersDigitsUnderscoreOnly) {
    // The empty name passes, so a caller that needs a name has to test for that itself.
    for (std::string_view ok : {"", "vardo", "Some_User_42"})
        EXPECT_TRUE(is_login_name(ok)) << ok;
    using namespace std::string_view_literals;
    // The sv suffix keeps the zero byte inside "a\0b"; as a C string it would be "a", a valid
    // name.
    for (std::string_view bad :
         {".."sv, "a/b"sv, "a b"sv, "a&b"sv, "x#"sv, "a\0b"sv, "\xC3\xA4"sv, "a\nb"sv})
        EXPECT_FALSE(is_login_name(bad)) << bad;
}

} // namespace
} // namespace lc
