/*
 * Checks how a list of follows is split into waves: dense runs in which enough of the accounts
 * were young when they followed. The batch tests build follows with burst(), change single fields
 * and pass them to find_waves(), whose result goes on to wave_line() for the wording. Beside it
 * stands wave_candidates(), which picks accounts by density alone, before their ages count. The
 * live tests feed LiveWaveWatch one follow at a time in a fixed order: add(), set_created() for
 * the ids it returned, then take_wave(). Times are counted from kNow, so the results do not depend
 * on the clock.
 */
#include "base/time_text.h"
#include "info/insight/waves.h"

#include <gtest/gtest.h>

namespace lc {
namespace {

// Fixed because a test below expects the exact UTC text of this second, 2027-03-07T06:13:20Z.
constexpr std::int64_t kNow = 1804400000; // 2027-03-07
constexpr std::int64_t kYear = 365 * kSecondsPerDay;

// `count` follows `every` seconds apart from kNow; the first `young` from accounts a day old,
// the rest from accounts years old.
std::vector<NewFollow> burst(std::size_t count, std::int64_t every, std::size_t young,
                             UserId first_id = 1000) {
    // Follow i comes at kNow + i * every, so the whole burst spans (count - 1) * every seconds.
    // Ages are measured back from each follow's own time, not from kNow. Ids and the numbers in
    // the logins rise together from first_id, so a test can work out a login or an index from an
    // id.
    std::vector<NewFollow> out;
    for (std::size_t i = 0; i < count; ++i) {
        const std::int64_t at = kNow + static_cast<std::int64_t>(i) * every;
        out.push_back({first_id + static_cast<UserId>(i), "bot" + std::to_string(first_id + i), at,
                       i < young ? at - kSecondsPerDay : at - 4 * kYear});
    }
    return out;
}

TEST(Waves, FortyInTwoMinutesThirtySixYoungIsOneWaveNamingTheThirtySix) {
    // 40 follows 3 s apart (1 min 57 s); the young ones mixed in among the old.
    std::vector<NewFollow> follows = burst(40, 3, 0);
    std::vector<std::string> young;
    // Indices 3, 13, 23 and 33 stay old, which leaves 36 of 40 young, or 90 %. The logins are
    // gathered in follow order, the order in which the wave has to name them.
    for (std::size_t i = 0; i < follows.size(); ++i)
        if (i % 10 != 3) {
            follows[i].created_at = follows[i].followed_at - kSecondsPerDay;
            young.push_back(follows[i].login);
        }
    ASSERT_EQ(young.size(), 36u);
    const std::vector<Wave> waves = find_waves(follows, WaveSettings{});
    ASSERT_EQ(waves.size(), 1u);
    EXPECT_EQ(waves[0].count, 40u);
    EXPECT_EQ(waves[0].young_logins, young);
    EXPECT_EQ(waves[0].last_at - waves[0].first_at, 117);
    const std::string line = wave_line(waves[0], WaveSettings{});
    // The text up to the first "days" is compared whole; the list of logins behind it is checked
    // at its two ends below.
    EXPECT_EQ(line.substr(0, line.find("days") + 4),
              "Follow wave: 40 follows in 1 min 57 s (2027-03-07T06:13:20Z to "
              "2027-03-07T06:15:17Z), 36 from accounts younger than 7 days");
    // bot1003 is missing from the names because index 3 was left old.
    EXPECT_NE(line.find(": bot1000, bot1001, bot1002, bot1004,"), std::string::npos) << line;
    EXPECT_EQ(line.substr(line.size() - 9), ", bot1039");
    // The four old accounts are candidates too: being part of the dense run is enough.
    EXPECT_EQ(wave_candidates(follows, WaveSettings{}).size(), 40u);
}

TEST(Waves, AnOrdinaryDayOrARaidOfOldAccountsIsNoWaveAndAsksNothing) {
    // Four new followers in a day; 60 follows within 5 minutes from old accounts (a raid).
    std::vector<NewFollow> ordinary = {{1, "ann", kNow, kNow - 3 * kYear},
                                       {2, "bob", kNow + 3600, kNow - kYear},
                                       {3, "cyn", kNow + 7200, 0},
                                       {4, "dan", kNow + 50000, kNow - 2 * kSecondsPerDay}};
    // Four follows are below the 20 a wave needs, whatever their ages. The third has 0 as its
    // creation date, which stands for not known.
    EXPECT_TRUE(find_waves(ordinary, WaveSettings{}).empty());
    EXPECT_TRUE(wave_candidates(ordinary, WaveSettings{}).empty());
    // 59 gaps of 5 s make 295 s, so count and window both fit and only the ages keep this from
    // being a wave.
    const std::vector<NewFollow> raid = burst(60, 5, 0);
    EXPECT_TRUE(find_waves(raid, WaveSettings{}).empty());
    EXPECT_EQ(wave_candidates(raid, WaveSettings{}).size(), 60u); // still asked about
}

TEST(Waves, ThresholdEdges) {
    const WaveSettings s; // 20 within 600 s, younger than 7 days, 60 %
    struct Case {
        const char* what;
        std::size_t count;
        std::int64_t every;
        std::size_t young;
        bool wave;
    } cases[] = {
        {"20 within exactly 10 min", 20, 600 / 19, 20, true},
        {"19 follows", 19, 1, 19, false},
        {"20 over 10 min 1 s", 20, 0, 20, false}, // spaced below
        {"12 of 20 young: 60 %", 20, 1, 12, true},
        {"11 of 20 young", 20, 1, 11, false},
    };
    for (const Case& c : cases) {
        std::vector<NewFollow> follows = burst(c.count, c.every, c.young);
        // The moved follows keep their created_at, one day before kNow. At most 601 s are added to
        // that age, far from the limit of 7 days, so only the span decides this case.
        if (c.every == 0) // 19 gaps: 18 of 31 s, one of 43 s, 601 s in all
            for (std::size_t i = 0; i < follows.size(); ++i)
                follows[i].followed_at =
                    kNow + static_cast<std::int64_t>(i) * 31 + (i > 18 ? 12 : 0);
        // 600 / 19 is 31 in whole numbers, which puts the twentieth follow at 589 s. Moving it to
        // 600 s tests the edge itself, which still belongs to the window.
        if (std::string(c.what) == "20 within exactly 10 min")
            follows.back().followed_at = kNow + 600;
        // In the last two cases 12 of 20 is exactly 60 % and counts, while 11 of 20 is 55 % and
        // does not.
        EXPECT_EQ(!find_waves(follows, s).empty(), c.wave) << c.what;
    }
}

TEST(Waves, AccountAgeEdgesAndUnknownAccounts) {
    struct Case {
        const char* what;
        std::int64_t age; // at the follow; -1: not known
        bool young;
    } cases[] = {
        {"a day", kSecondsPerDay, true},
        {"just under 7 days", 7 * kSecondsPerDay - 1, true},
        {"exactly 7 days", 7 * kSecondsPerDay, false},
        {"years", 5 * kYear, false},
        {"not known", -1, false},
        {"made after the follow (a clock off)", -60, true},
    };
    for (const Case& c : cases) {
        std::vector<NewFollow> follows = burst(20, 10, 0);
        // All twenty get the same age, so the young share is either 0 or 100 % and the case turns
        // on the age limit alone. An age of -60 puts the creation a minute after the follow.
        for (NewFollow& f : follows)
            f.created_at = c.age == -1 ? 0 : f.followed_at - c.age;
        EXPECT_EQ(!find_waves(follows, WaveSettings{}).empty(), c.young) << c.what;
    }
}

TEST(Waves, TwoWavesOfABatchAreSaidApartAndFollowsWithoutDatesAreLeftOut) {
    std::vector<NewFollow> follows = burst(25, 10, 25, 1);
    const std::vector<NewFollow> later = burst(30, 5, 30, 500);
    // Both times move by the same five hours, so the accounts are still one day old when they
    // follow. Moving only followed_at would change their age as well as the gap between the waves.
    for (NewFollow f : later) {
        f.followed_at += 5 * 3600;
        f.created_at += 5 * 3600;
        follows.push_back(f);
    }
    // A young account with followed_at 0 has no place in time, so it must not add to either count.
    follows.push_back({999, "undated", 0, kNow - kSecondsPerDay});
    const std::vector<Wave> waves = find_waves(follows, WaveSettings{});
    ASSERT_EQ(waves.size(), 2u);
    EXPECT_EQ(waves[0].count, 25u);
    EXPECT_EQ(waves[1].count, 30u);
    // A cut keeps the newest wave whole.
    const std::vector<UserId> asked = wave_candidates(follows, WaveSettings{}, 40);
    ASSERT_EQ(asked.size(), 40u);
    EXPECT_EQ(asked.front(), 16);
    EXPECT_EQ(asked.back(), 529);
}

TEST(Waves, NewFollowsAreThoseTheSavedListLacksAsTheChangeLogHasThem) {
    foll_list saved;
    foll_create(saved, "old", 1, "");
    foll_list current;
    foll_create(current, "fresh", 2, "").followed_at = kNow;
    foll_create(current, "old_renamed", 1, "");
    // The match goes by id: account 1 is in both lists under different logins, so a rename does
    // not make it a new follow.
    const std::vector<NewFollow> fresh = new_follows(saved, current);
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_EQ(fresh[0].login, "fresh");
    EXPECT_EQ(fresh[0].followed_at, kNow);
    EXPECT_TRUE(new_follows(foll_list{}, current).empty()); // a first sync logs nobody new
}

TEST(Waves, TheLineNamesAHundredLoginsAtMost) {
    // The logins run from bot1000 to bot1249. The first hundred end at bot1099, which leaves 150
    // for the count at the end.
    const std::vector<Wave> waves = find_waves(burst(250, 1, 250), WaveSettings{});
    ASSERT_EQ(waves.size(), 1u);
    const std::string line = wave_line(waves[0], WaveSettings{});
    EXPECT_NE(line.find("bot1099 and 150 more"), std::string::npos);
    EXPECT_EQ(line.find("bot1100"), std::string::npos);
}

TEST(Waves, SettingsOutsideTheirBoundsTakeTheDefault) {
    struct Case {
        long count, minutes, days;
        std::size_t min_count;
        std::int64_t window_s, young_s;
        bool replaced;
    } cases[] = {
        {20, 10, 7, 20, 600, 7 * kSecondsPerDay, false},
        {2, 1, 1, 2, 60, kSecondsPerDay, false},
        {10000, 1440, 365, 10000, 86400, 365 * kSecondsPerDay, false},
        {1, 0, 0, 20, 600, 7 * kSecondsPerDay, true},
        {10001, 1441, 366, 20, 600, 7 * kSecondsPerDay, true},
        {-5, -1, -1, 20, 600, 7 * kSecondsPerDay, true},
    };
    // The accepted ranges are 2 to 10000 follows, 1 to 1440 minutes and 1 to 365 days, with both
    // ends included. The minutes and days come out in seconds, so 10 minutes give a window_s of
    // 600.
    for (const Case& c : cases) {
        bool replaced = false;
        const WaveSettings s = wave_settings(c.count, c.minutes, c.days, &replaced);
        EXPECT_EQ(s.min_count, c.min_count) << c.count;
        EXPECT_EQ(s.window_s, c.window_s) << c.minutes;
        EXPECT_EQ(s.young_s, c.young_s) << c.days;
        EXPECT_EQ(replaced, c.replaced) << c.count << ' ' << c.minutes << ' ' << c.days;
    }
}

TEST(Waves, ManyFollowersAtOnceStayLinear) {
    // A first sync after months: 61,600 followers a minute apart, the newest 500 a wave.
    std::vector<NewFollow> follows;
    // A minute apart, at most 11 of these fall within 600 s, so the old followers are never dense
    // enough by themselves. Their ids end at 61100, clear of the burst's, which start at 100000.
    for (int i = 0; i < 61100; ++i)
        follows.push_back(
            {i + 1, "f" + std::to_string(i), kNow - 61100 * 60 + i * 60L, kNow - 3 * kYear});
    for (NewFollow f : burst(500, 1, 500, 100000))
        follows.push_back(f);
    const std::vector<Wave> waves = find_waves(follows, WaveSettings{});
    ASSERT_EQ(waves.size(), 1u);
    // Only the young logins are counted here, since the last old follows lie within ten minutes of
    // the burst.
    EXPECT_EQ(waves[0].young_logins.size(), 500u);
}

TEST(LiveWaves, AWaveIsSaidOnceWhenItQualifiesAndAccountsAreAskedInBatches) {
    LiveWaveWatch watch{WaveSettings{}};
    const std::vector<NewFollow> follows = burst(40, 3, 40);
    std::size_t said = 0;
    std::size_t asked = 0;
    for (NewFollow f : follows) {
        f.created_at = 0; // an EventSub follow does not say
        const std::vector<UserId> ask = watch.add(f);
        asked += ask.size();
        // The answer is given in the same round, before take_wave(), because the watch cannot tell
        // that the accounts are young until their dates are in. The index is id - 1000, as burst()
        // starts its ids there.
        for (UserId id : ask)
            watch.set_created(id, follows[static_cast<std::size_t>(id - 1000)].created_at);
        if (const auto wave = watch.take_wave()) {
            ++said;
            EXPECT_EQ(wave->count, 20u); // said at the twentieth follow
            EXPECT_EQ(wave->young_logins.size(), 20u);
        }
    }
    EXPECT_EQ(said, 1u);
    // The wave goes on growing after it was taken: it was handed over with 20 follows, and the
    // later 20 still join it without another report.
    ASSERT_TRUE(watch.current_wave());
    EXPECT_EQ(watch.current_wave()->count, 40u);
    EXPECT_EQ(watch.current_wave()->young_logins.size(), 40u);
    EXPECT_EQ(asked, 40u); // each account once: twenty, then twenty joined
    // Later than the window after the wave: it is over, and the next one is said again.
    NewFollow late{5000, "late", kNow + 3 * 3600, kNow - 3 * kYear};
    EXPECT_TRUE(watch.add(late).empty());
    EXPECT_FALSE(watch.current_wave());
}

TEST(LiveWaves, OrdinaryFollowsAskNothingAndSayNothing) {
    LiveWaveWatch watch{WaveSettings{}};
    // 120 s apart puts no more than six follows in a 600 s window, far from 20, so no creation
    // date is ever asked for.
    for (int i = 0; i < 200; ++i) {
        EXPECT_TRUE(watch.add({i + 1, "v" + std::to_string(i), kNow + i * 120L, 0}).empty());
        EXPECT_FALSE(watch.take_wave());
    }
}

} // namespace
} // namespace lc
