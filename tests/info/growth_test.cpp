#include "base/time_text.h"
#include "info/insight/growth.h"

#include <gtest/gtest.h>

namespace lc {
namespace {

// Monday 2027-03-01 00:00 UTC.
constexpr std::int64_t kMonday = 1803859200;

TEST(Growth, AWeekGoesByDaysWithNewAndLostPerDayAndTheCountAtEachEnd) {
    const std::int64_t to = kMonday + 6 * kSecondsPerDay + 3600; // Sunday
    // Two followers from long before, three new on Tuesday, one on Friday; one of Tuesday's
    // left on Thursday (its follow date known), an old one left on Saturday (not known).
    const std::vector<std::int64_t> follows = {
        kMonday - 300 * kSecondsPerDay, kMonday - 200 * kSecondsPerDay,
        kMonday + kSecondsPerDay + 10, kMonday + kSecondsPerDay + 20,
        kMonday + 4 * kSecondsPerDay + 5};
    const std::vector<LostEvent> lost = {
        {kMonday + 3 * kSecondsPerDay + 50, kMonday + kSecondsPerDay + 30},
        {kMonday + 5 * kSecondsPerDay + 12 * 3600, 0}};
    const GrowthSeries s = growth_series(follows, lost, to, kMonday);
    ASSERT_EQ(s.step, GrowthStep::Day);
    ASSERT_EQ(s.points.size(), 7u);
    const struct {
        std::int64_t count, gained, lost;
    } want[] = {{3, 0, 0}, {6, 3, 0}, {6, 0, 0}, {5, 0, 1}, {6, 1, 0}, {5, 0, 1}, {5, 0, 0}};
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(s.points[i].start, kMonday + static_cast<std::int64_t>(i) * kSecondsPerDay) << i;
        EXPECT_EQ(s.points[i].count, want[i].count) << i;
        EXPECT_EQ(s.points[i].gained, want[i].gained) << i;
        EXPECT_EQ(s.points[i].lost, want[i].lost) << i;
    }
    // It ends at today's followers.
    EXPECT_EQ(s.points.back().count, static_cast<std::int64_t>(follows.size()));
}

TEST(Growth, AYearGoesByWeeksFromMondayAndStartsAtTheFirstDateKnown) {
    const std::int64_t to = kMonday + 2 * kSecondsPerDay;
    const std::int64_t first =
        kMonday - 52 * 7 * kSecondsPerDay + 3 * kSecondsPerDay; // a Thursday a year back
    std::vector<std::int64_t> follows;
    for (int week = 0; week < 52; ++week)
        follows.push_back(first + week * 7 * kSecondsPerDay);
    follows.push_back(0); // no date (the first API): counted from the start
    const std::vector<LostEvent> lost = {{kMonday - 10 * kSecondsPerDay, 0}};
    const GrowthSeries s = growth_series(follows, lost, to);
    ASSERT_EQ(s.step, GrowthStep::Week);
    ASSERT_EQ(s.points.size(), 53u);
    EXPECT_EQ(s.points.front().start, first - 3 * kSecondsPerDay);
    EXPECT_EQ(s.undated, 1);
    // The undated one and the one that left later were there from the start.
    EXPECT_EQ(s.points.front().count, 3);
    EXPECT_EQ(s.points.front().gained, 1);
    std::int64_t lost_total = 0;
    for (const GrowthPoint& p : s.points)
        lost_total += p.lost;
    EXPECT_EQ(lost_total, 1);
    EXPECT_EQ(s.points.back().count, 53);
}

TEST(Growth, TheSpanDecidesDaysOrWeeksAtItsEdge) {
    const std::int64_t to = kMonday;
    for (const auto& [days, step] :
         {std::pair{kDaysUpTo, GrowthStep::Day}, std::pair{kDaysUpTo + 1, GrowthStep::Week}}) {
        const std::vector<std::int64_t> follows = {to - (days - 1) * kSecondsPerDay};
        EXPECT_EQ(growth_series(follows, {}, to).step, step) << days;
    }
}

TEST(Growth, DatesNotToBeTrustedAreNotPlaced) {
    const std::int64_t to = kMonday;
    // Before the service existed, and after now (a clock set wrong).
    const std::vector<std::int64_t> follows = {1000, to + 10 * kSecondsPerDay, to - kSecondsPerDay};
    const std::vector<LostEvent> lost = {{to + 5 * kSecondsPerDay, to - kSecondsPerDay}, {-5, 0}};
    const GrowthSeries s = growth_series(follows, lost, to);
    EXPECT_EQ(s.undated, 2);
    ASSERT_EQ(s.points.size(), 2u);
    EXPECT_EQ(s.points.back().count, 3);
    EXPECT_EQ(s.points.back().lost, 0);
}

TEST(Growth, SixtyOneThousandFollowersOverTenYearsAreWeeksOfAReasonableNumber) {
    std::vector<std::int64_t> follows;
    for (std::int64_t i = 0; i < 61600; ++i)
        follows.push_back(kMonday - 3650 * kSecondsPerDay + i * 5119);
    const GrowthSeries s = growth_series(follows, {}, kMonday);
    EXPECT_EQ(s.step, GrowthStep::Week);
    EXPECT_LE(s.points.size(), 523u);
    EXPECT_EQ(s.points.back().count, 61600);
}

} // namespace
} // namespace lc
