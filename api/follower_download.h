// What a follower download works on, whichever service it reads: the channel's whole
// follower list, page by page, into current_followers, with comments carried over from the
// saved list, doubles counted, one "Names.txt" line per follower added and one "log.css"
// record per page.
#pragma once

#include "api/trace_tail.h"
#include "base/result.h"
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

// A download that ended: complete, at the last page, or declined (the follower limit).
struct Downloaded {};

// The seam's value for a download's result code: Downloaded for kDownloadDone, else the error
// (Refused for kDownloadRefused), which has been shown.
Result<Downloaded> download_result(int code);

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
    // The bytes of that text after which it is let go (see kMadeFileTextMaxBytes).
    std::size_t file_text_limit = kMadeFileTextMaxBytes;
    // The most bytes of trace records the download leaves in trace_file: the newest pages'.
    std::size_t trace_limit = kDefaultTraceBytes;
};

} // namespace lc
