// The wave observer between the sync owner and the run modes: what it asks the service, and
// what it says, for each kind of commit.
#include "api/service_abilities.h"
#include "app/parts/insight_watch.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace lc {
namespace {

constexpr std::int64_t kNow = 1804400000;
constexpr std::int64_t kDay = 86400;

// Answers every id: young (a day old) for ids under 1100, years old for the rest; or throws.
class FakeDates final : public AccountDatesReader {
public:
    Result<std::unordered_map<UserId, std::int64_t>>
    account_dates(std::span<const UserId> ids) override {
        asked.push_back(ids.size());
        if (fail)
            throw std::runtime_error("no connection");
        std::unordered_map<UserId, std::int64_t> dates;
        for (UserId id : ids)
            dates[id] = id < 1100 ? kNow - 2 * kDay : kNow - 900 * kDay;
        return dates;
    }
    std::vector<std::size_t> asked; // the number of ids of each question
    bool fail = false;
};

struct InsightWatchTest : ::testing::Test {
    FakeDates dates;
    std::vector<std::string> said;
    InsightWatch watch{WaveSettings{}, [this] {
                           return &dates;
                       }};

    void SetUp() override {
        watch.on_wave([this](const std::string& line) { said.push_back(line); });
    }

    // 100 followers of long ago, then `count` new ones `every` seconds apart from kNow on;
    // ids from `first_id`.
    static foll_list with_new(const foll_list& before, int count, std::int64_t every,
                              UserId first_id) {
        foll_list list;
        for (int i = count - 1; i >= 0; --i)
            foll_create(list, "new_" + std::to_string(first_id + i), first_id + i, "").followed_at =
                kNow + i * every;
        for (const foll_entry& e : before)
            foll_create(list, e.name, e.user_id, "").followed_at = e.followed_at;
        return list;
    }
    static foll_list old_followers() {
        foll_list list;
        for (int i = 0; i < 100; ++i)
            foll_create(list, "old_" + std::to_string(i), 5000 + i, "").followed_at =
                kNow - 400 * kDay + i;
        return list;
    }
    void commit(SyncSource source, const foll_list& before, const foll_list& after) {
        watch.committed(SyncCommitted{
            source, after, &before, static_cast<std::int32_t>(after.count()), true, 0, {}});
    }
};

TEST_F(InsightWatchTest, ASyncsWaveIsSaidOnceAndAnOrdinaryOneAsksNothing) {
    struct Case {
        const char* what;
        int count;
        std::int64_t every;
        UserId first_id; // under 1100: young accounts
        std::size_t lines;
        std::size_t questions;
    };
    const Case cases[] = {
        {"four new followers", 4, 60, 1000, 0, 0},
        {"40 in two minutes, young", 40, 3, 1000, 1, 1},
        {"40 in two minutes, old accounts (a raid)", 40, 3, 2000, 0, 1},
        {"40 over a day, young", 40, 2000, 1000, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        said.clear();
        dates.asked.clear();
        InsightWatch fresh{WaveSettings{}, [this] {
                               return &dates;
                           }};
        fresh.on_wave([this](const std::string& line) { said.push_back(line); });
        const foll_list before = old_followers();
        const foll_list after = with_new(before, c.count, c.every, c.first_id);
        fresh.committed(SyncCommitted{SyncSource::Background, after, &before, 140, true, 0, {}});
        EXPECT_EQ(said.size(), c.lines);
        EXPECT_EQ(dates.asked.size(), c.questions);
        EXPECT_EQ(fresh.insight().waves.size(), c.lines);
        if (c.lines == 1) {
            EXPECT_EQ(said[0].rfind("Follow wave: 40 follows in 1 min 57 s", 0), 0u) << said[0];
            EXPECT_NE(said[0].find("40 from accounts younger than 7 days: new_1000, "),
                      std::string::npos)
                << said[0];
            EXPECT_EQ(fresh.insight().accounts.get(1000), kNow - 2 * kDay);
        }
    }
}

TEST_F(InsightWatchTest, LiveFollowsSayTheirWaveOnceAndKeepTheLateOnes) {
    foll_list list = old_followers();
    for (int i = 0; i < 40; ++i) {
        // One follow every 3 s, each a commit of its own.
        const foll_list after = with_new(list, 1, 0, 1000 + i);
        foll_list timed;
        for (const foll_entry& e : after)
            foll_create(timed, e.name, e.user_id, "").followed_at =
                e.user_id == static_cast<UserId>(1000 + i) ? kNow + 3 * i : e.followed_at;
        commit(SyncSource::LiveFollow, list, timed);
        list = timed;
    }
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].rfind("Follow wave: 20 follows in ", 0), 0u) << said[0];
    ASSERT_EQ(watch.insight().waves.size(), 1u);
    EXPECT_EQ(watch.insight().waves[0].count, 40u); // the late follows joined it
}

TEST_F(InsightWatchTest, WhatCannotBeToldSaysNothing) {
    const foll_list before = old_followers();
    const foll_list after = with_new(before, 40, 3, 1000);
    dates.fail = true;
    commit(SyncSource::Background, before, after); // the service failed
    EXPECT_TRUE(said.empty());
    dates.fail = false;
    // The same list again, a first list (nothing to compare with), a comment: nothing new.
    watch.committed(SyncCommitted{SyncSource::Background, after, &after, 140, false, 0, {}});
    const foll_list none;
    commit(SyncSource::Download, none, after);
    commit(SyncSource::Comment, before, after);
    EXPECT_TRUE(said.empty());
    EXPECT_EQ(dates.asked.size(), 1u);
}

} // namespace
} // namespace lc
