// The follower count over time, put together from what Lumacast keeps: the follow dates of
// today's followers and the dates of the followers logged as lost. Days for a short span,
// weeks for a long one; new and lost per day or week beside the count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace lc {

// One follower who left: when the change log (or the lost-follower file) says, and when they
// had followed where that is known (0: not known).
struct LostEvent {
    std::int64_t lost_at = 0;
    std::int64_t followed_at = 0;
};

enum class GrowthStep { Day, Week };

struct GrowthPoint {
    std::int64_t start = 0; // the first second of the day or week (UTC; weeks from Monday)
    std::int64_t count = 0; // followers at the end of it
    std::int64_t gained = 0;
    std::int64_t lost = 0;
};

struct GrowthSeries {
    GrowthStep step = GrowthStep::Day;
    std::vector<GrowthPoint> points; // oldest first, one per day or week, none left out
    // Followers without a follow date (the first API gives none): counted from the start,
    // since when they came is not known.
    std::int64_t undated = 0;
};

// Up to this many days the series goes by days, beyond by weeks.
inline constexpr std::int64_t kDaysUpTo = 92;
// Dates before this (2007-01-01, before the service) or after `to` are taken as not known.
inline constexpr std::int64_t kEarliestDate = 1167609600;

// The series from `from` to `to` (seconds since 1970; `from` 0: from the first date known).
// A follower counts from its follow date; a lost one also until the day it was logged lost
// (from its follow date where known, else from the start of the series, since it followed
// before it left). Linear in the dates and the points.
GrowthSeries growth_series(std::span<const std::int64_t> follow_dates,
                           std::span<const LostEvent> lost, std::int64_t to, std::int64_t from = 0);

} // namespace lc
