// Command line of lumacast-sim.
#pragma once

#include "tools/sim/irc/irc_server.h"
#include "tools/sim/irc/sim_certs.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lc::sim {

// A test switch that changes the answers to paths beginning with `prefix`.
struct Fault {
    enum class Kind {
        Status,   // answer with status `value` and an error body
        Redirect, // answer with status `value` and a Location header (the same URL)
        Cut,      // send only the first `value` bytes of the body (a complete, short reply)
        Pad,      // put `value` blanks behind the body's opening brace
        Delay,    // wait `value` milliseconds before answering
        Drop,     // announce the whole body, send half of it, close the connection
        Silent,   // read the request and never answer
    };
    Kind kind = Kind::Status;
    std::string prefix;
    long value = 0;
    long times = -1; // how many matching requests it applies to; -1: all
    long skip = 0;   // how many matching requests it leaves alone before it applies

    // Whether it applies to a request for `path` now, counting the request.
    bool take(std::string_view path) {
        if (times == 0 || !path.starts_with(prefix))
            return false;
        if (skip > 0) {
            --skip;
            return false;
        }
        if (times > 0)
            --times;
        return true;
    }
};

struct SimOptions {
    std::string bind_address = "127.0.0.1";
    int port = 0; // 0: any free port (reported by --print-ready)
    std::string cert_dir = "lumacast-sim-data";
    std::uint64_t seed = 1;
    int followers = 120;
    int chatters = 20;
    std::string channel = "vardo";
    std::optional<int> generation; // none: the state file in the cert dir counts starts
    bool stream_offline = false;
    bool chatters_indent = false;
    bool chatters_old = false;     // the older chatter answer without broadcaster and vips
    bool keep_last_cursor = false; // the last follower page keeps a cursor (to an empty page)
    // Today's API: the request budget (points per window), a token without the follower
    // scope (the list comes back as its total only), whose user the token is (empty: the
    // channel's), and the follower page after which someone follows or unfollows (0: never).
    int rate_limit = 800;
    long rate_window_ms = 60000;
    bool no_follower_scope = false;
    std::string token_user;
    int follow_during_page = 0;
    int unfollow_during_page = 0;
    bool silent = false; // accept connections, never answer (not even TLS)
    bool verbose = false;
    bool print_ready = false;
    std::string record_requests; // file (relative: in the cert dir) with the last request
    std::vector<Fault> faults;
    // The chat server's ports; 0: not started; kAnyPort: any free port (reported on the
    // ready line as irc=N and ircs=N).
    static constexpr int kAnyPort = -1;
    int irc_port = 0;
    int ircs_port = 0;
    double chat_rate = 0.5;              // chat lines per second from the simulated chatters
    bool chat_tags = false;              // IRCv3 tags on chat lines even when not asked for
    std::string chat_token = "simtoken"; // the one token a login is accepted with; empty: any
    ChatFault chat_fault;                // how the chat server misbehaves (test switch)
    CertFault cert_fault = CertFault::None;
    // The sign-in service (/oauth2/).
    int token_lifetime = 14400;       // seconds an access token lasts
    int device_interval = 5;          // the poll interval a device code asks for
    int device_expiry = 1800;         // seconds a device code lasts
    int oauth_approve_after = 0;      // a pending code is decided at its Nth poll (0: never)
    bool oauth_deny = false;          // that decision is a denial
    int oauth_slow_down = 0;          // the first N polls of each code get slow_down
    std::string oauth_withhold_scope; // a scope never granted
    // Live events: the EventSub WebSocket ports (0: not started; kAnyPort: any free port,
    // reported as eventsub=N and eventsubs=N), its keepalive time, a follower joining the
    // world every so many milliseconds (0: only on POST /sim/follow), and its test switches.
    int eventsub_port = 0;
    int eventsubs_port = 0;
    int eventsub_keepalive = 10;
    long follow_every_ms = 0;
    std::optional<int> eventsub_reconnect_after;
    std::optional<int> eventsub_revoke_after;
    std::optional<int> eventsub_close_after;
    int eventsub_close_code = 4000;
    bool eventsub_mute_first = false;
    bool eventsub_duplicate = false;
    // A follow-bot wave in the list at start: `count` follows within `minutes` before the
    // start, `young` of them from accounts made a day before (count 0: none).
    struct WavePlan {
        int count = 0;
        int young = 0;
        int minutes = 2;
    } wave;
    // 0: the world's dates as they are (2016 on). Else its follows before the first
    // generation lie in the `history_days` days before today (UTC), each generation's an hour
    // of today, and some of each generation's followers leave in the next one.
    int history_days = 0;
};

// "COUNT:YOUNG:MINUTES" of --wave and POST /sim/wave, within its bounds (1..5000 follows,
// young at most count, 1..1440 minutes). Throws std::invalid_argument.
SimOptions::WavePlan parse_wave_plan(std::string_view text);

// Throws std::invalid_argument with a message for the user. `help` is set for --help.
SimOptions parse_sim_options(int argc, char** argv, bool& help);

const char* sim_usage();

} // namespace lc::sim
