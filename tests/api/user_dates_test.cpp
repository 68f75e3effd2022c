// Account dates from Get Users, asked 100 ids at a time, against lumacast-sim over HTTPS.
#include "api/helix/user_dates.h"
#include "api/recording_screen.h"
#include "api/web_channel.h"
#include "base/text.h"
#include "base/time_text.h"
#include "platform/http.h"
#include "support/sim_process.h"

#include <gtest/gtest.h>

namespace lc {
namespace {

constexpr std::int64_t kDay = 86400;

struct Follow {
    UserId id;
    std::int64_t followed_at;
};

class UserDatesE2E : public testing::Test {
protected:
    explicit UserDatesE2E(std::vector<std::string> args = {})
        : sim(with_wave(std::move(args))), http(HttpCredentials{}, sim.client_options()),
          web(http, screen, ApiHosts{sim.host(), sim.host()}), access("cid", "simtoken"),
          client(web, access,
                 Pacing{[] { return std::int64_t{0}; },
                        [](std::chrono::milliseconds) {
                        }}) {}

    static std::vector<std::string> with_wave(std::vector<std::string> args) {
        args.insert(args.begin(), {"--seed", "7", "--followers", "300", "--generation", "0",
                                   "--wave", "40:36:2"});
        return args;
    }

    // The newest follows of the channel, as the follower list gives them.
    std::vector<Follow> newest(int pages) {
        std::string body;
        std::optional<std::string_view> channel;
        EXPECT_EQ(client.get_status("/helix/users?login=vardo", body), 200);
        EXPECT_EQ(helix::read_user_id(client.parser(), body, channel), "");
        const std::string base =
            "/helix/channels/followers?first=100&broadcaster_id=" + std::string(channel.value());
        std::vector<Follow> out;
        helix::PageInfo page;
        for (int i = 0; i < pages; ++i) {
            EXPECT_EQ(client.get_status(base + (page.cursor.empty() ? "" : "&after=" + page.cursor),
                                        body),
                      200);
            EXPECT_EQ(helix::read_follower_page(client.parser(), body, page,
                                                [&](const helix::FollowRow& r) {
                                                    out.push_back(
                                                        {*parse_user_id(r.user_id),
                                                         *parse_rfc3339_utc(r.followed_at)});
                                                }),
                      "");
        }
        return out;
    }

    test::SimProcess sim;
    CurlHttpClient http;
    test::RecordingScreen screen;
    WebChannel web;
    FixedAccess access;
    helix::HelixClient client;
};

TEST_F(UserDatesE2E, AWaveOfFortyHasThirtySixAccountsADayOldAndTheRestAreYearsOld) {
    const std::vector<Follow> follows = newest(3);
    ASSERT_EQ(follows.size(), 300u);
    std::vector<UserId> ids;
    for (const Follow& f : follows)
        ids.push_back(f.id);
    ids.push_back(ids.front()); // asked once
    ids.push_back(1);           // no such account
    const helix::UserDates dates = helix::fetch_user_dates(client, ids);
    EXPECT_EQ(dates.error, "");
    // 301 distinct ids: 100 a request at most, fewer where the URL would be too long.
    EXPECT_GE(dates.requests, 4);
    EXPECT_LE(dates.requests, 6);
    EXPECT_EQ(dates.created_at.size(), 300u);
    EXPECT_FALSE(dates.created_at.contains(1));
    std::size_t young_in_wave = 0;
    std::size_t young_after = 0;
    for (std::size_t i = 0; i < follows.size(); ++i) {
        const std::int64_t age = follows[i].followed_at - dates.created_at.at(follows[i].id);
        EXPECT_GT(age, 0) << i;
        if (age < 7 * kDay)
            ++(i < 40 ? young_in_wave : young_after);
    }
    EXPECT_EQ(young_in_wave, 36u);
    // The world's accounts are made at any time before they follow: a few days before is rare.
    EXPECT_LT(young_after, 5u);
    // The wave's 40 follows lie within two minutes, before every older follow.
    EXPECT_LE(follows[0].followed_at - follows[39].followed_at, 120);
    EXPECT_GT(follows[39].followed_at, follows[40].followed_at);
}

TEST_F(UserDatesE2E, AtMostAThousandIdsAreAsked) {
    std::vector<UserId> ids;
    for (UserId id = 1; id <= 1500; ++id)
        ids.push_back(id);
    const helix::UserDates dates = helix::fetch_user_dates(client, ids);
    EXPECT_EQ(dates.requests, 10);
    EXPECT_TRUE(dates.created_at.empty());
}

class UserDatesRefused : public UserDatesE2E {
protected:
    UserDatesRefused() : UserDatesE2E({"--fault-status", "/helix/users=503@2"}) {}
};

TEST_F(UserDatesRefused, AnErrorEndsTheAskingAndKeepsWhatCameBefore) {
    const std::vector<Follow> follows = newest(2); // the channel's id takes the first request
    std::vector<UserId> ids;
    for (const Follow& f : follows)
        ids.push_back(f.id);
    const helix::UserDates dates = helix::fetch_user_dates(client, ids);
    EXPECT_EQ(dates.requests, 2);
    EXPECT_GT(dates.created_at.size(), 50u); // the first request's ids
    EXPECT_LT(dates.created_at.size(), 200u);
    EXPECT_NE(dates.error.find("503"), std::string::npos) << dates.error;
    EXPECT_TRUE(screen.errors.empty()); // nothing shown: a wave mark is no reason for a dialog
}

} // namespace
} // namespace lc
