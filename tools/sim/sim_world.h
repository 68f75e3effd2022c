// The simulated world: one channel, its followers, the users around it and who is in its
// chat. Everything follows from the seed; each generation moves the world on by one step
// (some users unfollow, some rename, new ones follow), so that a second sync sees changes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace lc::sim {

struct SimUser {
    std::int64_t id = 0;
    std::string login;        // lower case
    std::string display_name; // the login in some letter case, or other letters entirely
    std::optional<std::string> bio;
    std::int64_t created_at_us = 0; // microseconds since 1970
    std::int64_t updated_at_us = 0;
    std::optional<std::string> logo;
};

struct SimFollow {
    std::size_t user = 0; // index into SimWorld::users
    std::int64_t created_at_us = 0;
    bool notifications = false;
};

struct WorldParams {
    std::uint64_t seed = 1;
    int followers = 120;
    int chatters = 20;
    std::string channel = "vardo";
    int generation = 0;
    // Some of each generation's new followers leave again in the next one (follow for
    // follow), besides those who leave at random.
    bool fickle = false;
};

// Follows of generation 0 lie between these two instants (microseconds since 1970); each
// later generation adds a day.
// The world's clock counts microseconds.
inline constexpr std::int64_t kSecond = 1000000;
inline constexpr std::int64_t kFirstFollowUs = 1451606400LL * 1000000; // 2016-01-01
inline constexpr std::int64_t kWorldStartUs = 1590969600LL * 1000000;  // 2020-06-01

struct ChatterGroups {
    std::vector<std::string> broadcaster, vips, moderators, viewers;
};

class SimWorld {
public:
    explicit SimWorld(const WorldParams& params);

    const WorldParams& params() const { return params_; }
    const SimUser& channel() const { return users_[0]; }
    const std::vector<SimUser>& users() const { return users_; }
    // Newest first, as the service lists them by default.
    const std::vector<SimFollow>& follows() const { return follows_; }
    const SimUser* find_login(std::string_view login) const; // any letter case

    // Who is in the chat at the `poll`-th chatter request of this run: the number of
    // viewers goes up and down a little from poll to poll.
    ChatterGroups chatters(std::uint64_t poll) const;

private:
    std::size_t add_user(std::uint64_t& rng, std::int64_t created_before_us);
    std::string unique_login(std::uint64_t& rng);

    WorldParams params_;
    std::vector<SimUser> users_;
    std::vector<SimFollow> follows_;
    std::unordered_map<std::string, std::size_t> by_login_;
    std::unordered_set<std::int64_t> ids_;
    std::vector<std::string> bots_;      // known chat bots present
    std::vector<std::string> chat_pool_; // viewers in the order they come and go
    std::string follower_moderator_, vip_;
};

// Well-known chat bot accounts that the simulated chat holds some of.
const std::vector<std::string>& known_bots();

// 2017-02-05T16:04:10.599099Z; the fraction loses its trailing zeros, or goes when it is 0.
std::string format_timestamp(std::int64_t microseconds);

std::uint64_t next_random(std::uint64_t& state);

} // namespace lc::sim
