// When the chat tries again after its connection failed or ended: delays that double from a
// first one up to a longest one, each shortened at random a little, so that many clients
// cut off at once do not all come back in the same second.
#pragma once

#include <chrono>
#include <functional>
#include <random>
#include <string>

namespace lc {

struct ReconnectPolicy {
    bool enabled = true;
    std::chrono::milliseconds first{1000};
    std::chrono::milliseconds longest{60000};
    // Each delay is shortened by up to this part of it, at random.
    double jitter = 0.25;
    // A connection that stayed logged in this long starts the delays again from the first.
    std::chrono::milliseconds stable{60000};
};

class Backoff {
public:
    // `random` gives numbers in [0, 1); empty: a generator seeded from the system.
    explicit Backoff(ReconnectPolicy policy = {}, std::function<double()> random = {});

    // The delay before the next attempt: first, 2 x first, 4 x first ... up to longest, each
    // less its jitter.
    std::chrono::milliseconds next();
    // The next attempt waits the first delay again.
    void reset() { step_ = 0; }
    const ReconnectPolicy& policy() const { return policy_; }

private:
    ReconnectPolicy policy_;
    std::function<double()> random_;
    std::minstd_rand generator_;
    int step_ = 0;
};

// "Reconnecting in N s..." with the delay in whole seconds, rounded up.
std::string reconnecting_text(std::chrono::milliseconds delay);

} // namespace lc
