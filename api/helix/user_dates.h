// When accounts were made, from Get Users (`created_at`), asked for in requests of up to 100
// ids (fewer where the URL would pass kMaxUrlBytes): a follow-bot wave is told by its young
// accounts. Asked only for new followers, and for at most kMaxUserDateIds of them per call, so a
// sync spends at most ten requests on it.
#pragma once

#include "api/helix/helix_client.h"
#include "api/helix/helix_json.h"
#include "followers/follower_list.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace lc::helix {

inline constexpr std::size_t kUsersPerRequest = 100;
inline constexpr std::size_t kMaxUserDateIds = 1000;

struct UserDates {
    // Seconds since 1970 (UTC) by user id; an account the service does not know (closed
    // since it followed) or one without a readable date is missing.
    std::unordered_map<UserId, std::int64_t> created_at;
    int requests = 0;
    // Why asking stopped early (the status line and message of the answer, or what in it
    // could not be read); empty when every batch was answered. What came before it is kept.
    std::string error;
};

// Get Users: calls `row` with the text of "id" and "created_at" of each user in "data".
ReadError
read_user_dates(simdjson::dom::parser& parser, std::string_view body,
                const std::function<void(std::string_view id, std::string_view created_at)>& row);

// Asks for the accounts of `ids` (the first kMaxUserDateIds; repeats asked once), 100 to a
// request, through the client's budget. An error status ends the asking (nothing is shown:
// a missing date costs a wave mark, never the sync). Throws what HelixClient::get_status
// throws (no connection, no sign-in).
UserDates fetch_user_dates(HelixClient& client, std::span<const UserId> ids);

} // namespace lc::helix
