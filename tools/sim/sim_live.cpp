// Today's API's side of live events: followers that join the world while the simulator runs,
// and the subscription request that ties a WebSocket session to channel.follow.
#include "sim_helix.h"
#include "sim_json.h"

#include <algorithm>
#include <chrono>
#include <httplib.h>
#include <nlohmann/json.hpp>

namespace lc::sim {

namespace {

// Order 0 fixes the key order to error, status, message, and the reason follows from the status:
// 403 gives "Forbidden".
HelixAnswer refused(int status, std::string_view message) {
    return {status, error_reply(status, reason_phrase(status), message, 0), {}};
}

// A missing key, a value that is not a string and a parent that is not an object all give empty
// text, so callers test only for that. A version sent as the number 2 therefore counts as missing.
std::string text_at(const nlohmann::json& object, const char* key) {
    if (!object.is_object())
        return {};
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

} // namespace

// The counter only goes up, so an id is not handed out twice, even after lose_follower. The user
// record and the follow are added under one lock, so code that takes mutex_ does not see one
// without the other.
FollowNote HelixApi::join_follower() {
    std::lock_guard lock(mutex_);
    const int n = ++joined_;
    FollowNote note;
    // Ids and logins that no world of the simulator hands out.
    note.user_id = 9100000000LL + n;
    note.login = "live_follower_" + std::to_string(n);
    note.display_name = "Live_Follower_" + std::to_string(n);
    const std::int64_t now = std::chrono::duration_cast<std::chrono::microseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    // Cuts the time down to a whole second: 1700000000123456 becomes 1700000000000000.
    note.followed_at_us = now - now % 1000000;
    // Most accounts are years old: 400 days and more before they follow.
    const std::int64_t age_days =
        400 + static_cast<std::int64_t>(
                  (world_.params().seed * 131 + static_cast<unsigned>(n) * 977) % 2500);
    // Seed 1 and the first follower give 131 + 977 = 1108, so an account 1508 days old; the
    // highest age is 2899 days. lose_follower leaves this record in place.
    joined_users_[note.user_id] = {note.login, note.display_name,
                                   note.followed_at_us - age_days * 86400LL * 1000000};
    // New follows go in at the front: refollow takes front() as the newest, and lose_follower
    // removes the last entry when no id is given.
    follows_.insert(follows_.begin(),
                    Follow{note.user_id, note.login, note.display_name, note.followed_at_us});
    return note;
}

// Removes the follow of the given user, or the last in the list without an id. An empty list or an
// unknown id changes nothing and gives nullopt.
std::optional<FollowNote> HelixApi::lose_follower(std::optional<std::int64_t> user_id) {
    std::lock_guard lock(mutex_);
    if (follows_.empty())
        return std::nullopt;
    auto it = std::prev(follows_.end());
    if (user_id) {
        it = std::find_if(follows_.begin(), follows_.end(),
                          [&](const Follow& f) { return f.id == *user_id; });
        if (it == follows_.end())
            return std::nullopt;
    }
    // Copied before the erase, which ends the life of the entry that it points to.
    const FollowNote note{it->id, it->login, it->display_name, it->followed_at_us};
    follows_.erase(it);
    return note;
}

// Moves an existing follow to the front with a new time, so the length of the list stays the same.
// A user who is not in the list gives nullopt; this does not add one.
std::optional<FollowNote> HelixApi::refollow(std::int64_t user_id) {
    std::lock_guard lock(mutex_);
    const auto it = std::find_if(follows_.begin(), follows_.end(),
                                 [&](const Follow& f) { return f.id == user_id; });
    if (it == follows_.end())
        return std::nullopt;
    Follow f = *it;
    follows_.erase(it);
    const std::int64_t now = std::chrono::duration_cast<std::chrono::microseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    // Newer than every follow in the list, whatever the world's dates.
    f.followed_at_us = std::max(now - now % 1000000,
                                follows_.empty() ? 0 : follows_.front().followed_at_us + 1000000);
    // If the front entry was dated ahead of the clock, the new time is that entry's plus one
    // second, so the front stays the newest.
    follows_.insert(follows_.begin(), f);
    return FollowNote{f.id, f.login, f.display_name, f.followed_at_us};
}

// The checks run from the outside in and stop at the first failure, so subscribe is called only
// for a request that has passed all of them.
HelixAnswer HelixApi::subscription(const httplib::Request& req, const Subscribe& subscribe) {
    if (auto unsigned_request = refuse_unsigned(req))
        return *unsigned_request;
    // rfind with position 0 is a prefix test, so "application/json; charset=utf-8" passes too.
    if (req.get_header_value("Content-Type").rfind("application/json", 0) != 0)
        return refused(400, "Content-Type must be application/json");
    // The false turns exceptions off: bad text gives a discarded value, which the next test
    // catches. That test also protects value() below, which throws on anything but an object.
    const nlohmann::json body = nlohmann::json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object())
        return refused(400, "The body is not JSON");
    const std::string type = text_at(body, "type");
    const std::string version = text_at(body, "version");
    const nlohmann::json condition = body.value("condition", nlohmann::json::object());
    const nlohmann::json transport = body.value("transport", nlohmann::json::object());
    if (type != "channel.follow" || version != "2")
        return refused(400, "The subscription type and version are not one this service has");
    const std::string broadcaster = text_at(condition, "broadcaster_user_id");
    const std::string moderator = text_at(condition, "moderator_user_id");
    if (broadcaster.empty() || moderator.empty())
        return refused(400, "Missing required condition");
    if (text_at(transport, "method") != "websocket" || text_at(transport, "session_id").empty())
        return refused(400, "Invalid transport");
    // An unknown token_user gives a null pointer and so a 403 here, whereas OAuthService::validate
    // falls back to the channel.
    const SimUser* me =
        options_.token_user.empty() ? &world_.channel() : world_.find_login(options_.token_user);
    if (options_.no_follower_scope || !me || moderator != std::to_string(me->id) ||
        broadcaster != std::to_string(world_.channel().id))
        return refused(403, "subscription missing proper authorization");
    const std::string session_id = text_at(transport, "session_id");
    std::string id;
    // Empty text means success, with id filled in; any other text becomes the message of a 400.
    const std::string error = subscribe(session_id, me->id, id);
    if (!error.empty())
        return refused(400, error);
    const std::string created =
        format_timestamp(std::chrono::duration_cast<std::chrono::microseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count());
    // Both user ids can go in unescaped, because they were found equal to numbers printed by
    // to_string. The session id is free text from the request and needs json_string.
    return {202,
            "{\"data\":[{\"id\":\"" + id +
                "\",\"status\":\"enabled\",\"type\":\"channel.follow\",\"version\":\"2\","
                "\"condition\":{\"broadcaster_user_id\":\"" +
                broadcaster + "\",\"moderator_user_id\":\"" + moderator + "\"},\"created_at\":\"" +
                created + "\",\"transport\":{\"method\":\"websocket\",\"session_id\":" +
                json_string(session_id) + ",\"connected_at\":\"" + created +
                "\"},\"cost\":0}],\"total\":1,\"max_total_cost\":10000,\"total_cost\":0}",
            {}};
}

} // namespace lc::sim
