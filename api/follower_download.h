// The follower download: the channel's whole follower list, page by page, into
// current_followers, with comments carried over from the saved list, doubles counted, one
// "Names.txt" line per follower added and one "log.css" record per page.
#pragma once

#include "followers/follower_file.h"
#include "followers/follower_list.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace lc {

class File;
class WebChannel;

// The most followers a download takes; a larger total is declined with kTooManyFollowersText.
inline constexpr std::int32_t kMaxFollowers = 61600;
inline constexpr std::string_view kTooManyFollowersText =
    "More than 61600 Followers can not be handled. Say thanks to the Twitch API";
// Names are cut to this many bytes, as the download's name field holds.
inline constexpr std::size_t kDownloadNameMaxBytes = 127;

// Results of getfollowers.
inline constexpr int kDownloadDone = 0;   // ended: complete, at the last page, or declined
inline constexpr int kDownloadFailed = 3; // an HTTP error status, or pages that never end
// The service will not hand this sign-in the list (it answers with the total only): trying
// again cannot help, so the start-up sequence does not repeat the download.
inline constexpr int kDownloadRefused = 5;

struct FollowerDownload {
    WebChannel& web;
    File& trace_file; // "log.css"
    File& names_file; // "Names.txt"
    const foll_list& saved_followers;
    foll_list& current_followers;
    std::int32_t& follower_total;
    std::int32_t& poll_countdown;
    // Waits until saved_followers is whole: it may still be being read on another thread when
    // the download starts. Called (on the thread that takes the pages' followers) before the
    // first follower is taken; empty when the list is whole already.
    std::function<void()> saved_ready = {};
    // Where the download makes the follower file's text of current_followers as it adds each
    // follower (on the thread that takes them); null: not made.
    FollowerFileText* file_text = nullptr;
};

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
