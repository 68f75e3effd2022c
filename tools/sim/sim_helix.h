// Today's API ("Helix") of the simulator, under /helix/ beside the first API's paths and
// answered from the same world: users, the follower list (cursor paging, newest first),
// chatters, moderators and the stream, in the service's shapes, with its request budget
// (Ratelimit-* headers, 429 when spent) and the switches that move the follower list while a
// client reads it.
#pragma once

#include "sim_eventsub.h"
#include "sim_options.h"
#include "sim_world.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace httplib {
struct Request;
}

namespace lc::sim {

struct HelixAnswer {
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

class HelixApi {
public:
    HelixApi(const SimOptions& options, const SimWorld& world);

    // Which Bearer tokens are accepted; the default takes the chat token (any, when that is
    // empty). The sign-in service of the simulator widens it to the tokens it issued.
    void set_token_check(std::function<bool(std::string_view token)> check);

    // Answers one GET under /helix/. `poll` counts the chatter requests of this run (shared
    // with the first API's chatter list).
    HelixAnswer answer(const httplib::Request& req, std::uint64_t poll);

    // A new user follows now: the newest follower, at the head of the list.
    FollowNote join_follower();
    // A follower leaves now: the one with `user_id`, or the oldest (at the list's end, where
    // no head of the list shows it). Nothing when there is no such follower.
    std::optional<FollowNote> lose_follower(std::optional<std::int64_t> user_id);
    // A follower leaves and follows again now: to the head, with a new follow date.
    std::optional<FollowNote> refollow(std::int64_t user_id);
    // A follow-bot wave ending now: `plan.count` new users follow within `plan.minutes`,
    // `plan.young` of them (spread among the others) with accounts made a day before they
    // followed. Oldest follow first.
    std::vector<FollowNote> wave(const SimOptions::WavePlan& plan);

    // Answers POST /helix/eventsub/subscriptions: checks the sign-in and the body and asks
    // `subscribe` (session id, moderator id, subscription id out; empty or why not).
    using Subscribe = std::function<std::string(const std::string&, std::int64_t, std::string& id)>;
    HelixAnswer subscription(const httplib::Request& req, const Subscribe& subscribe);

    // The budget headers for an answer given at this moment, after `cost` points were spent.
    // False when the bucket had no point left (the answer must be 429).
    bool spend(HelixAnswer& answer, int cost);
    // From now on every answer is a 429 whose budget comes back at `reset_s` (Unix seconds),
    // as a service whose budget was spent by someone else would answer (POST /sim/budget).
    void spend_all_until(std::int64_t reset_s);

private:
    struct Follow {
        std::int64_t id = 0;
        std::string login;
        std::string display_name;
        std::int64_t followed_at_us = 0;
    };

    HelixAnswer users(const httplib::Request& req);
    HelixAnswer followers(const httplib::Request& req);
    HelixAnswer chatters(const httplib::Request& req, std::uint64_t poll);
    HelixAnswer moderators(const httplib::Request& req);
    HelixAnswer streams(const httplib::Request& req, std::uint64_t poll);
    std::optional<HelixAnswer> refuse_unsigned(const httplib::Request& req);
    // The page of the follower list that a request asked for, the list moved as the switches
    // say once enough pages were served.
    void move_list_after_page();
    std::int64_t id_of(const std::string& login) const;
    // A date of the world as this run shows it (see SimOptions::history_days).
    std::int64_t shown_us(std::int64_t world_us) const;
    std::vector<FollowNote> add_wave(const SimOptions::WavePlan& plan, std::int64_t now_us);

    // Users who joined while the simulator runs, for Get Users.
    struct Joined {
        std::string login;
        std::string display_name;
        std::int64_t created_at_us = 0;
    };

    const SimOptions& options_;
    const SimWorld& world_;
    std::function<bool(std::string_view)> token_ok_;
    std::mutex mutex_; // follows_, pages_served_, the bucket
    std::vector<Follow> follows_;
    int pages_served_ = 0;
    int joined_ = 0; // followers that joined during this run
    int waves_ = 0;
    std::unordered_map<std::int64_t, std::size_t> user_at_; // world users by id
    std::unordered_map<std::int64_t, Joined> joined_users_;
    std::int64_t history_anchor_us_ = 0; // today's midnight (UTC) with history_days
    double points_ = 0;
    std::chrono::steady_clock::time_point refilled_;
    std::optional<std::int64_t> spent_until_s_;
    unsigned errors_ = 0;
};

// The cursor of the follower and chatter lists: opaque to clients, an offset to us.
std::string helix_cursor(std::size_t offset);
std::optional<std::size_t> helix_cursor_offset(std::string_view cursor);

} // namespace lc::sim
