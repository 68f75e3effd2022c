/*
 * Pins down how the key scanners read values out of JSON text by plain searching, without parsing
 * it. Two tables of cases drive scan_string() and scan_number(), and two single tests cover the
 * conversion of a scanned id and the more general scan_value() beneath a shortened key. Many
 * expected values differ from what a JSON parser would return, such as an empty string after a
 * blank. These are the behaviour being held fixed, so a stricter scanner would fail here.
 */
#include "api/v5/key_scan.h"
#include "base/text.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace lc {
namespace {

// An empty value and std::nullopt are different results: the first means the key was found with
// nothing before the closing quote, the second that nothing was found.
struct StringCase {
    const char* name;
    std::string text;
    const char* key;
    std::size_t from;
    std::optional<std::string> value;
};

class StringScan : public testing::TestWithParam<StringCase> {};

TEST_P(StringScan, TakesTheValueUpToTheNextQuote) {
    const StringCase& c = GetParam();
    const auto found = scan_string(c.text, c.key, c.from);
    ASSERT_EQ(found.has_value(), c.value.has_value());
    if (found) {
        EXPECT_EQ(found->value, *c.value);
        EXPECT_EQ(c.text[found->end], '"');
        // begin and end form a half-open range into the text. In the "plain" case they are 8 and
        // 16, the eight digits, with the closing quote at 16.
        EXPECT_EQ(c.text.substr(found->begin, found->end - found->begin), *c.value);
    }
}

// The scan skips one byte after the colon, taking it for the opening quote, and reads to the next
// quote. With a blank there, the real opening quote ends the value at once, giving "". With 12345
// the 1 is skipped and the value runs on to the quote of "x", giving "2345,".
INSTANTIATE_TEST_SUITE_P(
    KeyScan, StringScan,
    testing::Values(
        StringCase{"plain", R"({"_id":"44322889","name":"vardo"})", "_id", 0, "44322889"},
        StringCase{"nested_object_earlier_in_text_wins",
                   R"({"users":[{"owner":{"_id":"7"},"_id":"42"}]})", "_id", 0, "7"},
        StringCase{"start_position_skips_earlier_matches", R"({"_id":"1","_id":"2"})", "_id", 2,
                   "2"},
        StringCase{"blank_after_colon_gives_empty_value", R"({"_id": "123"})", "_id", 0, ""},
        StringCase{"escaped_quote_ends_the_value", R"({"bio":"say \"hi\""})", "bio", 0, "say \\"},
        StringCase{"taken_byte_for_byte", R"({"bio":"Rock \u0026 roll"})", "bio", 0,
                   "Rock \\u0026 roll"},
        StringCase{"display_name_is_not_name", R"({"display_name":"Vardo","name":"vardo"})", "name",
                   0, "vardo"},
        StringCase{"key_is_case_sensitive", R"({"_ID":"1"})", "_id", 0, std::nullopt},
        StringCase{"colon_must_follow_the_quote", R"({"_id" :"1"})", "_id", 0, std::nullopt},
        StringCase{"number_read_as_string_loses_its_first_byte", R"({"_id":12345,"x":1})", "_id", 0,
                   "2345,"},
        StringCase{"cut_off_string_is_not_found", R"({"_id":"4432)", "_id", 0, std::nullopt},
        StringCase{"key_at_the_very_end_is_not_found", R"({"_id":)", "_id", 0, std::nullopt},
        StringCase{"key_and_opening_quote_at_the_end", R"({"_id":")", "_id", 0, std::nullopt},
        StringCase{"empty_text", "", "_id", 0, std::nullopt},
        StringCase{"start_past_the_end", R"({"_id":"1"})", "_id", 50, std::nullopt}),
    [](const auto& tp) { return std::string(tp.param.name); });

struct NumberCase {
    const char* name;
    std::string text;
    const char* key;
    std::optional<std::int32_t> value;
};

class NumberScan : public testing::TestWithParam<NumberCase> {};

TEST_P(NumberScan, ConvertsUpToTheNextComma) {
    const NumberCase& c = GetParam();
    EXPECT_EQ(scan_number(c.text, c.key), c.value);
}

// A number needs a comma somewhere after it: {"a":1,"n":5} has none after n and yields nothing,
// while in {"o":{"n":5},"m":1} the text up to the comma is "5}", which still converts to 5. Text
// that is no number, such as null, gives 0.
INSTANTIATE_TEST_SUITE_P(
    KeyScan, NumberScan,
    testing::Values(NumberCase{"plain", R"({"_total":1234,"follows":[]})", "_total", 1234},
                    NumberCase{"negative", R"({"n":-5,"m":1})", "n", -5},
                    NumberCase{"blank_after_colon_is_skipped", R"({"n": 7,"m":1})", "n", 7},
                    NumberCase{"not_a_number_gives_0", R"({"n":null,"m":1})", "n", 0},
                    NumberCase{"closing_its_object_without_any_later_comma", R"({"a":1,"n":5})",
                               "n", std::nullopt},
                    NumberCase{"closing_a_nested_object_reads_to_the_next_comma",
                               R"({"o":{"n":5},"m":1})", "n", 5},
                    NumberCase{"first_occurrence_wins", R"({"x":{"n":1,"y":2},"n":9,"z":0})", "n",
                               1},
                    NumberCase{"empty_text", "", "n", std::nullopt}),
    [](const auto& tp) { return std::string(tp.param.name); });

TEST(KeyScan, BlankBeforeAStringIdGivesNumberZero) {
    const auto found = scan_string(R"({"_id": "44322889"})", "_id");
    ASSERT_TRUE(found);
    // The scan succeeds with an empty value, and converting that gives 0, so a caller cannot tell
    // such an id from a real 0.
    EXPECT_EQ(decimal_to_int32(found->value), 0);
}

TEST(KeyScan, ShorterSearchTextMatchesAnyKeyEndingInIt) {
    // The follower pages' cursor is searched as cursor": so that "_cursor" matches.
    const std::string page = R"({"_total":3,"_cursor":"1500001000000023757","follows":[]})";
    // The 1 steps over the opening quote and the last argument is the byte that ends the value.
    // match is where the search text itself begins, here 14, after the underscore.
    const auto found = scan_value(page, "cursor\":", 1, '"');
    ASSERT_TRUE(found);
    EXPECT_EQ(found->value, "1500001000000023757");
    EXPECT_EQ(found->match, page.find("cursor"));
}

} // namespace
} // namespace lc
