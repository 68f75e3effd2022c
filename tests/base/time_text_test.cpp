/*
 * Checks the conversions between seconds since 1970 and timestamp text, in UTC and in local time.
 * The reader is tried on good and malformed text first, then the writer's output is fed back to
 * the reader and compared with fixed strings. The local-time test changes the TZ variable of the
 * whole process and puts it back at the end, so it must not run beside other threads that use the
 * environment or local time.
 */
#include "base/time_text.h"

#include <cstdlib>
#include <ctime>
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
    // Only UTC is accepted, as Z or +00:00, and t and z may be lower case. Any other offset gives
    // nullopt instead of being converted.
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
    // The last value is 9999-12-31T23:59:59Z, the final second whose year has four digits, so the
    // text still has 20 characters.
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
    // The order of the rows matters: they cross midnight by one second, stay on a day, then step
    // back to an earlier one, which a stale day text would not survive. The negative time is
    // written as 1970 began.
    for (const auto& [seconds, text] : run) {
        out.clear();
        append_rfc3339_utc(out, seconds);
        EXPECT_EQ(out, text) << seconds;
    }
}

// The time in front of the lines `--watch` prints: local time with its offset, which names
// one moment wherever the log is read.
TEST(TimeText, LocalTimeWithItsOffset) {
    // The sign in a POSIX zone string is the reverse of the printed offset: CET-1 lies one hour
    // east. So 1641000000, which is 01:20 UTC, reads 02:20+01:00 there.
    struct Case {
        const char* zone;
        std::int64_t seconds;
        const char* text;
    } cases[] = {
        {"UTC0", 1653430928, "2022-05-24T22:22:08+00:00"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1653430928, "2022-05-25T00:22:08+02:00"}, // summer
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1641000000, "2022-01-01T02:20:00+01:00"},
        {"EST5EDT,M3.2.0,M11.1.0", 1641000000, "2021-12-31T20:20:00-05:00"},
        {"<+0530>-5:30", 0, "1970-01-01T05:30:00+05:30"},
    };
    const char* before = std::getenv("TZ");
    // Copied, since setenv may invalidate the pointer that getenv returned.
    const std::string kept = before ? before : "";
    for (const Case& c : cases) {
        ::setenv("TZ", c.zone, 1);
        ::tzset();
        // EXPECT rather than ASSERT, so a failing row cannot leave the test before TZ is restored.
        EXPECT_EQ(format_iso8601_local(c.seconds), c.text) << c.zone;
    }
    // An unset TZ and an empty one mean different things, so the two are restored differently.
    if (before)
        ::setenv("TZ", kept.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

} // namespace
} // namespace lc
