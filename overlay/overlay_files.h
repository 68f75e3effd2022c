// Text files for the stream overlay: broadcasting software shows a text file as a text source
// and redraws it when it changes. With [OVERLAY] DIR= set, these files are kept in that folder,
// each replaced whole (temporary file and rename, so a reader never sees half of one) and only
// when its text changes:
//   latest_follower.txt   the newest follower       latest_followers.txt  the newest five
//   follower_count.txt    the follower total        chatter_count.txt     non-bot chatters
//   viewer_count.txt      the stream's viewers      session_follows.txt   new since start
#pragma once

#include "followers/follower_list.h"
#include "sync/sync_owner.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace lc {

class OverlayFiles final : public SyncObserver {
public:
    // `folder` empty: off. `report` gets one line when the folder cannot be written, and one
    // when it can again; nothing else of the program depends on these files.
    OverlayFiles(std::string folder, std::function<void(std::string_view)> report);

    bool enabled() const { return !folder_.empty(); }

    // After a sync: the list in the service's order (newest first), its reported total, and
    // how many followers the sync found new.
    void after_sync(const foll_list& followers, std::int64_t total, std::size_t new_followers);
    // Every commit that changed the list is a sync's end for the files.
    void committed(const SyncCommitted& commit) override {
        if (enabled() && commit.changed)
            after_sync(commit.followers, commit.total, commit.added);
    }
    // After a poll: the non-bot chatters and the viewer count (nothing: not known).
    void after_poll(std::int32_t chatters, std::optional<std::int64_t> viewers);

private:
    void write(const std::string& name, const std::string& text);

    std::string folder_;
    std::function<void(std::string_view)> report_;
    std::map<std::string, std::string> written_; // what each file holds now
    std::size_t session_follows_ = 0;
    bool failing_ = false;
};

} // namespace lc
