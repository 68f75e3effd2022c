// Live events over EventSub's WebSocket transport, without the socket: the messages the
// service sends (welcome, keepalive, notification, reconnect, revocation) read into values,
// and the session's rules (subscribe after a welcome, a silent connection is dead past its
// keepalive time plus a margin, a message delivered twice counts once, what a close code
// means). The connection itself drives this from its reading thread's messages.
#pragma once

#include "followers/follower_list.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <simdjson.h>
#include <string>
#include <string_view>
#include <unordered_set>

namespace lc::live {

// A follow as the channel.follow (version 2) event tells it.
struct FollowEvent {
    UserId broadcaster_user_id = 0; // the channel followed; 0 when the event names none
    UserId user_id = 0;
    std::string user_login;
    std::string user_name;
    std::int64_t followed_at = 0; // seconds since 1970; 0 when the text was no time
};

struct Message {
    enum class Kind { Welcome, Keepalive, Notification, Reconnect, Revocation, Other };
    Kind kind = Kind::Other;
    std::string id;                    // metadata.message_id
    std::string session_id;            // welcome and reconnect
    int keepalive_seconds = 0;         // welcome (and reconnect)
    std::string reconnect_url;         // reconnect
    std::string subscription_type;     // notification and revocation
    std::string revocation_status;     // revocation: why ("authorization_revoked", ...)
    std::optional<FollowEvent> follow; // a channel.follow notification
};

// Reads one text message of the WebSocket; an error text (empty: read) for anything that is
// not one. A notification of another type reads, with no follow in it.
std::string read_message(simdjson::dom::parser& parser, std::string_view text, Message& out);

// The body of POST /helix/eventsub/subscriptions for follows of `broadcaster`, read as
// `moderator` (the signed-in user), delivered to the WebSocket session `session_id`.
std::string follow_subscription(UserId broadcaster, UserId moderator, std::string_view session_id);

// What a close code of the service says (4000-4007), for the status bar; empty for others.
std::string_view close_reason(int code);

// The session's rules over the messages of one connection (and the connection a reconnect
// message moves it to).
class Session {
public:
    using Clock = std::chrono::steady_clock;
    // Extra silence past the keepalive time before the connection counts as dead.
    static constexpr std::chrono::seconds kMargin{5};
    // Message ids remembered against duplicate deliveries.
    static constexpr std::size_t kRemembered = 1000;

    // What the owner is to do after a message.
    enum class Action { None, Subscribe, Follow, MoveTo, Revoked };

    // Takes a message that arrived at `now`. Subscribe: a fresh session's welcome (subscribe
    // with session_id()); Follow: a new follow (the message's follow); MoveTo: connect to the
    // reconnect URL (the subscriptions move along, no new subscription); Revoked: the
    // subscription ended (the message says why). A message seen before gives None.
    Action take(const Message& message, Clock::time_point now);

    // True once nothing arrived for longer than the keepalive time plus kMargin.
    bool silent_too_long(Clock::time_point now) const;

    // A connection opened at `now`: its silence counts from here, not from the last one's.
    void heard(Clock::time_point now) { last_ = now; }

    const std::string& session_id() const { return session_id_; }
    // A fresh connection (after a dead one) must subscribe again; a reconnect keeps them.
    void start_fresh() { subscribed_ = false; }

private:
    std::string session_id_;
    std::chrono::seconds keepalive_{10};
    std::optional<Clock::time_point> last_;
    bool subscribed_ = false;
    std::unordered_set<std::string> seen_;
    std::deque<std::string> seen_order_;
};

} // namespace lc::live
