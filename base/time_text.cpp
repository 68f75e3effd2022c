/*
 * Converts between whole seconds since 1970 and timestamp text: UTC in both directions, local time
 * for output only. The parser walks the text with one position that the small helpers move on, and
 * turns the date into a day number only after the zone and the ranges have passed. The UTC writer
 * splits the seconds into days and a rest, and undoes the same day arithmetic. Both directions
 * count years from March in blocks of 400, so a change to one must be matched in the other. The
 * local form leaves zone rules to the C library.
 */
#include "base/time_text.h"

#include <algorithm>
#include <array>
#include <ctime>

namespace lc {

namespace {

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar (H. Hinnant's algorithm).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    // January and February count to the year before, which puts the leap day last: 2000-02-29
    // becomes year 1999 with doy 337 + 28 = 365.
    y -= m <= 2 ? 1 : 0;
    // Division truncates toward zero, so a negative year is shifted by 399 first to round down and
    // keep yoe within 0..399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool is_leap(std::int64_t y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

unsigned days_in_month(std::int64_t y, unsigned m) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // `m` must be 1 to 12, as it indexes the table.
    return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

// `count` digits at `pos`, moving `pos` on; nothing when one is no digit.
std::optional<unsigned> digits(std::string_view t, std::size_t& pos, std::size_t count) {
    // Checked before any read; on failure `pos` stays where it was.
    if (pos + count > t.size())
        return std::nullopt;
    unsigned value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = t[pos + i];
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    pos += count;
    return value;
}

bool expect(std::string_view t, std::size_t& pos, char c) {
    // The date separator also passes as a small 't'; other characters must match exactly.
    if (pos >= t.size() || (t[pos] != c && !(c == 'T' && t[pos] == 't')))
        return false;
    ++pos;
    return true;
}

} // namespace

std::optional<std::int64_t> parse_rfc3339_utc(std::string_view t) {
    std::size_t pos = 0;
    const auto year = digits(t, pos, 4);
    if (!year || !expect(t, pos, '-'))
        return std::nullopt;
    const auto month = digits(t, pos, 2);
    if (!month || !expect(t, pos, '-'))
        return std::nullopt;
    const auto day = digits(t, pos, 2);
    if (!day || !expect(t, pos, 'T'))
        return std::nullopt;
    const auto hour = digits(t, pos, 2);
    if (!hour || !expect(t, pos, ':'))
        return std::nullopt;
    const auto minute = digits(t, pos, 2);
    if (!minute || !expect(t, pos, ':'))
        return std::nullopt;
    const auto second = digits(t, pos, 2);
    if (!second)
        return std::nullopt;
    // The fraction needs at least one digit and is then dropped: "08.9Z" gives second 8.
    if (pos < t.size() && t[pos] == '.') {
        const std::size_t start = ++pos;
        while (pos < t.size() && t[pos] >= '0' && t[pos] <= '9')
            ++pos;
        if (pos == start)
            return std::nullopt;
    }
    // Takes the whole remainder, so text after the zone is refused along with other offsets.
    const std::string_view zone = t.substr(pos);
    if (zone != "Z" && zone != "z" && zone != "+00:00")
        return std::nullopt;
    // The month is tested before days_in_month uses it. Second 60 passes as a leap second and
    // equals second 0 of the next minute.
    if (*year < 1970 || *month < 1 || *month > 12 || *day < 1 ||
        *day > days_in_month(*year, *month) || *hour > 23 || *minute > 59 || *second > 60)
        return std::nullopt;
    return days_from_civil(*year, *month, *day) * 86400 + *hour * 3600 + *minute * 60 + *second;
}

void append_rfc3339_utc(std::string& out, std::int64_t seconds) {
    if (seconds < 0)
        seconds = 0;
    const std::int64_t days = seconds / 86400;
    const auto rest = static_cast<unsigned>(seconds % 86400);
    // By hand: a follower file of 60,000 dated lines writes this 60,000 times, and snprintf
    // cost more than everything else of the save together. A list sorted by follow date has
    // runs of dates on one day, so the day's text is kept for the next call.
    thread_local std::int64_t cached_days = -1;
    thread_local std::array<char, 10> cached_date{};
    // `days` is never negative here, so the initial -1 makes each thread's first call build the
    // text.
    if (days != cached_days) {
        // The inverse of days_from_civil.
        const std::int64_t z = days + 719468;
        const std::int64_t era = z / 146097;
        const auto doe = static_cast<unsigned>(z - era * 146097);
        // Leap days come out before the division: the last day of a block, 146096, gives (146096 -
        // 100 + 4 - 1) / 365 = 399, not 400.
        const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
        const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
        // Months count from March as 0: doy 365 gives mp 11, d 365 - 337 + 1 = 29 and m 2.
        const unsigned mp = (5 * doy + 2) / 153;
        const unsigned d = doy - (153 * mp + 2) / 5 + 1;
        const unsigned m = mp < 10 ? mp + 3 : mp - 9;
        // The cap keeps the year at four digits, which the fixed ten bytes rely on.
        const auto y = static_cast<unsigned>(std::min<std::int64_t>(
            static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0), 9999));
        cached_date = {static_cast<char>('0' + y / 1000),
                       static_cast<char>('0' + y / 100 % 10),
                       static_cast<char>('0' + y / 10 % 10),
                       static_cast<char>('0' + y % 10),
                       '-',
                       static_cast<char>('0' + m / 10),
                       static_cast<char>('0' + m % 10),
                       '-',
                       static_cast<char>('0' + d / 10),
                       static_cast<char>('0' + d % 10)};
        cached_days = days;
    }
    const unsigned h = rest / 3600;
    const unsigned mi = rest / 60 % 60;
    const unsigned s = rest % 60;
    const char time[] = {'T', static_cast<char>('0' + h / 10),  static_cast<char>('0' + h % 10),
                         ':', static_cast<char>('0' + mi / 10), static_cast<char>('0' + mi % 10),
                         ':', static_cast<char>('0' + s / 10),  static_cast<char>('0' + s % 10),
                         'Z'};
    out.append(cached_date.data(), cached_date.size());
    // `time` has no closing NUL, so its size is exactly the text's length.
    out.append(time, sizeof time);
}

std::string format_rfc3339_utc(std::int64_t seconds) {
    std::string text;
    append_rfc3339_utc(text, seconds);
    return text;
}

std::string format_iso8601_local(std::int64_t seconds) {
    const auto when = static_cast<std::time_t>(seconds);
    std::tm local{};
    ::localtime_r(&when, &local);
    char text[64];
    std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
    // An offset such as "+0200" fills the last five bytes and becomes "+02:00"; without one, a
    // minute digit stands there and the text stays unchanged.
    std::string out(text, n);
    // strftime writes the offset as +HHMM; the extended form has its colon, as the date does.
    if (out.size() >= 5 && (out[out.size() - 5] == '+' || out[out.size() - 5] == '-'))
        out.insert(out.size() - 2, 1, ':');
    return out;
}

} // namespace lc
