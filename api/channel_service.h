// Where the program gets the channel's data: the id of its login, the follower list page by
// page, who is in its chat and how many watch. Two services answer behind this one seam: the
// first API ("v5", read by key scan as it always was) and today's ("helix", read as JSON);
// make_channel_service (service_factory.h) makes the one the settings choose. Either way the
// same texts are shown and the same files kept.
//
// Each call returns its value or an Error. What a call says while it runs (progress, the
// service's error status) goes to the ServiceObserver of its web channel. Failures of the
// connection and replies that are no answer come back as errors too; only StopRequested, the
// caller's own, passes through.
#pragma once

#include "api/chatter_view.h"
#include "api/follower_download.h"
#include "api/service_abilities.h"
#include "api/service_observer.h"
#include "base/result.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace lc {

class WebChannel;

enum class ApiKind { Helix, V5 };

// "helix" or "v5", letter case ignored.
std::optional<ApiKind> parse_api_kind(std::string_view text);
std::string_view api_kind_name(ApiKind kind);

// A reply that came whole at the HTTP level but is not the answer its request promises (cut
// off, not JSON, an id that is no number). It fails the request as a transport failure does:
// it is never read as "no such account" or "nobody is here".
class BadReply : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a chatter poll reads and writes.
struct ChatterPoll {
    std::string_view channel_name;
    UserId channel_id = 0;
    const BotList& bots;
    const foll_list& followers; // current_followers
    bool hide_bots = false;
    chatter_table& names; // the working table
    std::string& view;    // the chatter view text
    std::int32_t& chatter_count_new;
};

// What a viewer poll read.
struct Viewers {
    // The viewer count shown, when it is a number (the first API shows the answer's raw text).
    std::optional<std::int64_t> count;
    int status = 0; // 0 or 1 as poll_status
};

// What a chatter poll read; the view and the count are in its ChatterPoll.
struct Chatters {
    int status = 0; // 0 or 1 as poll_status
};

class ChannelService {
public:
    virtual ~ChannelService() = default;

    // The channel's id. NotFound when no account has the name or the request was refused
    // (shown with "getID() ERROR").
    Result<UserId> getID(std::string_view channel_name);
    // The whole follower list into `d`. Refused: the service will not hand this sign-in the
    // list, and trying again cannot help; any other error counts as a failed attempt. The
    // texts are shown either way.
    Result<Downloaded> getfollowers(FollowerDownload& d, UserId channel_id,
                                    std::int32_t follower_offset);
    // The viewer label. Refused: an error status, the label shows "0"; Unreadable: the answer
    // was cut off, the label is unchanged.
    Result<Viewers> getviewer(UserId channel_id);
    // The chatter view, "OK" in the status bar and chatter_count_new. An error changes nothing
    // on screen but the status bar.
    Result<Chatters> online(ChatterPoll& poll);

    // Abilities that only some services have: null when this one has not.
    virtual FollowerHeadReader* head_reader() { return nullptr; }
    virtual LiveFollowSubscriber* live_follows() { return nullptr; }
    virtual AccountDatesReader* account_dates() { return nullptr; }

    // The same service on another web channel, for a job on another thread: the same sign-in,
    // and the request budget shared with this one.
    virtual std::unique_ptr<ChannelService> twin(WebChannel& web, Pacing pacing) = 0;

protected:
    virtual Result<UserId> find_id(std::string_view channel_name) = 0;
    virtual Result<Downloaded> download(FollowerDownload& d, UserId channel_id,
                                        std::int32_t follower_offset) = 0;
    virtual Result<Viewers> read_viewers(UserId channel_id) = 0;
    virtual Result<Chatters> read_chatters(ChatterPoll& poll) = 0;
};

} // namespace lc
