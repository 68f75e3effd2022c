// What every follower download does besides reading its pages, whichever service it reads:
// the progress text in the view, the followers appended with what the saved list knew of them,
// the "Names.txt" lines, the doubles count and the final text.
#pragma once

#include "api/follower_download.h"
#include "api/trace_tail.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace lc {

class ServiceObserver;

// The saved record whose comment and follow date a downloaded follower takes over: the one
// with its id, or, only where a saved line has no id, the one with its name.
// `near`: see foll_list::find_id (the downloads of one list come in the saved list's order).
const foll_entry* foll_carried_from(const foll_list& saved, UserId user_id, std::string_view name,
                                    std::size_t& near);

// A login as the service makes them (letters, digits, underscores). Anything else (a comma, a
// line break, a control character) would break the follower file's lines and the change log.
bool is_follower_login(std::string_view name);

// The service's request budget: a download of more pages (of 100 followers) than it allows
// in a minute is paced by it, and its progress says about how long it has left.
inline constexpr std::int64_t kRequestsPerMinute = 800;

// " (about N minutes left)" for a download with `pages_left` requests to go where the budget
// paces them; empty where they fit within a minute's budget.
std::string time_left_text(std::int64_t pages_left);

class DownloadSteps {
public:
    // The start of every download: no total yet, the poll timer stopped, the list emptied and
    // "Loading Followers..." shown.
    explicit DownloadSteps(FollowerDownload& d);
    // Writes what is still queued for "Names.txt" and the trace file.
    ~DownloadSteps();
    DownloadSteps(const DownloadSteps&) = delete;
    DownloadSteps& operator=(const DownloadSteps&) = delete;

    ServiceObserver& observer();
    // One "." more for the page about to be requested, and the expected time left where the
    // request budget paces the download.
    void dot();
    // Another pass over every page begins (the check of saved followers the first one did not
    // hold): the time left counts its pages from here.
    void new_pass() { pass_start_ = pages_asked_; }
    void show(std::string text);

    std::size_t count() const { return d_.current_followers.count(); }
    // The total the service reported: room for that many followers (within a bound, since the
    // total comes from outside).
    void expect(std::int64_t total);
    void count_double() { ++doubles_; }
    // A follower the service sent with a name that is no login or an id that is no number:
    // left out, and said once in status panel 1 at the end.
    void skip_unusable() { ++skipped_; }
    // Appends a follower with the comment (and, when the page gave none, the follow date)
    // of its saved record, and queues its "Names.txt" line.
    const foll_entry& add(std::string_view name, UserId user_id, std::int64_t followed_at);
    // Writes the queued "Names.txt" lines of a page at once.
    void flush_names();
    // Queues the trace record of a page (its URL and answer); the newest within the
    // download's trace limit are written when it ends. Called on one thread per download, which may
    // be another than the one that calls flush_names().
    void trace(std::string_view url, std::string body);

    // "N Follower loaded. Double D", the countdown at 0 and the timer running: kDownloadDone.
    // Followers left out as unusable are said in status panel 1.
    int finish();
    // Another final text (the follower limit) with the same ending: kDownloadDone.
    int finish_with(std::string text);
    // A download that cannot go on: `text` in the view, `status` in panel 1, the timer stays
    // stopped: kDownloadFailed.
    int stop(std::string text, std::string_view status);

private:
    // Writes both queues; by then no thread adds to them.
    void write_queued();

    FollowerDownload& d_;
    std::string progress_;
    std::string names_lines_;
    TraceTail trace_records_;
    std::size_t saved_near_ = 0; // where the next follower is looked for in the saved list
    std::int64_t pages_asked_ = 0;
    std::int64_t pass_start_ = 0; // pages asked before this pass
    int doubles_ = 0;
    int skipped_ = 0;
};

} // namespace lc
