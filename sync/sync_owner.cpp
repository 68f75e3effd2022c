#include "sync/sync_owner.h"

#include "followers/follower_file.h"
#include "followers/lost_dates.h"

#include <algorithm>
#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

namespace lc {

namespace {

// Where the change log ends now, to read what a commit adds behind it.
std::uintmax_t log_end(const DataDir& dir, std::string_view channel) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(changes_file_path(dir, channel), error);
    return error ? 0 : size;
}

std::string log_since(const DataDir& dir, std::string_view channel, std::uintmax_t end) {
    std::ifstream in(changes_file_path(dir, channel), std::ios::binary);
    if (!in.seekg(static_cast<std::streamoff>(end)))
        return {};
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool holds(const std::function<bool()>& flag) {
    return flag && flag();
}

// The follow dates of the followers a stored commit lost: the list it replaced is the last to
// know them. Kept after the log and the list are stored, so a commit that stored nothing keeps
// none; a file that cannot be written costs only the CSV's follow dates of these losses, never
// the commit.
void keep_lost_dates(const DataDir& dir, std::string_view channel, const foll_list& before,
                     const foll_list& after) {
    const std::vector<LostRecord> lost = lost_records(before, after, std::time(nullptr));
    [[maybe_unused]] const Status kept = append_lost_records(dir, channel, lost);
}

} // namespace

bool same_list(const foll_list& a, const foll_list& b) {
    if (a.count() != b.count())
        return false;
    return std::equal(a.begin(), a.end(), b.begin(), [](const foll_entry& x, const foll_entry& y) {
        return x.user_id == y.user_id && x.followed_at == y.followed_at && x.name == y.name &&
               x.comment == y.comment;
    });
}

SyncOwner::SyncOwner(FollowerSync& state, const DataDir& dir, std::function<bool()> starting,
                     std::function<bool()> polling)
    : s_(state), dir_(dir), starting_(std::move(starting)), polling_(std::move(polling)) {}

void SyncOwner::remove_observer(SyncObserver& observer) {
    const auto at = std::find(observers_.begin(), observers_.end(), &observer);
    if (at == observers_.end())
        return;
    if (static_cast<std::size_t>(at - observers_.begin()) < keepers_)
        --keepers_;
    observers_.erase(at);
}

Hold SyncOwner::hold(SyncSource source) const {
    // A staged commit is being stored: the list in memory and the files are its own until it
    // is finished. A download does not wait here: a start-up sequence finishes it first.
    if (staged_ && source != SyncSource::Download)
        return Hold::Busy;
    switch (source) {
    case SyncSource::Download:
        break;
    case SyncSource::Comment:
        if (holds(starting_))
            return Hold::Busy;
        if (!s_.followers_complete)
            return Hold::Incomplete;
        break;
    case SyncSource::LiveFollow:
        // A running sync fills current_followers, a running poll reads it, and a background
        // sync's copy would not hold the follow.
        if (holds(starting_) || holds(polling_) || s_.background_sync_running)
            return Hold::Busy;
        [[fallthrough]];
    case SyncSource::Background:
        if (!s_.followers_complete)
            return Hold::Incomplete;
        if (!s_.follower_file_unreadable.empty())
            return Hold::Unreadable;
        if (!s_.store_error.empty())
            return Hold::NotStored;
        if (s_.channel_id == 0)
            return Hold::NoChannel;
        break;
    }
    return s_.follower_file_unreadable.empty() ? Hold::None : Hold::Unreadable;
}

Committed SyncOwner::commit_download(const std::function<void(std::string)>& problem) {
    // The download's text of the list serves this save only: later changes to the list
    // (a comment, a live follow) are saved from the list itself.
    const FollowerFileText current_text = std::exchange(s_.current_file_text, {});
    Committed result;
    if (!s_.follower_file_unreadable.empty()) {
        // Compared with a list that could not be read, every follower would look new, and
        // the stored list would lose the comments of the file that is still there.
        s_.changes_file.close();
        s_.changes_file =
            File::open_unshared(changes_file_path(dir_, s_.channel_name), File::Mode::OpenOrCreate);
        problem("Follower list not saved and no changes logged: the follower file could not be "
                "read (" +
                s_.follower_file_unreadable + ")");
        result.outcome = Committed::Outcome::Held;
        result.hold = Hold::Unreadable;
        return result;
    }
    const std::uintmax_t end = log_end(dir_, s_.channel_name);
    const SyncResult r = compare_and_log(s_.changes_file, dir_, s_.channel_name, s_.saved_followers,
                                         s_.current_followers, current_date(), &current_text);
    switch (r.outcome) {
    case SyncOutcome::Saved:
        break;
    case SyncOutcome::LogNotWritten:
        problem("Changes not logged, so the follower list was not saved either (the next run "
                "finds them again): " +
                r.error);
        return {Committed::Outcome::NotStored, Hold::None, r.error, {}, 0};
    case SyncOutcome::ListNotSaved:
        problem("Follower list not saved, so its changes were not logged: " + r.error);
        return {Committed::Outcome::NotStored, Hold::None, r.error, {}, 0};
    }
    keep_lost_dates(dir_, s_.channel_name, s_.saved_followers, s_.current_followers);
    // New as the change log counts them: only against a saved list. Walked in the lists'
    // shared order, so a large list is read in order instead of all over the saved one.
    if (!s_.saved_followers.empty()) {
        std::size_t near = 0;
        for (const foll_entry& e : s_.current_followers)
            result.added += s_.saved_followers.find_id(e.user_id, near) ? 0 : 1;
    }
    result.logged = log_since(dir_, s_.channel_name, end);
    tell(SyncSource::Download, true, result.added, result.logged, &s_.saved_followers);
    return result;
}

Committed SyncOwner::commit_list(SyncSource source, foll_list list, std::int32_t total,
                                 const DateSource& date) {
    Hold held = Hold::None;
    const std::unique_ptr<StagedCommit> staged = stage(source, std::move(list), total, date, held);
    if (!staged) {
        Committed result;
        result.outcome = Committed::Outcome::Held;
        result.hold = held;
        return result;
    }
    staged->store();
    return finish(*staged);
}

std::unique_ptr<StagedCommit> SyncOwner::stage(SyncSource source, foll_list list,
                                               std::int32_t total, DateSource date, Hold& held) {
    held = hold(source);
    if (held != Hold::None)
        return nullptr;
    std::unique_ptr<StagedCommit> staged(
        new StagedCommit(*this, source, std::move(list), total, std::move(date)));
    staged->channel_ = s_.channel_name;
    staged->log_ = std::exchange(s_.changes_file, File{});
    staged_ = staged.get();
    return staged;
}

StagedCommit::StagedCommit(SyncOwner& owner, SyncSource source, foll_list list, std::int32_t total,
                           DateSource date)
    : owner_(&owner), source_(source), list_(std::move(list)), total_(total),
      date_(std::move(date)) {}

StagedCommit::~StagedCommit() {
    // Dropped unfinished (an exception on the way): the owner must not stay held.
    if (owner_->staged_ == this) {
        owner_->s_.changes_file = std::move(log_);
        owner_->staged_ = nullptr;
    }
}

void StagedCommit::store() {
    if (stored_)
        return;
    stored_ = true;
    try {
        compare_and_store();
    } catch (const std::exception& e) { // out of memory: on another thread, said as a value
        result_.outcome = Committed::Outcome::NotStored;
        result_.error = e.what();
    }
}

void StagedCommit::compare_and_store() {
    const foll_list& now_list = owner_->s_.current_followers; // held: nobody changes it now
    const DataDir& dir = owner_->dir_;
    // One look-up a follower: new to the list, or known with the comment the user saved
    // meanwhile, which is the one to keep.
    for (foll_entry& e : list_) {
        const foll_entry* now = foll_find_id(now_list, e.user_id);
        if (!now)
            ++result_.added;
        else if (now->comment != e.comment)
            foll_set_comment(e, now->comment);
    }
    if (same_list(list_, now_list)) {
        // A quiet period: the file already holds this list.
        result_.outcome = Committed::Outcome::Unchanged;
        return;
    }
    const std::uintmax_t end = log_end(dir, channel_);
    const SyncResult stored = compare_and_log(log_, dir, channel_, now_list, list_, date_);
    if (!stored) {
        result_.outcome = Committed::Outcome::NotStored;
        result_.error = stored.error;
        return;
    }
    keep_lost_dates(dir, channel_, now_list, list_);
    result_.logged = log_since(dir, channel_, end);
}

Committed SyncOwner::finish(StagedCommit& staged, bool tell_observers) {
    staged.store();
    staged_ = nullptr;
    s_.changes_file = std::move(staged.log_);
    Committed result = std::move(staged.result_);
    switch (result.outcome) {
    case Committed::Outcome::Unchanged:
        s_.follower_total = staged.total_;
        if (tell_observers)
            tell(staged.source_, false, 0, {}, &s_.current_followers);
        break;
    case Committed::Outcome::Stored: {
        const foll_list before = std::exchange(s_.current_followers, std::move(staged.list_));
        s_.follower_total = staged.total_;
        if (tell_observers)
            tell(staged.source_, true, result.added, result.logged, &before);
        break;
    }
    case Committed::Outcome::Held:
    case Committed::Outcome::NotStored:
        break;
    }
    return result;
}

Status SyncOwner::commit_comment() {
    if (!s_.follower_file_unreadable.empty())
        return Status::failed("it could not be read at the start of this run (" +
                              s_.follower_file_unreadable + "), so this run does not overwrite it");
    // The file still holds the list before this run's sync, whose changes are not in the
    // log: the list in memory written over it would lose them for good.
    if (!s_.store_error.empty())
        return Status::failed("this run's follower list could not be stored (" + s_.store_error +
                              "), so this run does not overwrite it");
    try {
        if (Status saved = foll_save(s_.current_followers, dir_, s_.channel_name); !saved)
            return saved;
    } catch (const std::exception& e) {
        return Status::failed(e.what());
    }
    // Read back into a fresh list, so that a file taken away meanwhile keeps the old one.
    foll_list reread;
    if (foll_load(reread, dir_, s_.channel_name))
        s_.saved_followers.swap(reread);
    return {};
}

void SyncOwner::tell(SyncSource source, bool changed, std::size_t added, std::string_view logged,
                     const foll_list* before) {
    const SyncCommitted commit{
        source, s_.current_followers, before, s_.follower_total, changed, added, logged};
    for (SyncObserver* observer : observers_)
        observer->committed(commit);
}

} // namespace lc
