/*
 * Turns the JSON messages of an EventSub websocket into plain values and tells the caller what to
 * do about them. read_message parses and checks one message, and Session::take then maps it to an
 * action such as subscribing, moving to another URL or counting a follow. Session does no network
 * work itself: it remembers the session id, the message ids seen and the time of the last message.
 * The caller passes the clock in and carries out the actions, with follow_subscription as the body
 * of the subscribe request.
 */
#include "live/eventsub.h"

#include "base/text.h"
#include "base/time_text.h"

namespace lc::live {

namespace {

using simdjson::dom::element;
using simdjson::dom::object;

// A missing key and a value that is not a string both give an empty text, which the callers treat
// as absent. The copy is needed because the view points into the parser's memory, which the next
// parse reuses.
std::string text_of(element e, const char* key) {
    std::string_view value;
    if (e[key].get(value))
        return {};
    return std::string(value);
}

// The JSON string of `text`: the values put into a subscription are ids the program holds.
std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        // Control characters are dropped, not escaped. Without the cast, the bytes of non-ASCII
        // UTF-8 would be negative where char is signed and would be dropped too.
        if (static_cast<unsigned char>(c) >= 0x20)
            out += c;
    }
    return out + '"';
}

} // namespace

// Returns an empty string on success, else the reason. After a failure `out` may be partly filled,
// so the result must be checked before it is used.
std::string read_message(simdjson::dom::parser& parser, std::string_view text, Message& out) {
    out = Message();
    element doc;
    if (parser.parse(text.data(), text.size()).get(doc))
        return "the message is not JSON";
    element metadata;
    if (doc["metadata"].get(metadata))
        return "the message has no metadata";
    out.id = text_of(metadata, "message_id");
    const std::string type = text_of(metadata, "message_type");
    // The id is required because Session::take tells repeated messages apart by it.
    if (out.id.empty() || type.empty())
        return "the message has no id or type";
    element payload;
    if (doc["payload"].get(payload))
        return "the message has no payload";

    if (type == "session_welcome" || type == "session_reconnect") {
        element session;
        if (payload["session"].get(session))
            return "the message has no session";
        out.kind = type == "session_welcome" ? Message::Kind::Welcome : Message::Kind::Reconnect;
        out.session_id = text_of(session, "id");
        std::int64_t keepalive = 0;
        // A missing, non-integer or out-of-range timeout is no error; the field then stays as
        // Message() left it.
        if (!session["keepalive_timeout_seconds"].get(keepalive) && keepalive > 0 &&
            keepalive <= 600)
            out.keepalive_seconds = static_cast<int>(keepalive);
        out.reconnect_url = text_of(session, "reconnect_url");
        if (out.session_id.empty())
            return "the session has no id";
        if (out.kind == Message::Kind::Reconnect && out.reconnect_url.empty())
            return "the reconnect message has no URL";
        return {};
    }
    if (type == "session_keepalive") {
        out.kind = Message::Kind::Keepalive;
        return {};
    }
    if (type == "revocation") {
        out.kind = Message::Kind::Revocation;
        out.subscription_type = text_of(metadata, "subscription_type");
        element subscription;
        // A revocation without these details still counts as one, only with an empty status.
        if (!payload["subscription"].get(subscription))
            out.revocation_status = text_of(subscription, "status");
        return {};
    }
    // An unknown type is accepted and leads to no action, so a kind of message added later does
    // not count as an error.
    if (type != "notification") {
        out.kind = Message::Kind::Other;
        return {};
    }
    out.kind = Message::Kind::Notification;
    out.subscription_type = text_of(metadata, "subscription_type");
    if (out.subscription_type != "channel.follow")
        return {};
    element event;
    if (payload["event"].get(event))
        return "the follow has no event";
    FollowEvent follow;
    const auto id = parse_user_id(text_of(event, "user_id"));
    follow.user_login = text_of(event, "user_login");
    // Only the user's id and login are essential. A broadcaster or date that cannot be read
    // becomes 0 instead of failing the follow.
    if (!id || follow.user_login.empty() || !is_login_name(follow.user_login))
        return "the follow names no user";
    follow.user_id = *id;
    follow.broadcaster_user_id = parse_user_id(text_of(event, "broadcaster_user_id")).value_or(0);
    follow.user_name = text_of(event, "user_name");
    follow.followed_at = parse_rfc3339_utc(text_of(event, "followed_at")).value_or(0);
    out.follow = std::move(follow);
    return {};
}

// The ids go in as JSON strings, with their quotes in the literals around them, while quoted()
// brings its own for the session id. Broadcaster 12 and moderator 34 give
// "broadcaster_user_id":"12","moderator_user_id":"34".
std::string follow_subscription(UserId broadcaster, UserId moderator, std::string_view session_id) {
    return R"({"type":"channel.follow","version":"2","condition":{"broadcaster_user_id":")" +
           std::to_string(broadcaster) + R"(","moderator_user_id":")" + std::to_string(moderator) +
           R"("},"transport":{"method":"websocket","session_id":)" + quoted(session_id) + "}}";
}

// Codes not listed give an empty view, so the caller has to word those itself.
std::string_view close_reason(int code) {
    switch (code) {
    case 4000:
        return "the service had an internal error";
    case 4001:
        return "the service got a message from us, which it does not take";
    case 4002:
        return "we failed the service's ping";
    case 4003:
        return "no subscription came in time";
    case 4004:
        return "the reconnect came too late";
    case 4005:
        return "the network timed out";
    case 4006:
        return "the network failed";
    case 4007:
        return "the reconnect URL was refused";
    default:
        return {};
    }
}

Session::Action Session::take(const Message& message, Clock::time_point now) {
    // Set before the duplicate check, since a repeated message also shows that the connection is
    // alive.
    last_ = now;
    if (!seen_.insert(message.id).second)
        return Action::None; // delivered twice: counted once
    seen_order_.push_back(message.id);
    // The set finds ids and the queue knows their age; both drop the oldest id together, so memory
    // stays bounded. An id that comes back after kRemembered newer ones counts as new.
    if (seen_order_.size() > kRemembered) {
        seen_.erase(seen_order_.front());
        seen_order_.pop_front();
    }
    switch (message.kind) {
    case Message::Kind::Welcome:
        // Taken from a reconnect's welcome as well, since the new connection may carry another id.
        session_id_ = message.session_id;
        if (message.keepalive_seconds > 0)
            keepalive_ = std::chrono::seconds(message.keepalive_seconds);
        if (subscribed_)
            return Action::None; // the welcome of a reconnect: the subscriptions came along
        subscribed_ = true;
        return Action::Subscribe;
    case Message::Kind::Reconnect:
        // The session id stays as it is until the new connection's welcome arrives.
        return Action::MoveTo;
    case Message::Kind::Notification:
        return message.follow ? Action::Follow : Action::None;
    case Message::Kind::Revocation:
        return Action::Revoked;
    case Message::Kind::Keepalive:
    case Message::Kind::Other:
        break;
    }
    return Action::None;
}

// False until a first message has been taken, so a connection that never says anything has to be
// timed out elsewhere.
bool Session::silent_too_long(Clock::time_point now) const {
    return last_ && now - *last_ > keepalive_ + kMargin;
}

} // namespace lc::live
