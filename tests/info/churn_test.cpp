/*
 * Checks how lost followers are sorted by the time they had followed. lost_followers joins the
 * "Follower lost" lines of the log with the stored records, which supply the follow dates, and
 * churn then counts the result into day, week, month, longer and unknown. A loss without a usable
 * follow date stays in the list and is counted as unknown, so the counters together still cover
 * each loss given.
 */
#include "base/time_text.h"
#include "info/insight/churn.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace lc {
namespace {

// 2027-03-07 12:00 UTC: the same calendar day in every time zone from -11 to +11.
constexpr std::int64_t kNoon = 1804420800;

// The loss is fixed at kNoon and the follow is moved back, so lost_after(3600) followed at 11:00
// UTC.
LostFollower lost_after(std::int64_t followed_for, UserId id = 1) {
    return {id, "f" + std::to_string(id), kNoon - followed_for, kNoon};
}

TEST(Churn, BucketEdges) {
    const struct {
        std::int64_t followed;
        // A pointer to the counter that must be 1; the sum checked in the loop then shows that the
        // others are 0. Upper edges belong to the smaller bucket: 86400 seconds is still a day,
        // 86401 is a week.
        std::size_t Churn::*bucket;
    } cases[] = {
        {0, &Churn::day},
        {kSecondsPerDay, &Churn::day},
        {kSecondsPerDay + 1, &Churn::week},
        {7 * kSecondsPerDay, &Churn::week},
        {7 * kSecondsPerDay + 1, &Churn::month},
        {30 * kSecondsPerDay, &Churn::month},
        {30 * kSecondsPerDay + 1, &Churn::longer},
        {5 * 365 * kSecondsPerDay, &Churn::longer},
    };
    for (const auto& c : cases) {
        const LostFollower f = lost_after(c.followed);
        const Churn result = churn(std::span(&f, 1));
        EXPECT_EQ(result.*c.bucket, 1u) << c.followed;
        EXPECT_EQ(result.day + result.week + result.month + result.longer, 1u) << c.followed;
        EXPECT_EQ(result.within_day.size(), result.day);
    }
}

TEST(Churn, UnknownFollowDatesAreCountedApartAndTheDayListIsNewestFirst) {
    std::vector<LostFollower> lost = {lost_after(3600, 1),
                                      lost_after(40 * kSecondsPerDay, 2),
                                      {3, "nodate", 0, kNoon},
                                      lost_after(600, 4),
                                      {5, "later", kNoon + kSecondsPerDay, kNoon}};
    // Both times move by two hours, so f4 still followed for 600 seconds but is now the newer
    // loss. It stands after f1 in the input, so keeping the input order would fail below.
    lost[3].lost_at += 7200;
    lost[3].followed_at += 7200;
    const Churn c = churn(lost);
    EXPECT_EQ(c.unknown, 2u); // no date, and a follow after the loss
    EXPECT_EQ(c.day, 2u);
    EXPECT_EQ(c.longer, 1u);
    ASSERT_EQ(c.within_day.size(), 2u);
    EXPECT_EQ(c.within_day[0].login, "f4");
    EXPECT_EQ(c.within_day[1].login, "f1");
}

TEST(Churn, LostLinesTakeTheirFollowDateFromTheRecordOfTheirDay) {
    // The log's day is local; kNoon is 7 March in the test's zone too.
    const std::string log = "Sunday 07.03.2027: Follower lost anna,42\n"
                            "Sunday 07.03.2027: New Follower bob,7\n"
                            "Sunday 07.03.2027: Follower lost carl,9\n"
                            "Monday 08.03.2027: Follower lost anna,42\n"
                            "Sunday 07.03.2027: Follower lost broken\n";
    // Records are matched by id and by the day of the loss, which is why one id may appear twice
    // here.
    const std::vector<LostRecord> records = {
        // anna followed twice and left twice: each line gets its own follow.
        {42, "anna", kNoon - 3600, kNoon},
        {42, "anna", kNoon + 2 * 3600, kNoon + kSecondsPerDay},
        // A loss the log's newest part no longer shows.
        {77, "old", kNoon - 400 * kSecondsPerDay, kNoon - 300 * kSecondsPerDay},
        // Ten days off carl's line: another loss of carl's.
        {9, "carl", kNoon - 20 * kSecondsPerDay, kNoon - 10 * kSecondsPerDay},
    };
    const std::vector<LostFollower> lost = lost_followers(log, records);
    // Three readable lost lines come first, in log order, then the two records that matched no
    // line. The broken line yields nothing.
    ASSERT_EQ(lost.size(), 5u);
    EXPECT_EQ(lost[0].followed_at, kNoon - 3600);
    EXPECT_EQ(lost[0].line, 0u);
    EXPECT_EQ(lost[1].login, "carl");
    EXPECT_EQ(lost[1].followed_at, 0);
    // The index counts the log's lines of each kind, so the New Follower line before carl's makes
    // his 2, not 1.
    EXPECT_EQ(lost[1].line, 2u);
    EXPECT_EQ(lost[2].followed_at, kNoon + 2 * 3600);
    EXPECT_EQ(lost[2].lost_at, kNoon + kSecondsPerDay);
    EXPECT_EQ(lost[3].id, 77);
    EXPECT_EQ(lost[3].line, LostFollower::kNoLine);
    EXPECT_EQ(lost[4].id, 9);
    EXPECT_EQ(lost[4].line, LostFollower::kNoLine);
    // The day bucket holds both of anna's losses, after 1 hour and after 22 hours. The unmatched
    // records followed for 10 and 100 days, and carl's line has no date.
    const Churn c = churn(lost);
    EXPECT_EQ(c.day, 2u);
    EXPECT_EQ(c.month, 1u);
    EXPECT_EQ(c.longer, 1u);
    EXPECT_EQ(c.unknown, 1u);
}

TEST(Churn, HowLongIsSaid) {
    // Below two days the text gives hours and minutes with the seconds dropped: 172799 seconds is
    // 47 h 59 min. From two days on it gives whole days, and a negative time reads as 0 min.
    const struct {
        std::int64_t seconds;
        const char* text;
    } cases[] = {{0, "0 min"},
                 {59, "0 min"},
                 {3599, "59 min"},
                 {3600, "1 h 0 min"},
                 {kSecondsPerDay, "24 h 0 min"},
                 {2 * kSecondsPerDay - 1, "47 h 59 min"},
                 {2 * kSecondsPerDay, "2 days"},
                 {-5, "0 min"}};
    for (const auto& c : cases)
        EXPECT_EQ(followed_for_text(c.seconds), c.text) << c.seconds;
}

} // namespace
} // namespace lc
