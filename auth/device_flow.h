// One sign-in with a device code: start it, show the code, poll until the user approved it
// on the service's page (or denied it, or the code expired). The caller waits between polls
// (the window with a timer, the headless login on the clock); the flow says how long.
#pragma once

#include "auth/id_service.h"
#include "auth/sign_in.h"

#include <chrono>
#include <functional>
#include <string>

namespace lc::auth {

// A clock that never jumps, for the waits between polls; tests give their own.
using Ticks = std::function<std::chrono::steady_clock::time_point()>;
std::chrono::steady_clock::time_point steady_ticks();

class DeviceFlow {
public:
    DeviceFlow(IdService& id, std::string client_id, Clock clock = system_seconds,
               Ticks ticks = steady_ticks);

    // Asks the service for a code. Throws TransportError or SignInFailed.
    const DeviceCode& start();

    struct Step {
        enum class Kind { Waiting, Done, Failed };
        Kind kind = Kind::Waiting;
        // Waiting: a passing problem worth showing (the network, a slow-down), else empty.
        // Failed: why, for the user. Done: a remark, else empty.
        std::string message;
    };
    // One poll of the token endpoint. After Done, result() holds the validated sign-in.
    Step poll();

    // Whether a whole interval has passed since the code came or the last poll went out, on
    // the steady clock: a poll before that is answered slow_down. A wait that ends early (a
    // timer's slack, a signal) is waited on until it is.
    bool due() const;
    // The time until the next poll is due (0: now), rounded up to whole milliseconds.
    std::chrono::milliseconds wait() const;
    // Seconds until the code expires.
    std::int64_t seconds_left() const;
    std::int64_t interval() const { return interval_; }
    const DeviceCode& code() const { return code_; }
    const StoredSignIn& result() const { return result_; }

private:
    Step finish(const TokenGrant& grant);

    IdService& id_;
    std::string client_id_;
    Clock clock_;
    Ticks ticks_;
    DeviceCode code_;
    std::int64_t expires_at_ = 0;
    std::int64_t interval_ = 5;
    std::chrono::steady_clock::time_point next_poll_{};
    bool over_ = false;
    StoredSignIn result_;
};

} // namespace lc::auth
