// The EventSub WebSocket connection on a thread of its own: it connects (name lookup, TCP,
// TLS with the server's certificate and name verified, the WebSocket handshake, all within a
// time limit), reads the service's messages through the session's rules and hands what the
// owner must act on to the owner's thread through a bounded queue. It never waits for the
// owner: subscribing (a web request) is the owner's job when told so.
#pragma once

#include "live/eventsub.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace lc::live {

// The default endpoint of the service.
inline constexpr std::string_view kDefaultEventSubUrl = "wss://eventsub.wss.twitch.tv/ws";

struct LiveUrl {
    bool tls = true;
    std::string host;
    std::uint16_t port = 443;
    std::string target = "/"; // path and query
};

// Reads "wss://HOST[:PORT][/PATH]" (TLS, port 443) or "ws://..." (plain, port 80). Nothing for
// another scheme, an empty host, a bad port, user info, or a byte that does not belong in a URL.
std::optional<LiveUrl> parse_live_url(std::string_view url);

// Whether a session_reconnect may move a connection of `from` to `to`: the service names its
// own host, so the URL it sends must keep the scheme (never TLS to plain) and the host; only
// the port and the path may change. Anything else came from someone else.
bool reconnect_allowed(const LiveUrl& from, const LiveUrl& to);

// What the owner hears.
struct LiveEvent {
    enum class Kind {
        Subscribe, // a fresh session: subscribe `text` (the session id) now
        Follow,    // a new follow (`follow`)
        Status,    // a line for the status bar (`text`); the connection goes on by itself
        Revoked,   // the subscription ended (`text` says why): no more live follows
    };
    Kind kind = Kind::Status;
    std::string text;
    FollowEvent follow;
};

// Events in the order raised. push never waits for the consumer; the wake-up runs on the
// pushing thread when the queue turns non-empty and must return at once. Past kMaxEvents the
// oldest status lines go first; follows are dropped only when nothing else is left to drop.
class LiveQueue {
public:
    static constexpr std::size_t kMaxEvents = 4096;

    void set_wake(std::function<void()> wake);
    void push(LiveEvent event);
    // Everything queued now, in order.
    std::deque<LiveEvent> take();
    // Waits until an event is queued, interrupt() was called or `timeout` passed; true when
    // an event is queued.
    bool wait(std::chrono::milliseconds timeout);
    // Ends a wait() early (from any thread, a signal's watcher too).
    void interrupt();

private:
    std::mutex mutex_;
    std::condition_variable queued_;
    std::deque<LiveEvent> events_;
    std::function<void()> wake_;
    bool interrupted_ = false;
};

struct LiveSettings {
    std::string url = std::string(kDefaultEventSubUrl);
    std::string ca_file; // empty: the system's trusted roots
    std::chrono::milliseconds connect_timeout{10000};
    // Waits before connecting again after a failed or lost connection: doubling from the
    // first to the last.
    std::chrono::milliseconds first_retry{1000};
    std::chrono::milliseconds last_retry{60000};
    // How long a connection may stay open without the service's welcome before that is said.
    std::chrono::milliseconds welcome_wait{15000};
};

class EventSubClient {
public:
    // The largest message taken from the service; its messages are a few hundred bytes.
    static constexpr std::size_t kMaxMessageBytes = 64u * 1024u;

    explicit EventSubClient(LiveSettings settings);
    ~EventSubClient();
    EventSubClient(const EventSubClient&) = delete;
    EventSubClient& operator=(const EventSubClient&) = delete;

    LiveQueue& queue() { return queue_; }
    // Starts the thread and the first connection. Throws std::invalid_argument for a URL
    // that parse_live_url refuses.
    void start();
    // Ends the connection and joins the thread; nothing is pushed afterwards. What was
    // queued stays for the owner to take.
    void stop();
    // Pushes Subscribe for `session_id` again after `wait`, unless the session has been
    // replaced by then (a fresh session asks for its own subscription): for a subscription
    // request that failed in a way that may pass.
    void subscribe_again(std::string session_id, std::chrono::milliseconds wait);

    struct Impl; // the connection's state, on the thread

private:
    LiveSettings settings_;
    LiveQueue queue_;
    std::shared_ptr<Impl> impl_;
};

} // namespace lc::live
