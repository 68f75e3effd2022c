// What only some services can do, asked for through the seam (ChannelService::head_reader,
// ::live_follows give null when the service cannot): nobody casts to a service to find out.
#pragma once

#include "base/result.h"
#include "followers/follower_list.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <unordered_map>

namespace lc {

// How far a read of the list's head got (see FollowerHead).
enum class HeadStep {
    More,  // the saved list is not reached yet: the next page, please
    Quiet, // nobody left: the rows read and the saved list make the whole list
    Whole, // the head cannot tell: the whole list must be downloaded
};

struct HeadRead {
    HeadStep step = HeadStep::Whole;
    int requests = 0;
    std::int64_t total = 0;
    std::size_t added = 0;
    foll_list list; // after Quiet
};

// A service that lists the newest follow first can tell from the head of the list whether
// anybody left since `saved`: a quiet period costs a request or two instead of the whole list.
class FollowerHeadReader {
public:
    virtual ~FollowerHeadReader() = default;
    // Whole when the head cannot decide (also for a saved list without ids or dates); an error
    // after a request that failed, which the observer has been told.
    virtual Result<HeadRead> read_head(UserId channel_id, const foll_list& saved) = 0;
};

// How a subscription request went.
struct Subscription {
    std::string error; // empty: subscribed; otherwise why not, for the status bar
    // A refusal that asking again cannot change (the sign-in refused after its renewal, a
    // missing permission): live follows end. Otherwise (a 5xx, a cut connection) it is asked
    // again after a wait.
    bool lasting = false;
};

// A service that delivers follows as they happen to a live session.
class LiveFollowSubscriber {
public:
    virtual ~LiveFollowSubscriber() = default;
    // Subscribes a live session to a channel's follows, read as the signed-in user: `body`
    // makes the request's JSON (the channel, the session) for that user's id.
    virtual Subscription subscribe_follows(const std::function<std::string(UserId)>& body) = 0;
};

// A service that can tell when accounts were made: a follow-bot wave is told by its young
// accounts.
class AccountDatesReader {
public:
    virtual ~AccountDatesReader() = default;
    // Seconds since 1970 (UTC) by user id, for the first ids (at most a thousand, a few
    // requests); an account the service does not know is missing. What came before a failed
    // request is kept; an error only when nothing came. Nothing is shown: a missing date costs a
    // wave mark, never a sync.
    virtual Result<std::unordered_map<UserId, std::int64_t>>
    account_dates(std::span<const UserId> ids) = 0;
};

} // namespace lc
