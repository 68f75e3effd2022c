// The channel of the run and its follower lists as the latest sync left them: the state that
// the sync owner (sync_owner.h) alone commits to.
#pragma once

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
    // What kept the latest start-up sequence from storing the follower list and its change
    // lines; empty when they were stored (or it did not get that far). Until the next one, no
    // other list may be stored: the file still holds the list before, and the changes not in
    // the log would be gone once another list replaced it.
    std::string store_error;
};

} // namespace lc
