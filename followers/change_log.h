// The change log of a channel: "<data dir><channel>changes.txt", one dated line per lost,
// renamed and new follower, only ever appended to.
#pragma once

#include "followers/follower_file.h"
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

// How a comparison ended.
enum class SyncOutcome {
    Saved,         // the lines are in the log and the list is the channel's follower file
    LogNotWritten, // the lines could not be written: neither file changed
    ListNotSaved,  // the follower file could not be written: the log was put back as it was
};

struct [[nodiscard]] SyncResult {
    SyncOutcome outcome = SyncOutcome::Saved;
    std::string error; // what went wrong, naming the file; empty when saved
    explicit operator bool() const { return outcome == SyncOutcome::Saved; }
};

// The comparison after a download: closes the log held in `changes_file`, opens the log of
// `channel` (created when missing) and appends a line for each of:
// - lost and renamed followers, in the order of `saved` (matched by user id);
// - then new followers, in the order of `current`;
// both passes only when both lists hold followers. Then stores `current` as the channel's
// follower file. `changes_file` stays open on the log for the info window.
//
// The two files change together or not at all, so that no change is ever lost: a change is
// found by comparing with the follower file, so once the new list is stored, a change not
// in the log is gone for good. The lines go in whole (File::replace_atomically) before the
// list is stored; when they cannot be written, the follower file is kept and the next run
// finds the same changes; when the list cannot be stored, the log is put back as it was.
// A run killed between the two leaves the lines in the log and the old list: the next run
// then finds the log already ending with (some of) its lines and does not write those again.
// `current_text`: the follower file's text of `current`, where it was made as the list was
// filled (see foll_save).
SyncResult compare_and_log(File& changes_file, const DataDir& dir, std::string_view channel,
                           const foll_list& saved, const foll_list& current, const DateSource& date,
                           const FollowerFileText* current_text = nullptr);

// Of `lines` (whole log lines, each with its line feed), those that `log` does not already
// end with: the longest run of lines at the end of `log` that all stand among `lines`, their
// dates aside, counts as written. A completed run's lines never stand among the next run's
// (its list was stored with those changes), so only a run cut short between its log and
// its follower file is matched.
std::string lines_not_yet_logged(std::string_view log, std::string_view lines);

} // namespace lc
