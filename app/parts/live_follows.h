// Follows as they happen, applied to the running program: the follower goes to the head of
// the current list at once (so the chatter view marks it at the next poll), its "New
// Follower" line goes into the change log and the follower file is stored, both as a sync
// stores them (compare_and_log: together or not at all, replaced whole, comments kept), and
// the overlay files follow. The EventSub connection runs on its own thread; everything here
// runs on the owner's (the window's, or the headless watch loop's).
#pragma once

#include "api/service_abilities.h"
#include "followers/change_log.h"
#include "live/eventsub.h"
#include "live/eventsub_client.h"

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace lc {

class MainState;
class ProgramStages;

struct FollowApplied {
    enum class Outcome {
        Added,    // in the list, the log and the follower file
        Known,    // already in the list: nothing to do
        Foreign,  // a follow of another channel (one left with Refresh): never applied
        Later,    // a sync or a poll is running, or the list in memory is no whole download
        NotSaved, // the files could not be written: nothing changed (`error` says why)
    };
    Outcome outcome = Outcome::Known;
    std::string logged; // the change log's new lines
    std::string error;
};

// Hands one follow to the sync owner of `s`.
FollowApplied apply_follow(MainState& s, const live::FollowEvent& follow, const DateSource& date);

// The subscription of the running program: channel.follow for the channel, read as the
// signed-in user, delivered to the WebSocket session `session_id`.
Subscription subscribe_follows(ProgramStages& stages, MainState& s, const std::string& session_id);

class LiveFollows;

// Live follows as the running program has them: off (nothing returned) with [LIVE] FOLLOWS=0
// in the settings, with the first API, and with another --api-host but no --eventsub-url;
// else connected to --eventsub-url with --ca-file, subscribing through
// `stages`, keeping the overlay files. `wake` and `off_hint`: see Hooks.
std::unique_ptr<LiveFollows> make_live_follows(MainState& s, ProgramStages& stages,
                                               std::function<void()> wake, std::string off_hint);

class LiveFollows {
public:
    struct Hooks {
        // Subscribes the session (see subscribe_follows).
        std::function<Subscription(const std::string& session_id)> subscribe;
        // Ends the texts that say live follows are off: what still finds new followers in
        // this run mode.
        std::string off_hint = "followers are updated by Refresh";
        // Runs on the connection's thread when events wait; it must hand a call of
        // dispatch() to the owner's thread and return at once. Empty: the owner polls.
        std::function<void()> wake;
        DateSource date = current_date();
    };

    LiveFollows(MainState& s, live::LiveSettings settings, Hooks hooks);
    ~LiveFollows();
    LiveFollows(const LiveFollows&) = delete;
    LiveFollows& operator=(const LiveFollows&) = delete;

    // Connects. Throws std::invalid_argument for a URL that is no ws:// or wss:// URL.
    void start();
    // Ends the connection (and with it live follows, until start()).
    void stop();
    // Handles what the connection has queued: on the owner's thread.
    void dispatch();
    // Applies follows that came while they could not be (after a sync, a poll).
    void apply_pending();
    // Waits up to `timeout` for an event (or LiveQueue::interrupt): for owners without an
    // event loop.
    bool wait(std::chrono::milliseconds timeout) { return client_.queue().wait(timeout); }
    live::LiveQueue& queue() { return client_.queue(); }
    bool running() const { return running_; }

private:
    void follow(const live::FollowEvent& follow);

    MainState& s_;
    live::EventSubClient client_;
    Hooks hooks_;
    std::deque<live::FollowEvent> pending_;
    bool running_ = false;
    // The wait before a failed subscription is asked again: doubling, as the connection's.
    std::chrono::milliseconds first_retry_;
    std::chrono::milliseconds last_retry_;
    std::chrono::milliseconds subscribe_wait_;
};

} // namespace lc
