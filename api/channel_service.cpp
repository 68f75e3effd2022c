/*
 * Maps a service's name to its kind and back, and sends each public call of the seam through
 * guarded into the protected virtual that a concrete service overrides. A service so implements
 * only those hooks, and the error handling stays in one place.
 */
#include "api/channel_service.h"

#include "api/service_guard.h"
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
    // Every kind but Helix is named "v5", so a third kind would need its own case here.
    return kind == ApiKind::Helix ? "helix" : "v5";
}

Result<UserId> ChannelService::getID(std::string_view channel_name) {
    return guarded<UserId>([&] { return find_id(channel_name); });
}

Result<Downloaded> ChannelService::getfollowers(FollowerDownload& d, UserId channel_id,
                                                std::int32_t follower_offset) {
    return guarded<Downloaded>([&] { return download(d, channel_id, follower_offset); });
}

Result<Viewers> ChannelService::getviewer(UserId channel_id) {
    return guarded<Viewers>([&] { return read_viewers(channel_id); });
}

Result<Chatters> ChannelService::online(ChatterPoll& poll) {
    return guarded<Chatters>([&] { return read_chatters(poll); });
}

} // namespace lc
