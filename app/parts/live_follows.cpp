/*
 * Turns the events of the live connection into changes of the follower list and lines in the
 * status bar. dispatch() empties the connection's queue on the owner's thread: a new session is
 * subscribed through the hook, and a follow goes to apply_follow(), which builds the longer list
 * and commits it through the sync owner. A follow that comes while the owner is held waits in
 * pending_ until apply_pending() tries it again. make_live_follows() decides whether this run has
 * live follows at all; the connection opens only with start().
 */
#include "app/parts/live_follows.h"

#include "app/main/main_state.h"
#include "app/main/program_stages.h"

#include <stdexcept>

namespace lc {

namespace {

// Follows held while a sync runs; more than that and the oldest are left to the next sync,
// which finds them in the service's list anyway.
constexpr std::size_t kMaxPending = 10000;

} // namespace

FollowApplied apply_follow(MainState& s, const live::FollowEvent& follow, const DateSource& date) {
    FollowApplied result;
    SyncOwner& owner = s.sync_owner();
    // Asked before the channel and the list are looked at: a held follow is returned unjudged, and
    // both checks are made when it is tried again.
    if (owner.hold(SyncSource::LiveFollow) != Hold::None) {
        result.outcome = FollowApplied::Outcome::Later;
        return result;
    }
    if (follow.broadcaster_user_id != s.sync.channel_id) {
        result.outcome = FollowApplied::Outcome::Foreign;
        return result;
    }
    // The outcome stays at its default, Known. Without this check a follow delivered twice would
    // be listed twice and raise the total twice.
    if (foll_find_id(s.sync.current_followers, follow.user_id))
        return result; // the sync saw it first, or the service delivered it again

    // The service lists its newest follower first; so does the follower file.
    foll_list updated;
    updated.reserve(s.sync.current_followers.count() + 1);
    // The new follower goes in first and the others follow in their old order with comments and
    // dates, so a list of 3 becomes one of 4 with the newcomer at index 0. The current list itself
    // is not touched here.
    foll_create(updated, follow.user_login, follow.user_id, "").followed_at = follow.followed_at;
    for (const foll_entry& e : s.sync.current_followers)
        foll_create(updated, e.name, e.user_id, e.comment).followed_at = e.followed_at;
    const Committed c = owner.commit_list(SyncSource::LiveFollow, std::move(updated),
                                          s.sync.follower_total + 1, date);
    if (c.outcome != Committed::Outcome::Stored) {
        result.outcome = FollowApplied::Outcome::NotSaved;
        result.error = c.error;
        return result;
    }
    result.logged = c.logged;
    result.outcome = FollowApplied::Outcome::Added;
    return result;
}

Subscription subscribe_follows(ProgramStages& stages, MainState& s, const std::string& session_id) {
    LiveFollowSubscriber* subscriber = nullptr;
    // The flag in the returned Subscription decides what dispatch() does with a failure: false
    // asks again after a wait, true ends live follows.
    try {
        subscriber = stages.service(s).live_follows();
    } catch (const StopRequested&) {
        // Caught ahead of the general handler, so that a stop is not turned into a failure to be
        // tried again.
        throw; // the program is ending
    } catch (const std::exception& e) {
        return {e.what(), false}; // no sign-in yet
    }
    if (!subscriber)
        return {"live follows need today's API (--api helix)", true};
    const UserId channel_id = s.sync.channel_id;
    // The subscriber supplies the moderator's id. session_id is captured by reference, so the
    // callback is good only while the caller's string lives.
    return subscriber->subscribe_follows([channel_id, &session_id](UserId moderator) {
        return live::follow_subscription(channel_id, moderator, session_id);
    });
}

std::unique_ptr<LiveFollows> make_live_follows(MainState& s, ProgramStages& stages,
                                               std::function<void()> wake, std::string off_hint) {
    // Without settings, or without the entry, live follows are on.
    if (s.settings && s.settings->ReadInteger("LIVE", "FOLLOWS", 1) == 0)
        return nullptr;
    // The first API has no live events. Another API host (the simulator, a test server)
    // without an EventSub URL of its own would pair its sign-in with the real service's
    // sessions: nothing to connect to there.
    if (s.options().api_host != Options().api_host &&
        s.options().eventsub_url == Options().eventsub_url)
        return nullptr;
    try {
        if (!stages.service(s).live_follows())
            return nullptr;
    } catch (const std::exception&) {
        return nullptr; // no sign-in: the start-up sequence has said so
    }
    live::LiveSettings settings;
    settings.url = s.options().eventsub_url;
    settings.ca_file = s.options().ca_file;
    LiveFollows::Hooks hooks;
    // Holds references to the stages and the main state: both must outlive the returned object.
    hooks.subscribe = [&stages, &s](const std::string& session_id) {
        return subscribe_follows(stages, s, session_id);
    };
    hooks.wake = std::move(wake);
    hooks.off_hint = std::move(off_hint);
    return std::make_unique<LiveFollows>(s, std::move(settings), std::move(hooks));
}

// The settings are not moved into the client, since the retry waits are read from them afterwards.
LiveFollows::LiveFollows(MainState& s, live::LiveSettings settings, Hooks hooks)
    : s_(s), client_(settings), hooks_(std::move(hooks)), first_retry_(settings.first_retry),
      last_retry_(settings.last_retry), subscribe_wait_(settings.first_retry) {
    // Set before start() can run, so that the first event already wakes the owner.
    if (hooks_.wake)
        client_.queue().set_wake(hooks_.wake);
}

LiveFollows::~LiveFollows() {
    stop();
}

void LiveFollows::start() {
    if (running_)
        return;
    // Started before the flag is set: when the URL is refused with an exception, running() stays
    // false.
    client_.start();
    running_ = true;
}

void LiveFollows::stop() {
    // The connection ends before the queue is emptied, so that what it queued last is collected
    // below.
    client_.stop();
    running_ = false;
    // What the ended connection left: its follows still count, its session is gone.
    for (live::LiveEvent& e : client_.queue().take())
        if (e.kind == live::LiveEvent::Kind::Follow)
            pending_.push_back(std::move(e.follow));
}

void LiveFollows::dispatch() {
    using Kind = live::LiveEvent::Kind;
    for (live::LiveEvent& e : client_.queue().take()) {
        switch (e.kind) {
        case Kind::Subscribe: {
            // An earlier event of this same batch may have called stop(); its session is gone
            // then, while follows further on in the batch are still handled.
            if (!running_)
                break;
            const Subscription sub = hooks_.subscribe ? hooks_.subscribe(e.text)
                                                      : Subscription{"nobody subscribes", true};
            if (sub.error.empty()) {
                // A success sets the wait back, so a later failure starts again from the shortest
                // one.
                subscribe_wait_ = first_retry_;
                s_.view().set_status(1, "Live follows on: new followers are logged as they follow");
            } else if (sub.lasting) {
                stop();
                s_.view().set_status(1, "Live follows off: " + sub.error + "; " + hooks_.off_hint);
            } else {
                // Rounds up to whole seconds: 1000 ms is shown as 1 s, 1500 ms as 2 s.
                s_.view().set_status(
                    1, "Live follows: subscribing failed (" + sub.error + "); trying again in " +
                           std::to_string((subscribe_wait_.count() + 999) / 1000) + " s");
                client_.subscribe_again(e.text, subscribe_wait_);
                // Doubled only after the present wait was used. With a first wait of 1 s and a
                // limit of 30 s, the tries come after 1, 2, 4, 8, 16 and then every 30 s.
                subscribe_wait_ = std::min(subscribe_wait_ * 2, last_retry_);
            }
            break;
        }
        case Kind::Follow:
            follow(e.follow);
            break;
        case Kind::Status:
            s_.view().set_status(1, e.text);
            break;
        case Kind::Revoked:
            stop();
            s_.view().set_status(1, e.text + "; " + hooks_.off_hint);
            break;
        }
    }
}

void LiveFollows::follow(const live::FollowEvent& f) {
    const FollowApplied r = apply_follow(s_, f, hooks_.date);
    switch (r.outcome) {
    case FollowApplied::Outcome::Added:
        break; // the sync owner told its observers
    case FollowApplied::Outcome::Later:
        // At the limit the oldest makes room, so the queue keeps the latest follows in the order
        // they came.
        if (pending_.size() >= kMaxPending)
            pending_.pop_front();
        pending_.push_back(f);
        break;
    case FollowApplied::Outcome::NotSaved:
        // Not put into pending_: a failed write is said once and not tried again from here.
        s_.view().set_status(1, "New follower " + f.user_login +
                                    " not stored (the next sync finds it): " + r.error);
        break;
    case FollowApplied::Outcome::Known:
    case FollowApplied::Outcome::Foreign:
        break;
    }
}

void LiveFollows::apply_pending() {
    std::deque<live::FollowEvent> waiting;
    // follow() puts a follow back into pending_ when the owner is still held, so the loop runs
    // over a list of its own; looping over pending_ itself would break as it grows. Oldest first,
    // so the newest ends up at the head of the list.
    waiting.swap(pending_);
    for (const live::FollowEvent& f : waiting)
        follow(f);
}

} // namespace lc
