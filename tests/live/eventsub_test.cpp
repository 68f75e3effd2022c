/*
 * Checks the two layers that turn EventSub text into decisions, with no network in between.
 * read_message() parses one JSON text into a Message and returns an empty string on success or the
 * reason for a refusal. Session::take() then gets that Message with a time and answers with the
 * action its owner has to carry out. The tests build their texts with message(), and the session
 * test hands in its own times, so nothing has to wait. The last test covers the subscription body
 * and the close codes.
 */
#include "live/eventsub.h"

#include <gtest/gtest.h>

namespace lc::live {
namespace {

std::string message(const std::string& id, const std::string& type, const std::string& payload,
                    const std::string& subscription_type = "") {
    // The subscription fields are added only when a type is given, since welcome, keepalive and
    // reconnect messages carry none.
    std::string meta = R"({"message_id":")" + id + R"(","message_type":")" + type +
                       R"(","message_timestamp":"2023-07-19T14:56:51.634234626Z")";
    if (!subscription_type.empty())
        meta += R"(,"subscription_type":")" + subscription_type + R"(","subscription_version":"2")";
    return R"({"metadata":)" + meta + R"(},"payload":)" + payload + "}";
}

const std::string kWelcome = message(
    "w1", "session_welcome",
    R"({"session":{"id":"AQoQexAWVYKSTIu4ec_2VAxyuhAB","status":"connected","keepalive_timeout_seconds":10,"reconnect_url":null,"connected_at":"2023-07-19T14:56:51.616329898Z"}})");
const std::string kFollow = message(
    "n1", "notification",
    R"({"subscription":{"id":"f1c2","type":"channel.follow","version":"2","status":"enabled"},"event":{"user_id":"1234","user_login":"cool_user","user_name":"Cool_User","broadcaster_user_id":"1337","broadcaster_user_login":"cooler_user","broadcaster_user_name":"Cooler_User","followed_at":"2020-07-15T18:16:11.17106713Z"}})",
    "channel.follow");
