// The simulator's EventSub WebSocket endpoint (plain and TLS): a welcome with the keepalive
// time, keepalives while nothing else is sent, channel.follow notifications for the sessions
// that subscribed, and on switches the service's other messages: session_reconnect,
// revocation, close codes, silence and deliveries sent twice.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace lc::sim {

struct EventSubSettings {
    std::string address = "127.0.0.1";
    // 0: not started; -1: any free port.
    int plain_port = 0;
    int tls_port = 0;
    std::string cert_file; // the TLS port's certificate and key
    std::string key_file;
    int keepalive_seconds = 10;
    // Follows delivered on a session before it is sent session_reconnect (0: right after the
    // subscription); none: never.
    std::optional<int> reconnect_after;
    // Follows delivered on a session before its subscription is revoked; none: never.
    std::optional<int> revoke_after;
    // The first connection is closed with close_code once this many follows went out on it.
    std::optional<int> close_after;
    int close_code = 4000;
    bool mute_first = false; // the first connection sends nothing after its welcome
    bool duplicate = false;  // every notification goes out twice, with one message id
};

// A follow as the notification tells it.
struct FollowNote {
    std::int64_t user_id = 0;
    std::string login;
    std::string display_name;
    std::int64_t followed_at_us = 0;
};

struct Broadcaster {
    std::int64_t id = 0;
    std::string login;
    std::string display_name;
};

class EventSubServer {
public:
    EventSubServer(EventSubSettings settings, Broadcaster broadcaster);
    ~EventSubServer();
    EventSubServer(const EventSubServer&) = delete;
    EventSubServer& operator=(const EventSubServer&) = delete;

    // Listens and serves on a thread of its own. Throws std::runtime_error.
    void start();
    void stop();
    int plain_port() const;
    int tls_port() const;

    // Subscribes the session `session_id` to channel.follow as `moderator`. Empty with the
    // subscription's id in `id`; otherwise why not (the service's message).
    std::string subscribe(const std::string& session_id, std::int64_t moderator, std::string& id);

    // Tells every subscribed session of a new follow.
    void follow(const FollowNote& note);

    struct Impl; // the connections' server, on its own thread

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace lc::sim
