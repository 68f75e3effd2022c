// The follow alert page for the broadcasting software: a small web server on 127.0.0.1 only,
// with one page under a secret key (http://127.0.0.1:PORT/KEY/), its style sheet, script and
// chime, and a stream of server-sent events that the page listens to. Any other path, and
// every path without the exact key, is 404. Nothing else of the program waits for it: the
// announce calls only queue texts for the streams' own threads.
#pragma once

#include "base/status.h"
#include "overlay/event_hub.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

namespace httplib {
class Server;
}

namespace lc::overlay {

// The new followers of one sync this many or more are announced as one wave line; the page
// folds alerts that pile up by the same number.
inline constexpr std::size_t kWaveFrom = 5;

struct ServerOptions {
    int port = 0;    // 1 to 65535; 0 lets the system choose one (tests)
    std::string key; // is_key(key) must hold
    std::size_t max_streams = 8;
    std::size_t max_pending = 64; // events queued for one slow reader (older: counted only)
    std::chrono::milliseconds ping_every{15000};
};

// One new follower of a sync.
struct NewFollower {
    std::string login;
    std::string display_name;
};

class OverlayServer {
public:
    explicit OverlayServer(ServerOptions options);
    ~OverlayServer(); // stop()
    OverlayServer(const OverlayServer&) = delete;
    OverlayServer& operator=(const OverlayServer&) = delete;

    // Listens on 127.0.0.1, or says why it does not (the port taken, no valid key). Calling
    // it again while it listens does nothing.
    Status start();
    // Ends every stream and connection and waits for the server's threads. It may start
    // again afterwards.
    void stop();

    // http://127.0.0.1:PORT/KEY/ (the port chosen when the options gave 0); empty before a
    // start that worked.
    std::string url() const;

    // The calls below are safe from any thread, started or not.

    // One alert; the newest follower becomes the latest. A login announced before (a live
    // follow that the next sync finds again) is not shown twice.
    void announce_follow(std::string_view login, std::string_view display_name);
    // One line "N new followers" instead of N alerts.
    void announce_wave(std::int64_t count);
    // The new followers of a sync, newest first as the service lists them: one alert each, or
    // one wave line when kWaveFrom or more are new (those announced before left out).
    void announce_new_followers(const std::vector<NewFollower>& followers);

    // What ?show=count and ?show=latest show.
    void set_follower_count(std::int64_t count);
    void set_latest_follower(std::string_view display_name);

    std::size_t open_streams() const { return hub_.open_streams(); }

private:
    bool remember(std::string_view login); // false when announced before; needs mutex_
    void publish_state();                  // needs mutex_

    const ServerOptions options_;
    EventHub hub_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    std::atomic<bool> serving_done_{false};
    int port_ = 0;

    mutable std::mutex mutex_; // the state below
    std::optional<std::int64_t> count_;
    std::string latest_;
    std::unordered_set<std::string> announced_;
    std::deque<std::string> announced_order_;
};

} // namespace lc::overlay
