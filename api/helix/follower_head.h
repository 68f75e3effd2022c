// The head of the follower list: the service lists the newest follow first, so whoever
// followed since the saved list stands in front of it. When the total then equals the saved
// followers plus the new ones, nobody left, and a sync needs only those first pages instead of
// the whole list.
#pragma once

#include "api/helix/helix_client.h"
#include "api/service_abilities.h"
#include "followers/follower_list.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lc {

// Reads the head page by page and decides. Pure: the pages come from outside.
class FollowerHead {
public:
    using Step = HeadStep; // Quiet: list() is the whole list

    // Pages read before the head counts as too long to be worth it.
    static constexpr int kMaxPages = 10;

    explicit FollowerHead(const foll_list& saved);

    // One page: the total it reported (the first page's counts), then each row in order, then
    // the end of the page (`last`: it had no cursor).
    void total(std::optional<std::int64_t> total);
    void row(std::string_view user_id, std::string_view login, std::int64_t followed_at);
    Step end_page(bool last);

    // After Quiet: the rows read, then the saved followers they did not hold, in saved order,
    // with the comments of the saved list.
    foll_list list() const;
    // Followers of the rows read that the saved list did not hold.
    std::size_t added() const { return added_; }

private:
    struct Read {
        UserId id;
        std::string login;
        std::int64_t followed_at;
    };

    const foll_list& saved_;
    std::vector<Read> read_;
    std::unordered_map<UserId, std::size_t> read_ids_;
    std::optional<std::int64_t> total_;
    std::size_t added_ = 0;
    int pages_ = 0;
    bool reached_ = false;   // a saved follower with its saved follow date was read
    bool undecided_ = false; // a row the head cannot place: only the whole list tells
};

// Reads the head of `channel_id`'s follower list against `saved`. Whole when it cannot decide
// (also for a saved list without ids or dates); nothing after a request that failed (shown
// through the client's observer). Throws what HelixClient::get throws, and BadReply for a
// page that cannot be read.
std::optional<HeadRead> read_follower_head(helix::HelixClient& client, UserId channel_id,
                                           const foll_list& saved);

} // namespace lc
