// The first API's follower pages, read by key scan as they always were: the follow objects
// of a page, the end of a reply that was cut off, and the download page by page.
#pragma once

#include "api/follower_download.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace lc {

// One follow object of a page: from its "created_at" key up to the byte before the "}}" that
// closes it, and the position of that "}}" (where the next search starts). Nothing when no
// further complete object follows `from`.
struct FollowObject {
    std::string_view text;
    std::size_t next = 0;
};
std::optional<FollowObject> foll_next_entry(std::string_view page, std::size_t from);

// The value of the first "name" key of a follow object; nothing when it has none or its
// closing quote is missing.
std::optional<std::string_view> foll_entry_name(std::string_view object);

// True when `text` is one JSON object or array that is closed: outside strings its braces and
// brackets balance, and nothing but white space stands around it. A reply cut off anywhere
// (inside a follow object, a string or between values) is not. Nothing else is checked.
bool json_closed(std::string_view text);

// Appends the follower of a follow object to current_followers, with the comment of its
// saved record (found by id; by name only where the saved line has no id). Nothing is added
// (nullptr) when the object lacks "_id" or "name".
const foll_entry* foll_add(foll_list& current, const foll_list& saved, std::string_view object);

// Downloads the list of `channel_id`. The poll timer is stopped at the start; at a
// kDownloadDone end poll_countdown is 0 and the timer runs again. kDownloadFailed after an HTTP
// error status or a reply that is not a closed JSON object (a cut-off page; both shown with
// show_error), or when the pages keep coming without reaching the total (said in the text view
// and status panel 1); the timer stays stopped then. Transport failures throw.
[[nodiscard]] int getfollowers(FollowerDownload& d, UserId channel_id,
                               std::int32_t follower_offset);

} // namespace lc
