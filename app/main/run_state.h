// The state of a run that the main state hands to its stages, one object per concern: the
// follower sync, the poll, and the trace files. A stage takes the objects it works on, so what
// it may change shows in what it is given.
#pragma once

#include "followers/bot_list.h"
#include "platform/file.h"
#include "sync/sync_state.h"

#include <cstdint>
#include <string>

namespace lc {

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
