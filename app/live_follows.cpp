#include "app/live_follows.h"

#include "api/helix/helix_service.h"
#include "app/main_state.h"
#include "app/overlay_files.h"
#include "app/program_stages.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace lc {

namespace {

// Follows held while a sync runs; more than that and the oldest are left to the next sync,
// which finds them in the service's list anyway.
constexpr std::size_t kMaxPending = 10000;

} // namespace

std::string change_log_text(const MainState& s) {
    std::ifstream in(changes_file_path(s.data_dir(), s.sync.channel_name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string added_text(const std::string& before, const std::string& after) {
    if (after.size() <= before.size() || after.compare(0, before.size(), before) != 0)
        return {};
    return after.substr(before.size());
}

FollowApplied apply_follow(MainState& s, const live::FollowEvent& follow, const DateSource& date,
                           OverlayFiles* overlay) {
    FollowApplied result;
    // A running sync fills current_followers and a running poll reads it; a list that is no
    // whole download, or a follower file that could not be read, must not be stored. Nor may
    // a list whose sync could not store it: the file still holds the list before, and the
    // sync's changes, not in the log, would be gone once this list replaced it.
    if (s.init_running() || s.poll.tick_busy || s.sync.background_sync_running ||
        !s.sync.followers_complete || !s.sync.follower_file_unreadable.empty() ||
        !s.sync_error().empty() || s.sync.channel_id == 0) {
        result.outcome = FollowApplied::Outcome::Later;
        return result;
    }
    if (follow.broadcaster_user_id != s.sync.channel_id) {
        result.outcome = FollowApplied::Outcome::Foreign;
        return result;
    }
    if (foll_find_id(s.sync.current_followers, follow.user_id))
        return result; // the sync saw it first, or the service delivered it again

    // The service lists its newest follower first; so does the follower file.
    foll_list updated;
    updated.reserve(s.sync.current_followers.count() + 1);
    foll_create(updated, follow.user_login, follow.user_id, "").followed_at = follow.followed_at;
    for (const foll_entry& e : s.sync.current_followers)
        foll_create(updated, e.name, e.user_id, e.comment).followed_at = e.followed_at;

    const std::string before = change_log_text(s);
    const SyncResult stored =
        compare_and_log(s.sync.changes_file, s.data_dir(), s.sync.channel_name,
                        s.sync.current_followers, updated, date);
    if (!stored) {
        result.outcome = FollowApplied::Outcome::NotSaved;
        result.error = stored.error;
        return result;
    }
    result.logged = added_text(before, change_log_text(s));
    s.sync.current_followers = std::move(updated);
    ++s.sync.follower_total;
    s.view().set_follower_label(std::to_string(s.sync.follower_total));
    if (overlay)
        overlay->after_sync(s.sync.current_followers, s.sync.follower_total, 1);
    result.outcome = FollowApplied::Outcome::Added;
    return result;
}

Subscription subscribe_follows(ProgramStages& stages, MainState& s, const std::string& session_id) {
    try {
        auto* helix = dynamic_cast<HelixService*>(&stages.service(s));
        if (!helix)
            return {"live follows need today's API (--api helix)", true};
        // Not known when the service could not be asked (a 5xx, a cut connection) as well as
        // when it refused: asked again after a wait either way.
        const auto moderator = helix->token_user("Live follows: the signed-in user is not known");
        if (!moderator)
            return {"the signed-in user could not be looked up", false};
        const HttpReply reply = helix->client().post_json(
            "/helix/eventsub/subscriptions",
            live::follow_subscription(s.sync.channel_id, *moderator, session_id));
        if (reply.status / 100 == 2)
            return {};
        // A 401 comes after the sign-in's renewal was tried; 4xx refusals stay as they are.
        const bool lasting = reply.status / 100 == 4 && reply.status != 429;
        return {helix->client().error_text_of(reply), lasting};
    } catch (const StopRequested&) {
        throw; // the program is ending
    } catch (const std::exception& e) {
        return {e.what(), false}; // no answer: the connection was cut or timed out
    }
}

std::unique_ptr<LiveFollows> make_live_follows(MainState& s, ProgramStages& stages,
                                               std::function<void()> wake,
                                               std::function<void(std::string_view)> logged,
                                               std::string off_hint) {
    if (s.settings && s.settings->ReadInteger("LIVE", "FOLLOWS", 1) == 0)
        return nullptr;
    // The first API has no live events. Another API host (the simulator, a test server)
    // without an EventSub URL of its own would pair its sign-in with the real service's
    // sessions: nothing to connect to there.
    if (s.options().api_host != Options().api_host &&
        s.options().eventsub_url == Options().eventsub_url)
        return nullptr;
    try {
        if (!dynamic_cast<HelixService*>(&stages.service(s)))
            return nullptr;
    } catch (const std::exception&) {
        return nullptr; // no sign-in: the start-up sequence has said so
    }
    live::LiveSettings settings;
    settings.url = s.options().eventsub_url;
    settings.ca_file = s.options().ca_file;
    LiveFollows::Hooks hooks;
    hooks.subscribe = [&stages, &s](const std::string& session_id) {
        return subscribe_follows(stages, s, session_id);
    };
    hooks.logged = std::move(logged);
    hooks.wake = std::move(wake);
    hooks.off_hint = std::move(off_hint);
    hooks.overlay = &stages.overlay(s);
    return std::make_unique<LiveFollows>(s, std::move(settings), std::move(hooks));
}

LiveFollows::LiveFollows(MainState& s, live::LiveSettings settings, Hooks hooks)
    : s_(s), client_(settings), hooks_(std::move(hooks)), first_retry_(settings.first_retry),
      last_retry_(settings.last_retry), subscribe_wait_(settings.first_retry) {
    if (hooks_.wake)
        client_.queue().set_wake(hooks_.wake);
}

LiveFollows::~LiveFollows() {
    stop();
}

void LiveFollows::start() {
    if (running_)
        return;
    client_.start();
    running_ = true;
}

void LiveFollows::stop() {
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
            if (!running_)
                break;
            const Subscription sub = hooks_.subscribe ? hooks_.subscribe(e.text)
                                                      : Subscription{"nobody subscribes", true};
            if (sub.error.empty()) {
                subscribe_wait_ = first_retry_;
                s_.view().set_status(1, "Live follows on: new followers are logged as they follow");
            } else if (sub.lasting) {
                stop();
                s_.view().set_status(1, "Live follows off: " + sub.error + "; " + hooks_.off_hint);
            } else {
                s_.view().set_status(
                    1, "Live follows: subscribing failed (" + sub.error + "); trying again in " +
                           std::to_string((subscribe_wait_.count() + 999) / 1000) + " s");
                client_.subscribe_again(e.text, subscribe_wait_);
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
    const FollowApplied r = apply_follow(s_, f, hooks_.date, hooks_.overlay);
    switch (r.outcome) {
    case FollowApplied::Outcome::Added:
        if (hooks_.logged && !r.logged.empty())
            hooks_.logged(r.logged);
        break;
    case FollowApplied::Outcome::Later:
        if (pending_.size() >= kMaxPending)
            pending_.pop_front();
        pending_.push_back(f);
        break;
    case FollowApplied::Outcome::NotSaved:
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
    waiting.swap(pending_);
    for (const live::FollowEvent& f : waiting)
        follow(f);
}

} // namespace lc
