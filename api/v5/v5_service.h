// The first API ("v5") behind the service seam.
#pragma once

#include "api/channel_service.h"

namespace lc {

// The first API, as its readers always read it.
class V5Service final : public ChannelService {
public:
    explicit V5Service(WebChannel& web) : web_(web) {}
    int getID(std::string_view channel_name, UserId& channel_id) override;
    int getfollowers(FollowerDownload& d, UserId channel_id, std::int32_t follower_offset) override;
    int getviewer(UserId channel_id) override;
    int online(ChatterPoll& poll) override;

private:
    WebChannel& web_;
};

} // namespace lc
