// The first API ("v5") behind the service seam, read as its readers always read it.
#pragma once

#include "api/channel_service.h"

namespace lc {

class V5Service final : public ChannelService {
public:
    explicit V5Service(WebChannel& web) : web_(web) {}

    std::unique_ptr<ChannelService> twin(WebChannel& web, Pacing pacing) override;

protected:
    Result<UserId> find_id(std::string_view channel_name) override;
    Result<Downloaded> download(FollowerDownload& d, UserId channel_id,
                                std::int32_t follower_offset) override;
    Result<Viewers> read_viewers(UserId channel_id) override;
    Result<Chatters> read_chatters(ChatterPoll& poll) override;

private:
    WebChannel& web_;
};

} // namespace lc
