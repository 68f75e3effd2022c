// The one owner of the follower list's commits. Whatever found a new list (the start-up
// sequence and Refresh, a background sync, a follow heard live, a comment saved in the info
// window) hands it here; the owner alone decides whether it may be stored now, stores it (the
// change log first, then the follower file, together or not at all), takes it over as the list
// in memory and tells its observers (the follower label, the overlay files, the notifications,
// the tray, the --watch printer).
#pragma once

#include "base/status.h"
#include "followers/change_log.h"
#include "platform/file.h"
#include "sync/sync_state.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lc {

// Who found the list.
enum class SyncSource { Download, Background, LiveFollow, Comment };

// Why a list may not be stored now.
enum class Hold {
    None,       // it may
    Busy,       // the list is being filled, read or stored (a start-up, a poll, a background sync)
    Incomplete, // the list in memory is no whole download
    Unreadable, // the follower file could not be read: its comments would be lost
    NotStored,  // the latest start-up could not store its list (see FollowerSync::store_error)
    NoChannel,  // the channel has no id yet
};

// What a commit stored, as its observers hear it.
struct SyncCommitted {
    SyncSource source = SyncSource::Download;
    const foll_list& followers;        // the list now in memory and in the follower file
    const foll_list* before = nullptr; // the list it replaced (the saved one for a download)
    std::int32_t total = 0;
    bool changed = true;     // false: the same list again (only the total may differ)
    std::size_t added = 0;   // new followers as the change log counts them
    std::string_view logged; // the change log's new lines (may be empty)
};

class SyncObserver {
public:
    virtual ~SyncObserver() = default;
    virtual void committed(const SyncCommitted& commit) = 0;
};

// An observer made of a function.
class SyncListener final : public SyncObserver {
public:
    explicit SyncListener(std::function<void(const SyncCommitted&)> heard)
        : heard_(std::move(heard)) {}
    void committed(const SyncCommitted& commit) override { heard_(commit); }

private:
    std::function<void(const SyncCommitted&)> heard_;
};

// How a commit went.
struct [[nodiscard]] Committed {
    enum class Outcome {
        Stored,    // in the log and the follower file, and the list in memory
        Unchanged, // the same list as the file holds: nothing written
        Held,      // not now (`hold` says why); nothing changed
        NotStored, // the files could not be written: nothing changed (`error` says why)
    };
    Outcome outcome = Outcome::Stored;
    Hold hold = Hold::None;
    std::string error;
    std::string logged;
    std::size_t added = 0;
    explicit operator bool() const { return outcome == Outcome::Stored; }
};

class SyncOwner;

// A commit_list in three steps, for a list whose comparison and save would hold up the window
// (a million followers write 40 MB): `SyncOwner::stage` on the owner's thread, `store` on any
// thread, `SyncOwner::finish` on the owner's thread again. From the stage to the finish every
// other commit is held (Busy), so nothing changes the list in memory or the files meanwhile;
// the list in memory may still be read.
class StagedCommit {
public:
    StagedCommit(const StagedCommit&) = delete;
    StagedCommit& operator=(const StagedCommit&) = delete;
    ~StagedCommit();

    // The comparison with the list in memory, the change log's lines and the follower file.
    // Once: a second call does nothing.
    void store();

private:
    friend class SyncOwner;
    StagedCommit(SyncOwner& owner, SyncSource source, foll_list list, std::int32_t total,
                 DateSource date);
    void compare_and_store();

    SyncOwner* owner_;
    SyncSource source_;
    foll_list list_;
    std::int32_t total_;
    DateSource date_;
    std::string channel_;
    File log_; // the owner's change log, held here from the stage to the finish
    bool stored_ = false;
    Committed result_;
};

class SyncOwner {
public:
    // `starting`: true while a start-up sequence (or Refresh) fills the list; `polling`: while
    // a poll reads it. Empty: never.
    SyncOwner(FollowerSync& state, const DataDir& dir, std::function<bool()> starting = {},
              std::function<bool()> polling = {});

    // Keepers keep something in step with the list (the label, the overlay files) and are
    // told before the others, who tell the user (the printer, the notifications): a line
    // printed about a follow finds the files already showing it. Within each, observers are
    // told in the order they were added. Each must outlive the owner or be removed first.
    enum class Tier { Keep, Tell };
    void add_observer(SyncObserver& observer, Tier tier = Tier::Tell) {
        if (tier == Tier::Keep)
            observers_.insert(observers_.begin() + static_cast<std::ptrdiff_t>(keepers_++),
                              &observer);
        else
            observers_.push_back(&observer);
    }
    void remove_observer(SyncObserver& observer);

    // Whether a list that `source` found may be stored now.
    Hold hold(SyncSource source) const;

    // The download of the start-up sequence (or Refresh): current_followers, with the file
    // text the download made, against saved_followers. Said through `problem` (which makes it
    // the store error) when it cannot be stored. A staged commit must be finished first (the
    // background sync's restart at the start of the sequence does).
    Committed commit_download(const std::function<void(std::string)>& problem);
    // A list another job read (a background sync) or a follow made: compared with
    // current_followers and stored in its place. Comments saved since the job started are
    // kept. The caller has checked that it is a list of this channel.
    Committed commit_list(SyncSource source, foll_list list, std::int32_t total,
                          const DateSource& date = current_date());
    // commit_list in steps (see StagedCommit). Null, with `held` set, when `source` may not
    // store a list now. The commit must reach `finish`.
    std::unique_ptr<StagedCommit> stage(SyncSource source, foll_list list, std::int32_t total,
                                        DateSource date, Hold& held);
    // After `staged.store()`: takes the list over and tells the observers when it was stored
    // (`tell` false: at the program's end, when they may be gone).
    Committed finish(StagedCommit& staged, bool tell = true);
    // A staged commit has not been finished yet.
    bool staging() const { return staged_ != nullptr; }
    // A comment changed in current_followers: the follower file is stored again (the log has
    // no line for comments) and read back as the saved list.
    Status commit_comment();

private:
    friend class StagedCommit;
    void tell(SyncSource source, bool changed, std::size_t added, std::string_view logged,
              const foll_list* before);

    FollowerSync& s_;
    const DataDir& dir_;
    std::function<bool()> starting_;
    std::function<bool()> polling_;
    std::vector<SyncObserver*> observers_; // the keepers first
    std::size_t keepers_ = 0;
    const StagedCommit* staged_ = nullptr;
};

// The same followers in the same order, with the same names, comments and follow dates: what
// the follower file would hold again.
bool same_list(const foll_list& a, const foll_list& b);

} // namespace lc
