/*
 * Turns a count of past attempts into a capped, doubling delay that is then shortened at random,
 * and words a delay for display.
 */
#include "chat/backoff.h"

#include <algorithm>

namespace lc {

Backoff::Backoff(ReconnectPolicy policy, std::function<double()> random)
    : policy_(policy), random_(std::move(random)), generator_(std::random_device{}()) {}

std::chrono::milliseconds Backoff::next() {
    using std::chrono::milliseconds;
    const milliseconds first = std::max(policy_.first, milliseconds(1));
    const milliseconds longest = std::max(policy_.longest, first);
    milliseconds nominal = first;
    for (int i = 0; i < step_ && nominal < longest; ++i)
        nominal *= 2;
    nominal = std::min(nominal, longest);
    // The step stops growing once the cap is reached: with 1000 and 60000 ms it stays at 6, where
    // 64000 is cut to 60000.
    if (nominal < longest)
        ++step_;
    double u = 0;
    if (random_)
        u = random_();
    else
        u = std::uniform_real_distribution<double>(0.0, 1.0)(generator_);
    u = std::clamp(u, 0.0, 1.0);
    const double jitter = std::clamp(policy_.jitter, 0.0, 1.0);
    // Jitter only shortens, so the cap holds: 4000 ms at jitter 0.25 gives 3000 to 4000.
    const auto shortened = milliseconds(
        static_cast<long long>(static_cast<double>(nominal.count()) * (1.0 - jitter * u) + 0.5));
    return std::max(shortened, milliseconds(1));
}

std::string reconnecting_text(std::chrono::milliseconds delay) {
    // 1001 ms shows as 2; zero still shows as 1.
    const long long seconds = std::max<long long>(1, (delay.count() + 999) / 1000);
    return "Reconnecting in " + std::to_string(seconds) + " s...";
}

} // namespace lc
