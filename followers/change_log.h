// The change log of a channel: "<data dir><channel>changes.txt", one dated line per lost,
// renamed and new follower, only ever appended to.
#pragma once

#include "followers/follower_list.h"
#include "platform/file.h"

#include <ctime>
#include <functional>
#include <string>
#include <string_view>

namespace lc {

// The date of a change-log line: the weekday's full name in the language of the user's time
// settings (LC_TIME), then "dd.mm.yyyy", e.g. "Sunday 07.03.2027". Local time.
std::string change_date_text(std::time_t when);

// Gives the date text for each line as it is written.
using DateSource = std::function<std::string()>;

// The date source of the running program: the current local time.
DateSource current_date();

// The channel's change log, kept open without sharing from one comparison to the next.
std::string changes_file_path(const DataDir& dir, std::string_view channel);

// The comparison after a download: closes the log held in `changes_file`, opens the log of
// `channel` (created when missing) and appends a line for each of:
// - lost and renamed followers, in the order of `saved` (matched by user id);
// - then new followers, in the order of `current`;
// both passes only when both lists hold followers. The lines go in together and whole or
// not at all (File::append_atomically), so a kill or a full disk never leaves part of a
// line. Then stores `current` as the channel's follower file. `changes_file` stays open on
// the log for the info window. Returns whether the follower file was stored (false with
// the reason in `error`).
bool compare_and_log(File& changes_file, const DataDir& dir, std::string_view channel,
                     const foll_list& saved, const foll_list& current, const DateSource& date,
                     std::string* error = nullptr);

} // namespace lc
