// The request budget read from the service's headers: whatever numbers an answer carries,
// the waits stay between zero and the cap, and no arithmetic on them overflows.
#include "api/rate_limit.h"

#include <gtest/gtest.h>

namespace lc {
namespace {

constexpr std::int64_t kNowMs = 1'700'000'000'000;

HttpReply answer(int status, const char* remaining, const char* reset) {
    return HttpReply{status,
                     "",
                     "",
                     false,
                     {{"Ratelimit-Limit", "800"},
                      {"Ratelimit-Remaining", remaining},
                      {"Ratelimit-Reset", reset}}};
}

TEST(RateBucket, WaitsStayWithinTheCapWhateverTheHeadersSay) {
    using std::chrono::milliseconds;
    struct Case {
        const char* title;
        const char* reset;
        milliseconds before_request; // with no points left
        milliseconds after_429;
    };
    const Case cases[] = {
        {"reset 30 s on", "1700000030", milliseconds(30'000), milliseconds(30'000)},
        {"reset passed", "1600000000", milliseconds(0), milliseconds(1'000)},
        {"largest 64-bit value", "9223372036854775807", RateBucket::kMaxWait, RateBucket::kMaxWait},
        {"past 64 bits", "99999999999999999999999", RateBucket::kMaxWait, RateBucket::kMaxWait},
        {"not a number: nothing known", "soon", milliseconds(0), milliseconds(1'000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        RateBucket bucket;
        bucket.update(answer(200, "0", c.reset));
        EXPECT_EQ(bucket.before_request(kNowMs), c.before_request);
        EXPECT_EQ(bucket.after_429(answer(429, "0", c.reset), kNowMs), c.after_429);
    }
}

} // namespace
} // namespace lc
