#include "api/v5/v5_service.h"

#include "api/v5/channel_id.h"
#include "api/v5/v5_chatters.h"
#include "api/v5/v5_followers.h"

namespace lc {

int V5Service::getID(std::string_view channel_name, UserId& channel_id) {
    return lc::getID(web_, channel_name, channel_id);
}

int V5Service::getfollowers(FollowerDownload& d, UserId channel_id, std::int32_t follower_offset) {
    return lc::getfollowers(d, channel_id, follower_offset);
}

int V5Service::getviewer(UserId channel_id) {
    std::string label;
    const int status = lc::getviewer(web_, channel_id, &label);
    // The label shows the answer's raw text; only a plain count is a count.
    if (const auto count = parse_user_id(label))
        viewers_ = count;
    else
        viewers_.reset();
    return status;
}

int V5Service::online(ChatterPoll& p) {
    return lc::online(web_, p.channel_name, p.bots, p.followers, p.hide_bots, p.names, p.view,
                      p.chatter_count_new);
}

} // namespace lc
