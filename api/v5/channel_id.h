// The channel id lookup: the API addresses a channel by its numeric user id, the user names
// it by its login name.
#pragma once

#include <cstdint>
#include <string_view>

namespace lc {

class WebChannel;

// Looks `channel_name` up on the API host and stores the id in `channel_id` (0 from the start
// of the lookup until it succeeds). Result 1 when the reply holds an "_id" string value (an
// empty one gives id 0), 0 when it holds none (nothing is shown) or after an HTTP error status
// (shown with "getID() ERROR"). Transport failures and a URL over the limit throw.
[[nodiscard]] int getID(WebChannel& web, std::string_view channel_name, std::int64_t& channel_id);

} // namespace lc
