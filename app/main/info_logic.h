// What the info window does, without a window: the change log it shows, the follower picked
// in its list, the comment it stores, and the filter that keeps the comment box within what
// the follower file can hold.
#pragma once

#include "followers/lost_dates.h"
#include "info/insight/churn.h"
#include "info/insight/growth.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lc {

class File;
class MainState;
class foll_list;

// The window shows at most this many bytes of the change log: its newest ones.
inline constexpr std::size_t kChangesShownMaxBytes = 100000;

// The end of the change log, exactly as it stands: the whole log when it holds at most
// kChangesShownMaxBytes bytes, else its last lines within that many bytes, from the start of
// a line (the newest changes are the ones a streamer looks for). Empty when the log is not
// open or cannot be read.
std::string read_change_log(File& changes_file);

// A follower as the window shows it. All texts are empty when the name is not in the list.
struct FollowerInfo {
    std::string name;
    std::string id;
    std::string comment;
};

// The first follower of `list` with this name (a-z/A-Z as one case).
FollowerInfo follower_info(const foll_list& list, std::string_view name);

enum class CommentStored {
    NoFollower, // the name is not in current_followers: nothing changed
    Stored,     // in current_followers and the follower file; saved_followers read back
    Busy,       // a download fills the list or a sync stores it: nothing changed, try later
    Incomplete, // the latest download failed: current_followers is partial, nothing changed
    NotInFile,  // in current_followers only: the follower file could not be written
};

struct [[nodiscard]] CommentStoreResult {
    CommentStored outcome = CommentStored::NoFollower;
    std::string message; // for the user, when the comment is not in the follower file
};

// Sets the comment of follower `name` in current_followers, stores current_followers in the
// channel's follower file and reads saved_followers back from it. While the start-up
// sequence runs (its download fills current_followers), and after a download that failed
// (current_followers then holds part of the list, and storing it would drop the rest from
// the file), nothing is stored. When the file cannot be written, or could not be read at
// the start of the run (so this run never writes it), saved_followers stays as it was and
// the message says what was kept.
CommentStoreResult store_comment(MainState& state, std::string_view name, std::string_view comment);

// --- growth and churn ---

// The most of the change log the growth chart and the churn view read: its newest lines
// (about 160,000 of them).
inline constexpr std::size_t kInsightLogMaxBytes = 8u << 20;

// What the growth chart and the churn view show, read when the window is filled.
struct InsightView {
    GrowthSeries growth;
    Churn churn;
    std::vector<LostRecord> lost_records; // for the change log's CSV
    std::size_t lost_lines = 0;           // followers logged as lost
    std::string error;                    // a file that could not be read, for the status
};

// From the follow dates of current_followers, the change log's newest kInsightLogMaxBytes
// and the channel's lost-follower file; the series from `from` (0: the first date known) to
// `now`.
InsightView read_insight(MainState& state, std::int64_t now, std::int64_t from = 0);

// --- the comment box ---

// The characters the follower file cannot hold in a comment: the comma ends the field, a line
// break or NUL byte the record.
bool refused_in_comment(char c);

struct CommentEdit {
    std::string text;
    std::size_t cursor = 0; // in bytes
    // What the filter left out, so the box can say why instead of losing characters
    // without a word.
    bool refused_dropped = false; // commas, line breaks or NUL bytes
    bool cut = false;             // text past kFollCommentMaxBytes
};

// Filters one change of the comment box. `accepted` is the box's text before the change,
// `edited` the text the change made and `cursor` the cursor in it (UTF-8, bytes). Refused
// characters are dropped, and the part the change brought in is shortened from its end until
// the text holds at most kFollCommentMaxBytes bytes, never inside a character; text that was
// in the box before is cut only when it alone is over the limit.
CommentEdit filter_comment_edit(std::string_view accepted, std::string_view edited,
                                std::size_t cursor);

} // namespace lc
