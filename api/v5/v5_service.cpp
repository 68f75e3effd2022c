#include "api/v5/v5_service.h"

#include "api/v5/channel_id.h"
#include "api/v5/v5_chatters.h"
#include "api/v5/v5_followers.h"
#include "base/text.h"

namespace lc {

namespace {

// A poll's status 3: the error that has been shown, `refused` after an error status.
Error poll_error(bool refused, std::string text) {
    return Error{refused ? Error::Kind::Refused : Error::Kind::Unreadable, std::move(text), true};
}

} // namespace

std::unique_ptr<ChannelService> V5Service::twin(WebChannel& web, Pacing) {
    return std::make_unique<V5Service>(web);
}

Result<UserId> V5Service::find_id(std::string_view channel_name) {
    UserId id = 0;
    if (lc::getID(web_, channel_name, id) != 1)
        return Error{Error::Kind::NotFound, "getID() ERROR", true};
    return id;
}

Result<Downloaded> V5Service::download(FollowerDownload& d, UserId channel_id,
                                       std::int32_t follower_offset) {
    return download_result(lc::getfollowers(d, channel_id, follower_offset));
}

Result<Viewers> V5Service::read_viewers(UserId channel_id) {
    std::string label;
    const int status = lc::getviewer(web_, channel_id, &label);
    // An error status shows "0"; a cut answer leaves the label (and `label`) as it was.
    if (status == 3 && label.empty())
        return poll_error(false, "getviewer(): the answer was cut off");
    if (status == 3 && label == "0")
        return poll_error(true, "getviewer() ERROR");
    // The label shows the answer's raw text; only a plain count is a count.
    return Viewers{parse_user_id(label), status};
}

Result<Chatters> V5Service::read_chatters(ChatterPoll& p) {
    const int status = lc::online(web_, p.channel_name, p.bots, p.followers, p.hide_bots, p.names,
                                  p.view, p.chatter_count_new);
    if (status == 3)
        return poll_error(true, "online() ERROR");
    return Chatters{status};
}

} // namespace lc
