// The state of a run that the main state hands to its stages, one object per concern: the
// follower sync, the poll, and the trace files. A stage takes the objects it works on, so what
// it may change shows in what it is given.
#pragma once

#include "followers/bot_list.h"
#include "followers/follower_file.h"
#include "followers/follower_list.h"
#include "platform/file.h"

#include <cstdint>
#include <string>

namespace lc {

// The channel of the run and its follower lists as the latest sync left them.
struct FollowerSync {
    std::string channel_name;
    UserId channel_id = 0;
    std::int32_t follower_total = 0;
    std::int32_t follower_offset = 0;
    foll_list current_followers; // downloaded by the latest INIT
    foll_list saved_followers;   // read from the follower file by the latest INIT
    // The follower file's text of current_followers, made by the download that filled it
    // while the pages came in; the change detection right after it saves it as it is, and
    // lets it go.
    FollowerFileText current_file_text;
    // follower_file, bots_file: open only inside their routines.
    File changes_file; // the change log of channel_name, from the first change detection on

    // Why the follower file could not be read at the start of the latest INIT; empty when
    // it was read. That run never writes the file: the comments in it would be lost.
    std::string follower_file_unreadable;
    // current_followers holds a whole download; false from the start of a download until
    // it has ended, and after a download that failed. Only a whole list may be stored.
    bool followers_complete = false;
    // A background sync reads a copy of current_followers: a follow waits until it is
    // applied, or the sync's list would not hold it and it would count as lost.
    bool background_sync_running = false;
};

// The poll timer's ticks and what the activity display compares.
struct PollState {
    std::int32_t poll_countdown = 1;
    std::int32_t chatter_count = 0;
    std::int32_t chatter_count_new = 0;
    std::int32_t tick_busy = 0;
    // chatter_names: added with the chatter poll.
    BotList bot_list; // the built-in names until the bot file is read
};

// The trace files, created empty when the main state is made and written by the download.
struct TraceFiles {
    File trace_file; // "log.css"
    File names_file; // "Names.txt"
};

} // namespace lc
