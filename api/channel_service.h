// Where the stages get the channel's data: the id of its login, the follower list page by
// page, who is in its chat and how many watch. Two services answer behind this one seam: the
// first API ("v5", read by key scan as it always was) and today's ("helix", read as JSON).
// Either way the stages show the same texts and keep the same files.
#pragma once

#include "api/chatter_view.h"
#include "api/follower_download.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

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

class ChannelService {
public:
    virtual ~ChannelService() = default;
    // 1 with `channel_id` set; 0 when no account has the name or the request was refused
    // (shown with "getID() ERROR"). Throws TransportError, BadReply.
    [[nodiscard]] virtual int getID(std::string_view channel_name, UserId& channel_id) = 0;
    // kDownloadDone, kDownloadFailed (shown, counted as a failed attempt) or kDownloadRefused
    // (shown; trying again cannot help). Throws TransportError.
    [[nodiscard]] virtual int getfollowers(FollowerDownload& d, UserId channel_id,
                                           std::int32_t follower_offset) = 0;
    // The viewer label; 0, 1 or 3 as poll_status, 3 after a refused or unreadable answer.
    virtual int getviewer(UserId channel_id) = 0;
    // The chatter view, "OK" in status panel 1 and chatter_count_new; 3 after a refused or
    // unreadable answer, which changes nothing on screen but status panel 1.
    virtual int online(ChatterPoll& poll) = 0;

    // The viewer count the latest getviewer showed, when it showed a number.
    std::optional<std::int64_t> viewer_count() const { return viewers_; }

protected:
    std::optional<std::int64_t> viewers_;
};

} // namespace lc
