// The sign-in service of the simulator (/oauth2/device, /oauth2/token, /oauth2/validate,
// /oauth2/revoke) with the real service's quirks: "scopes" in the plural, pending polls
// answered {"status":400,"message":"authorization_pending"}, slow_down for polls that come
// too fast, refresh tokens good for one use (a second use revokes the whole sign-in and is
// counted as a client failure). Simulator-only paths under /sim/oauth2/ approve or deny a
// pending code, mint a sign-in for tests, revoke every sign-in and report the counters.
#pragma once

#include "sim_options.h"
#include "sim_world.h"

#include <chrono>
#include <cstdint>
#include <httplib.h>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace lc::sim {

class OAuthService {
public:
    OAuthService(const SimOptions& options, const SimWorld& world);

    // Routes the sign-in paths of `server` here; call before a catch-all route is installed.
    void install(httplib::Server& server);

    // Whether `token` is an access token this service issued that has neither expired nor
    // been revoked. The API paths take it to decide which Bearer tokens they accept.
    bool token_ok(std::string_view token);

private:
    using Clock = std::chrono::steady_clock;
    struct Answer {
        int status = 200;
        std::string body;
    };
    struct Device {
        std::string user_code;
        std::string client_id;
        std::vector<std::string> scopes;
        Clock::time_point expires;
        Clock::time_point last_poll{};
        int polls = 0;
        enum class State { Pending, Approved, Denied, Used } state = State::Pending;
    };
    struct Token {
        std::uint64_t grant = 0;
        Clock::time_point expires;
    };
    struct Grant {
        std::string client_id;
        std::vector<std::string> scopes;
        bool revoked = false;
    };

    void serve(const httplib::Request& req, httplib::Response& res,
               Answer (OAuthService::*)(const httplib::Request&));
    Answer device(const httplib::Request& req);
    Answer token(const httplib::Request& req);
    Answer device_grant(const httplib::Request& req);
    Answer refresh_grant(const httplib::Request& req);
    Answer validate(const httplib::Request& req);
    Answer revoke(const httplib::Request& req);
    Answer decide(const httplib::Request& req);
    Answer mint(const httplib::Request& req);
    Answer revoke_all(const httplib::Request& req);
    Answer state(const httplib::Request& req);
    std::string activate_page(const std::string& code, const std::string& host) const;

    // A new access and refresh token in `grant`, as the token endpoint answers it.
    Answer issue(std::uint64_t grant, std::chrono::seconds lifetime);
    std::string new_secret(std::string_view prefix);
    const Token* live_token(std::string_view token);

    const SimOptions& options_;
    const SimWorld& world_;
    std::mutex mutex_; // everything below
    std::vector<Fault> faults_;
    std::map<std::string, Device> devices_; // by device code
    std::map<std::string, Token> tokens_;   // by access token
    std::map<std::string, std::uint64_t> refresh_tokens_;
    std::map<std::string, bool> refresh_used_;
    std::map<std::uint64_t, Grant> grants_;
    std::uint64_t next_grant_ = 1;
    std::uint64_t serial_ = 0;
    unsigned refresh_reuse_ = 0;
    unsigned refreshes_ = 0;
    unsigned validations_ = 0;
    unsigned device_polls_ = 0;
    unsigned revocations_ = 0;
};

} // namespace lc::sim
