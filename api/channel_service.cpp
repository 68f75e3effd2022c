#include "api/channel_service.h"

#include "api/channel_id.h"
#include "base/text.h"

namespace lc {

std::optional<ApiKind> parse_api_kind(std::string_view text) {
    if (equals_ascii_nocase(text, "helix"))
        return ApiKind::Helix;
    if (equals_ascii_nocase(text, "v5"))
        return ApiKind::V5;
    return std::nullopt;
}

std::string_view api_kind_name(ApiKind kind) {
    return kind == ApiKind::Helix ? "helix" : "v5";
}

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
