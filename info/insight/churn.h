// How long the followers who left had followed: the lost lines of the change log, each with
// its follow date from the lost-follower file (followers/lost_dates.h) where that knows it.
// Follow-for-follow accounts show as those who left within a day.
#pragma once

#include "followers/follower_list.h"
#include "followers/lost_dates.h"
#include "info/insight/growth.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lc {

struct LostFollower {
    static constexpr std::size_t kNoLine = std::numeric_limits<std::size_t>::max();

    UserId id = 0;
    std::string login;
    std::int64_t followed_at = 0; // 0: not known
    // The moment of the sync that found it gone; where only the log's line tells, noon (UTC)
    // of the line's day.
    std::int64_t lost_at = 0;
    // Which line of parse_change_log(log) said it; kNoLine for a record whose line is not in
    // the text read (the window reads the log's newest part).
    std::size_t line = kNoLine;
};

// Every "Follower lost" line of `log` in order, each joined with the record of the same
// follower lost on the line's day (local time, a day either side for a sync around
// midnight), then the records no line matched. A line without a record has no follow date.
std::vector<LostFollower> lost_followers(std::string_view log, std::span<const LostRecord> records);

// The same as growth_series takes it.
std::vector<LostEvent> lost_events(std::span<const LostFollower> lost);

struct Churn {
    // By how long they followed; each follower in one bucket.
    std::size_t day = 0;     // up to a day
    std::size_t week = 0;    // more than a day, up to 7 days
    std::size_t month = 0;   // more than 7 days, up to 30 days
    std::size_t longer = 0;  // more than 30 days
    std::size_t unknown = 0; // no follow date known
    // Those who left within a day, newest loss first.
    std::vector<LostFollower> within_day;
};

inline constexpr std::int64_t kChurnDay = 86400;
inline constexpr std::int64_t kChurnWeek = 7 * kChurnDay;
inline constexpr std::int64_t kChurnMonth = 30 * kChurnDay;

Churn churn(std::span<const LostFollower> lost);

// "3 h 20 min", "5 days": how long a follower followed, for the list.
std::string followed_for_text(std::int64_t seconds);

} // namespace lc
