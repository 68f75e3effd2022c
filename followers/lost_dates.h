// When each lost follower had followed: "<data dir><channel>lost.txt", one line per follower
// logged as lost, "user_id,login,followed_at,lost_at" and a line feed, both times RFC 3339
// UTC ("42,anna,2022-05-24T22:22:08Z,2027-03-07T14:03:12Z").
//
// The change log's "Follower lost NAME,ID" says neither (its form stays as stored files have
// it), and the follower file forgets the record with the sync that finds the loss: only the
// saved list before that sync knows the follow date. Lines are only added, oldest first; the
// file keeps its newest kLostDatesMaxBytes, so it never grows without end.
#pragma once

#include "base/status.h"
#include "followers/follower_list.h"
#include "platform/file.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lc {

struct LostRecord {
    UserId user_id = 0;
    std::string login;
    std::int64_t followed_at = 0;
    std::int64_t lost_at = 0;
};

// About 16,000 losses; older lines are let go as new ones come.
inline constexpr std::size_t kLostDatesMaxBytes = 1u << 20;

std::string lost_dates_path(const DataDir& dir, std::string_view channel);

// The followers of `saved` (by user id) that `current` does not hold and whose follow date
// `saved` knows, lost at `now`: what compare_and_log logs as lost, with the dates. None unless
// both lists hold followers (as the change log).
std::vector<LostRecord> lost_records(const foll_list& saved, const foll_list& current,
                                     std::int64_t now);

// The file's line of one record, line feed included.
std::string lost_record_line(const LostRecord& record);

// Adds the records' lines to the channel's file, whole or not at all, and lets the oldest
// lines go past kLostDatesMaxBytes. Nothing to add succeeds without touching the file.
Status append_lost_records(const DataDir& dir, std::string_view channel,
                           const std::vector<LostRecord>& records);

// The records of a file's text, oldest first; lines that are not records (cut by a full
// disk, edited by hand) are passed over. A record of the same follower and follow date twice
// (a sync repeated after a kill) counts once.
std::vector<LostRecord> parse_lost_records(std::string_view text);

// The channel's records, from the file's newest kLostDatesMaxBytes; none when it is missing.
Status load_lost_records(const DataDir& dir, std::string_view channel,
                         std::vector<LostRecord>& records);

} // namespace lc
