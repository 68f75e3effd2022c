#include "base/time_text.h"

#include <gtest/gtest.h>
#include <string>
#include <utility>

namespace lc {
namespace {

TEST(TimeText, ReadsTheServicesTimestamps) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> seconds;
    };
    const Case cases[] = {
        {"1970-01-01T00:00:00Z", 0},
        {"2022-05-24T22:22:08Z", 1653430928},
        {"2020-07-15T18:16:11.17106713Z", 1594836971}, // the fraction is dropped
        {"2024-02-29T12:00:00+00:00", 1709208000},
        {"2017-02-05t16:04:10.599099z", 1486310650},
        {"2023-02-29T00:00:00Z", std::nullopt}, // no such day
        {"2022-13-01T00:00:00Z", std::nullopt},
        {"2022-05-24T24:00:00Z", std::nullopt},
        {"1969-12-31T23:59:59Z", std::nullopt},
        {"2022-05-24T22:22:08", std::nullopt}, // no zone
        {"2022-05-24T22:22:08+02:00", std::nullopt},
        {"2022-05-24T22:22:08.Z", std::nullopt},
        {"2022-05-24 22:22:08Z", std::nullopt},
        {"", std::nullopt},
        {"x", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_rfc3339_utc(c.text), c.seconds) << c.text;
}

TEST(TimeText, WritesWhatItReads) {
    for (const std::int64_t s : {std::int64_t{0}, std::int64_t{951782400}, std::int64_t{1653430928},
                                 std::int64_t{4102444799}, std::int64_t{253402300799}}) {
        const std::string text = format_rfc3339_utc(s);
        EXPECT_EQ(text.size(), 20u) << text;
        EXPECT_EQ(parse_rfc3339_utc(text), s) << text;
    }
    EXPECT_EQ(format_rfc3339_utc(951782400), "2000-02-29T00:00:00Z");
    // Runs on one day and jumps between days (the day's text is kept between calls).
    const std::pair<std::int64_t, const char*> run[] = {
        {951782399, "2000-02-28T23:59:59Z"}, {951782400, "2000-02-29T00:00:00Z"},
        {951868799, "2000-02-29T23:59:59Z"}, {951868800, "2000-03-01T00:00:00Z"},
        {951782401, "2000-02-29T00:00:01Z"}, {0, "1970-01-01T00:00:00Z"},
        {-5, "1970-01-01T00:00:00Z"},        {1653430928, "2022-05-24T22:22:08Z"},
    };
    std::string out;
    for (const auto& [seconds, text] : run) {
        out.clear();
        append_rfc3339_utc(out, seconds);
        EXPECT_EQ(out, text) << seconds;
    }
}

} // namespace
} // namespace lc
