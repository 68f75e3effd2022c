#include "info/insight/growth.h"

#include "base/time_text.h"

#include <algorithm>
#include <limits>

namespace lc {

namespace {

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

// The first second of the day or week (Monday) that holds `t`.
std::int64_t period_start(std::int64_t t, GrowthStep step) {
    const std::int64_t day = floor_div(t, kSecondsPerDay);
    if (step == GrowthStep::Day)
        return day * kSecondsPerDay;
    // 1970-01-01 was a Thursday: three days after a Monday.
    return (day - (day + 3) % 7) * kSecondsPerDay;
}

} // namespace

GrowthSeries growth_series(std::span<const std::int64_t> follow_dates,
                           std::span<const LostEvent> lost, std::int64_t to, std::int64_t from) {
    GrowthSeries series;
    const auto dated = [to](std::int64_t t) {
        return t >= kEarliestDate && t <= to;
    };
    std::int64_t first = from;
    if (first <= 0) {
        first = std::numeric_limits<std::int64_t>::max();
        for (std::int64_t t : follow_dates)
            if (dated(t))
                first = std::min(first, t);
        for (const LostEvent& e : lost)
            if (dated(e.lost_at))
                first = std::min({first, e.lost_at, dated(e.followed_at) ? e.followed_at : to});
    }
    if (first > to)
        first = to;
    series.step =
        (to - first) / kSecondsPerDay + 1 <= kDaysUpTo ? GrowthStep::Day : GrowthStep::Week;
    const std::int64_t length =
        series.step == GrowthStep::Day ? kSecondsPerDay : 7 * kSecondsPerDay;
    const std::int64_t start = period_start(first, series.step);
    const auto periods =
        static_cast<std::size_t>((period_start(to, series.step) - start) / length + 1);
    series.points.resize(periods);
    for (std::size_t i = 0; i < periods; ++i)
        series.points[i].start = start + static_cast<std::int64_t>(i) * length;
    const auto at = [&](std::int64_t t) -> GrowthPoint& {
        return series.points[static_cast<std::size_t>((t - start) / length)];
    };

    std::int64_t before = 0; // followers already there when the series starts
    for (std::int64_t t : follow_dates) {
        if (!dated(t)) {
            ++series.undated;
            ++before;
        } else if (t < start) {
            ++before;
        } else {
            ++at(t).gained;
        }
    }
    for (LostEvent e : lost) {
        // A line of today that only has its day stands at the day's noon: that is now.
        if (e.lost_at > to && e.lost_at - to < kSecondsPerDay)
            e.lost_at = to;
        // Gone before the series, or dated after its end (a clock set wrong): not in it.
        if (!dated(e.lost_at) || e.lost_at < start)
            continue;
        ++at(e.lost_at).lost;
        if (dated(e.followed_at) && e.followed_at >= start && e.followed_at <= e.lost_at)
            ++at(e.followed_at).gained;
        else
            ++before;
    }
    std::int64_t count = before;
    for (GrowthPoint& p : series.points) {
        count += p.gained - p.lost;
        p.count = count;
    }
    return series;
}

} // namespace lc
