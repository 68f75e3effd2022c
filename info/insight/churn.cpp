/*
 * Joins the "lost" lines of the change log with the lost-follower records, then sorts the result
 * by how long each follower stayed. lost_followers() pairs them by user id and by day, since a
 * line carries only a date while a record has exact times. Its list feeds churn(), which counts by
 * duration, and lost_events(), which keeps just the two times.
 */
#include "info/insight/churn.h"

#include "base/text.h"
#include "base/time_text.h"
#include "info/change_lines.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <unordered_map>

namespace lc {

namespace {

// The day number (days since 1970) of an ISO day "2027-03-07"; nothing for no day.
std::optional<std::int64_t> day_number(const std::string& iso) {
    if (iso.empty())
        return std::nullopt;
    const auto t = parse_rfc3339_utc(iso + "T00:00:00Z");
    if (!t)
        return std::nullopt;
    return *t / kSecondsPerDay;
}

// The day number of the local day that holds `t`, as the change log dates its lines.
std::int64_t local_day(std::int64_t t) {
    // The local date is read back as if it were UTC, so both sides of the comparison in
    // lost_followers() count calendar days: 23:30 UTC at UTC+2 belongs to the next day, as in the
    // log.
    const auto seconds = static_cast<std::time_t>(t);
    std::tm local{};
    if (!::localtime_r(&seconds, &local))
        return t / kSecondsPerDay;
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return day_number(text).value_or(t / kSecondsPerDay);
}

} // namespace

std::vector<LostFollower> lost_followers(std::string_view log,
                                         std::span<const LostRecord> records) {
    std::unordered_map<UserId, std::vector<std::size_t>> by_id;
    for (std::size_t i = 0; i < records.size(); ++i)
        by_id[records[i].user_id].push_back(i);
    std::vector<bool> used(records.size(), false);
    std::vector<LostFollower> out;
    const std::vector<ChangeLine> lines = parse_change_log(log);
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const ChangeLine& line = lines[n];
        if (line.kind != ChangeKind::Lost)
            continue;
        const auto id = parse_user_id(line.id);
        const auto day = day_number(iso_date(line.date));
        if (!id || !day)
            continue;
        // Noon of the line's day stands in for the time of loss until a record gives the exact
        // one; n counts lines of every kind, so it indexes parse_change_log() of the same log.
        LostFollower f{*id, std::string(line.name), 0, *day * kSecondsPerDay + kSecondsPerDay / 2,
                       n};
        // The nearest record of this follower within a day of the line's day, used once.
        const auto candidates = by_id.find(*id);
        std::size_t best = records.size();
        // Starting at 2 lets only gaps of 0 or 1 day through; on equal gaps the earlier record
        // wins.
        std::int64_t best_gap = 2;
        if (candidates != by_id.end())
            for (std::size_t i : candidates->second) {
                const std::int64_t gap = std::llabs(local_day(records[i].lost_at) - *day);
                if (!used[i] && gap < best_gap) {
                    best = i;
                    best_gap = gap;
                }
            }
        if (best < records.size()) {
            used[best] = true;
            f.followed_at = records[best].followed_at;
            f.lost_at = records[best].lost_at;
        }
        out.push_back(std::move(f));
    }
    // Records that no line claimed follow after all the log's lines, so a loss missing from the
    // log still counts.
    for (std::size_t i = 0; i < records.size(); ++i)
        if (!used[i])
            out.push_back({records[i].user_id, records[i].login, records[i].followed_at,
                           records[i].lost_at, LostFollower::kNoLine});
    return out;
}

std::vector<LostEvent> lost_events(std::span<const LostFollower> lost) {
    std::vector<LostEvent> events;
    events.reserve(lost.size());
    for (const LostFollower& f : lost)
        events.push_back({f.lost_at, f.followed_at});
    return events;
}

Churn churn(std::span<const LostFollower> lost) {
    Churn c;
    for (const LostFollower& f : lost) {
        // A follow date after the loss can arise from the noon estimate, so it counts as unknown
        // rather than as a negative duration.
        if (f.followed_at <= 0 || f.followed_at > f.lost_at) {
            ++c.unknown;
            continue;
        }
        const std::int64_t followed = f.lost_at - f.followed_at;
        if (followed <= kChurnDay) {
            ++c.day;
            c.within_day.push_back(f);
        } else if (followed <= kChurnWeek) {
            ++c.week;
        } else if (followed <= kChurnMonth) {
            ++c.month;
        } else {
            ++c.longer;
        }
    }
    std::stable_sort(
        c.within_day.begin(), c.within_day.end(),
        [](const LostFollower& a, const LostFollower& b) { return a.lost_at > b.lost_at; });
    return c;
}

std::string followed_for_text(std::int64_t seconds) {
    // Negative durations read "0 min". Hours run on up to two days: 90000 seconds give "25 h 0
    // min", 172800 give "2 days".
    seconds = std::max<std::int64_t>(0, seconds);
    if (seconds >= 2 * kSecondsPerDay)
        return std::to_string(seconds / kSecondsPerDay) + " days";
    const std::int64_t h = seconds / 3600;
    const std::int64_t min = seconds % 3600 / 60;
    if (h > 0)
        return std::to_string(h) + " h " + std::to_string(min) + " min";
    return std::to_string(min) + " min";
}

} // namespace lc