const std::string kReconnect = message(
    "r1", "session_reconnect",
    R"({"session":{"id":"AQoQexAWVYKSTIu4ec_2VAxyuhAB","status":"reconnecting","keepalive_timeout_seconds":null,"reconnect_url":"wss://eventsub.wss.twitch.tv?reconnect=1"}})");
const std::string kRevoked = message(
    "v1", "revocation",
    R"({"subscription":{"id":"f1c2","status":"authorization_revoked","type":"channel.follow","version":"2"}})",
    "channel.follow");

TEST(EventSubMessages, ReadInTheServicesShapes) {
    simdjson::dom::parser parser;
    // The same Message is filled again by each read below, so the kind and fields checked are
    // those of the latest text.
    Message m;
    ASSERT_EQ(read_message(parser, kWelcome, m), "");
    EXPECT_EQ(m.kind, Message::Kind::Welcome);
    EXPECT_EQ(m.session_id, "AQoQexAWVYKSTIu4ec_2VAxyuhAB");
    EXPECT_EQ(m.keepalive_seconds, 10);

    ASSERT_EQ(read_message(parser, kFollow, m), "");
    EXPECT_EQ(m.kind, Message::Kind::Notification);
    ASSERT_TRUE(m.follow);
    EXPECT_EQ(m.follow->user_id, 1234);
    EXPECT_EQ(m.follow->broadcaster_user_id, 1337);
    EXPECT_EQ(m.follow->user_login, "cool_user");
    EXPECT_EQ(m.follow->user_name, "Cool_User");
    // 2020-07-15T18:16:11 in seconds since 1970; the fraction .17106713 is dropped.
    EXPECT_EQ(m.follow->followed_at, 1594836971);

    ASSERT_EQ(read_message(parser, kReconnect, m), "");
    EXPECT_EQ(m.kind, Message::Kind::Reconnect);
    EXPECT_EQ(m.reconnect_url, "wss://eventsub.wss.twitch.tv?reconnect=1");

    ASSERT_EQ(read_message(parser, kRevoked, m), "");
    EXPECT_EQ(m.kind, Message::Kind::Revocation);
    EXPECT_EQ(m.revocation_status, "authorization_revoked");

    ASSERT_EQ(read_message(parser, message("k1", "session_keepalive", "{}"), m), "");
    EXPECT_EQ(m.kind, Message::Kind::Keepalive);
}

TEST(EventSubMessages, WhatIsNoMessageIsRefused) {
    simdjson::dom::parser parser;
    Message m;
    const std::string refused[] = {
        "",
        "not json",
        R"({"payload":{}})",
        message("", "session_keepalive", "{}"),
        message("w2", "session_welcome", R"({"session":{"status":"connected"}})"),
        message("r2", "session_reconnect", R"({"session":{"id":"x","reconnect_url":null}})"),
        // A follow whose login could not stand in the follower file, or whose id is no number.
        message("n2", "notification",
                R"({"event":{"user_id":"1","user_login":"a,b","user_name":"x","followed_at":"x"}})",
                "channel.follow"),
        message("n3", "notification",
                R"({"event":{"user_id":"-1","user_login":"ab","user_name":"x","followed_at":"x"}})",
                "channel.follow"),
    };
    // The returned text is the reason, so anything but an empty string is a refusal.
    for (const auto& text : refused)
        EXPECT_NE(read_message(parser, text, m), "") << text;
    // Another subscription type reads, with no follow in it.
    ASSERT_EQ(
        read_message(parser, message("n4", "notification", R"({"event":{}})", "channel.raid"), m),
        "");
    EXPECT_FALSE(m.follow);
}

TEST(EventSubSession, SubscribesOnceFollowsOnceAndMovesWithoutSubscribingAgain) {
    simdjson::dom::parser parser;
    Session session;
    const auto t0 = Session::Clock::now();
    // Parses a text into a new Message and hands it over as if it came `second` seconds after t0.
    // The seconds must not run backwards, because the silence check below is measured from the
    // last message.
    const auto take = [&](const std::string& text, int second) {
        Message m;
        EXPECT_EQ(read_message(parser, text, m), "");
        return session.take(m, t0 + std::chrono::seconds(second));
    };
    EXPECT_EQ(take(kWelcome, 0), Session::Action::Subscribe);
    EXPECT_EQ(session.session_id(), "AQoQexAWVYKSTIu4ec_2VAxyuhAB");
    // The same text is taken twice with the same message id, so the second copy asks for nothing.
    EXPECT_EQ(take(kFollow, 1), Session::Action::Follow);
    EXPECT_EQ(take(kFollow, 2), Session::Action::None); // delivered twice
    EXPECT_EQ(take(kReconnect, 3), Session::Action::MoveTo);
    // The new connection's welcome: the subscriptions came along.
    EXPECT_EQ(take(message("w3", "session_welcome",
                           R"({"session":{"id":"new","keepalive_timeout_seconds":20}})"),
                   4),
              Session::Action::None);
    // Silent past the keepalive time (now 20 s) plus the margin: dead.
    EXPECT_FALSE(session.silent_too_long(t0 + std::chrono::seconds(4 + 25)));
    EXPECT_TRUE(session.silent_too_long(t0 + std::chrono::seconds(4 + 26)));
    // A fresh connection after a dead one subscribes again.
    session.start_fresh();
    EXPECT_EQ(take(message("w4", "session_welcome", R"({"session":{"id":"fresh"}})"), 40),
              Session::Action::Subscribe);
    EXPECT_EQ(take(kRevoked, 41), Session::Action::Revoked);
}

TEST(EventSub, SubscriptionBodyAndCloseCodes) {
    // The quote in the session id has to come out as \" in the JSON, or the string would end
    // early. The whole body is compared as text, so the order of the keys counts too.
    EXPECT_EQ(
        follow_subscription(1337, 1337, "AQo\"Q"),
        R"({"type":"channel.follow","version":"2","condition":{"broadcaster_user_id":"1337","moderator_user_id":"1337"},"transport":{"method":"websocket","session_id":"AQo\"Q"}})");
    // Each code from 4000 to 4007 has a reason to show; 1000, the normal WebSocket close, gives an
    // empty one.
    for (int code = 4000; code <= 4007; ++code)
        EXPECT_FALSE(close_reason(code).empty()) << code;
    EXPECT_TRUE(close_reason(1000).empty());
}

} // namespace
} // namespace lc::live
