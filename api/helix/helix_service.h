// Today's API behind the stages' seam: Get Users for the id, Get Channel Followers page by
// page, Get Chatters with Get Moderators, Get Streams. The texts on screen, the files and the
// change log come out as with the first API; what the service does differently (a list that
// moves while it is read, a token without a scope, a request budget) is handled here.
#pragma once

#include "api/channel_service.h"
#include "api/helix/helix_client.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lc {

class HelixService final : public ChannelService,
                           public FollowerHeadReader,
                           public LiveFollowSubscriber,
                           public AccountDatesReader {
public:
    // Logins of moderators that the chat showed by their badges: the stand-in for the
    // moderator list, which only the broadcaster's own token may read.
    using SeenModerators = std::function<std::vector<std::string>()>;

    // Saved followers missing from a download are asked about one by one up to this many;
    // more than that are checked by a second download.
    static constexpr std::size_t kMaxSingleChecks = 200;

    HelixService(WebChannel& web, Access& access, Pacing pacing,
                 SeenModerators seen_moderators = {});

    FollowerHeadReader* head_reader() override { return this; }
    LiveFollowSubscriber* live_follows() override { return this; }
    AccountDatesReader* account_dates() override { return this; }
    std::unique_ptr<ChannelService> twin(WebChannel& web, Pacing pacing) override;

    Result<HeadRead> read_head(UserId channel_id, const foll_list& saved) override;
    Subscription subscribe_follows(const std::function<std::string(UserId)>& body) override;
    Result<std::unordered_map<UserId, std::int64_t>>
    account_dates(std::span<const UserId> ids) override;

    helix::HelixClient& client() { return client_; }

    // The id of the token's own user (the moderator the chatter list and the follow events
    // are read as).
    std::optional<UserId> token_user(std::string_view error_text);

protected:
    Result<UserId> find_id(std::string_view channel_name) override;
    Result<Downloaded> download(FollowerDownload& d, UserId channel_id,
                                std::int32_t follower_offset) override;
    Result<Viewers> read_viewers(UserId channel_id) override;
    Result<Chatters> read_chatters(ChatterPoll& poll) override;

private:
    struct Download;
    // The moderators' logins, folded to lower case; nothing when the list cannot be read
    // with this token (then the chat's badges stand in).
    std::optional<std::vector<std::string>> moderator_logins(UserId channel_id);

    helix::HelixClient client_;
    SeenModerators seen_moderators_;
    std::optional<UserId> token_user_;
    std::string token_user_for_; // the token that token_user_ belongs to
    std::string body_;
};

} // namespace lc
